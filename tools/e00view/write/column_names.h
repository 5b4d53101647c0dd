// Names for a layer's columns that SQL and a reader of GeoJSON both tell
// apart: no two the same when ASCII case is ignored, as SQLite compares
// identifiers.
#ifndef E00VIEW_WRITE_COLUMN_NAMES_H
#define E00VIEW_WRITE_COLUMN_NAMES_H

#include <string>
#include <vector>

namespace e00view {

// The columns every layer has whatever its fields: the GeoPackage's key
// and geometry, kept out of the GeoJSON's properties as well so that both
// name a field alike.
extern const char* const kOwnColumns[2];

// One name for each of names, in their order. A name keeps itself unless
// one of taken or an earlier name has it; a repeat gets the lowest number
// from 2 on appended that no name of either list has ("SAME", "SAME2",
// "SAME3"), so that no later name is pushed off its own.
std::vector<std::string> DistinctNames(const std::vector<std::string>& taken, const std::vector<std::string>& names);

// Whether a and b are the same name to SQL: equal but for ASCII case.
bool SameColumnName(const std::string& a, const std::string& b);

}  // namespace e00view

#endif
