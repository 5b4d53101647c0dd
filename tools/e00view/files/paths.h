// Names of files, taken apart the same way everywhere.
#ifndef E00VIEW_FILES_PATHS_H
#define E00VIEW_FILES_PATHS_H

#include <string>

namespace e00view {

// "dir/name.e00" -> "name.e00": the last path component.
std::string FileName(const std::string& path);
// "dir/name.e00" -> "name": the last path component without its extension.
std::string BaseStem(const std::string& path);
// Whether path ends in extension (".svg"), letters compared without case.
bool HasExtension(const std::string& path, const char* extension);
// name cut to at most bytes bytes, never inside a UTF-8 character: a
// temporary named after a long name still fits in a directory entry.
std::string CutName(const std::string& name, size_t bytes);

}  // namespace e00view

#endif
