// The few operating-system services e00view needs beyond the kernels, so that
// the rest of the program stays free of platform conditionals.
#ifndef E00VIEW_OS_H
#define E00VIEW_OS_H

#include <cstdio>
#include <string>

namespace e00view {

// Opens a file named by a UTF-8 path with fopen's mode letters; null and errno on failure.
std::FILE* OpenFile(const std::string& path, const char* mode);
bool IsDirectory(const std::string& path);
// The size in bytes of the file at path; -1 when it cannot be had.
long long FileSize(const std::string& path);
void RemoveFile(const std::string& path);
// A new, empty file of our own in the temporary directory, open for writing
// ("wb"), and its name; null and errno on failure.
std::FILE* CreateTemporaryFile(std::string* path);
// A new file of our own beside path (same directory, so that a rename can
// put it in path's place), open for writing ("wb"), and its name; null and
// errno on failure.
std::FILE* CreateFileBeside(const std::string& path, std::string* tempPath);
// Renames from over to, replacing what was there; false and errno when not.
bool RenameOver(const std::string& from, const std::string& to, int* error);
// True when both paths name one existing file (also through links).
bool SameFile(const std::string& a, const std::string& b);
// Creates one directory level; true when it exists afterwards.
bool MakeDirectory(const std::string& path, int* error);
bool StderrIsTerminal();
// Writes a whole document (SVG, GeoJSON) to path. True when written;
// otherwise false, a sentence in error, and no file left.
bool WriteDocument(const std::string& path, const std::string& bytes, std::string* error);
// The directory of the running executable, without a trailing separator; "" when unknown.
std::string ExecutableDirectory();
// The text of an errno value.
std::string ErrorText(int error);

bool IsSeparator(char c);
// "dir/name.e00" -> "name": the last path component without its extension.
std::string BaseStem(const std::string& path);

}  // namespace e00view

#endif
