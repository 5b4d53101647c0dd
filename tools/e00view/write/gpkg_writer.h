// Writes every layer into one GeoPackage (an SQLite database, OGC 12-128):
// one feature table each, with columns typed from the fields, the layers'
// coordinate system, the geometries in GeoPackage binary with their
// envelopes, and the R-tree spatial index of the GeoPackage's extension.
// Builds without SQLite have no writer and say so.
#ifndef E00VIEW_WRITE_GPKG_WRITER_H
#define E00VIEW_WRITE_GPKG_WRITER_H

#include <string>

#include "files/paths.h"
#include "write/layer.h"

namespace e00view {

inline bool IsGeoPackageName(const std::string& path) { return HasExtension(path, ".gpkg"); }

#ifdef E00VIEW_WRITES_GPKG
// Writes the database into path, a new empty file of ours that the caller
// puts in place. False and the reason ("out of memory", SQLite's words).
bool WriteGeoPackage(const std::string& path, const LayerSet& layers, std::string* reason);
// "" when nothing of another program's lies beside the database at path
// (target: the file it names, behind a link); otherwise the sentence that
// refuses to replace it. A rollback journal that is hot or a write-ahead
// log with content is a transaction left unfinished, which SQLite would
// play into whatever file next takes the name and so ruin it.
std::string UnfinishedTransaction(const std::string& path, const std::string& target);
#endif

}  // namespace e00view

#endif
