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
// Removes a file of our own; true when it went.
bool RemoveFile(const std::string& path);
// A new, empty file of our own in the temporary directory, open for writing
// ("wb"), and its name; null and errno on failure.
std::FILE* CreateTemporaryFile(std::string* path);
// Creates one directory level; true when it exists afterwards.
bool MakeDirectory(const std::string& path, int* error);
bool StderrIsTerminal();
// The directory of the running executable, without a trailing separator; "" when unknown.
std::string ExecutableDirectory();
// The text of an errno value.
std::string ErrorText(int error);

bool IsSeparator(char c);

#if defined(_WIN32)
// A UTF-8 path as the wide string the W functions of Windows take.
std::wstring Widen(const std::string& text);
#endif

// "dir/name.e00" -> "name": the last path component without its extension.
std::string BaseStem(const std::string& path);
// Whether path ends in extension (".svg"), letters compared without case.
bool HasExtension(const std::string& path, const char* extension);

}  // namespace e00view

#endif
