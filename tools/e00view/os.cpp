/*
 * Puts one set of file, path and error helpers over two bodies, one for Windows and one for POSIX,
 * chosen at compile time by _WIN32. Paths are UTF-8 strings throughout; the Windows half widens
 * them just before each wide-character call and narrows names that come back. The functions keep
 * no state between calls and report failure through their return value, with errno left for the
 * caller where a stream is opened. BaseStem and HasExtension serve both halves, and BaseStem
 * leaves it to IsSeparator to say what divides a path.
 */
#include "os.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace e00view {

#if defined(_WIN32)
std::wstring Widen(const std::string& text) {
    // A length of -1 makes the count include the terminating zero: "abc" gives n = 4, and the
    // resize below trims the string back to 3.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

namespace {
std::string Narrow(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string narrow(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], n, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(n - 1));
    return narrow;
}
}  // namespace

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

bool IsDirectory(const std::string& path) {
    struct _stat64 info;
    return _wstat64(Widen(path).c_str(), &info) == 0 && (info.st_mode & _S_IFDIR) != 0;
}

long long FileSize(const std::string& path) {
    struct _stat64 info;
    return _wstat64(Widen(path).c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

bool RemoveFile(const std::string& path) { return _wremove(Widen(path).c_str()) == 0; }

std::FILE* CreateTemporaryFile(std::string* path) {
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    // A return value above MAX_PATH is the size the buffer would have needed, so it counts as
    // failure just as 0 does.
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    // GetTempFileNameW makes the file, so that no other program can take the name.
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(dir, L"e00", 0, name) == 0) {
        // The Windows calls above report through GetLastError, not errno, so a value is supplied
        // for callers that read errno.
        errno = EACCES;
        return nullptr;
    }
    std::FILE* file = _wfopen(name, L"wb");
    if (!file) {
        // Removing the file may change errno, so the reason the open failed is kept across it.
        int why = errno;
        _wremove(name);
        errno = why;
        return nullptr;
    }
    *path = Narrow(name);
    return file;
}

bool MakeDirectory(const std::string& path, int* error) {
    // A directory that already exists counts as success, but an ordinary file of that name does
    // not.
    if (_wmkdir(Widen(path).c_str()) == 0 || IsDirectory(path)) return true;
    *error = errno;
    return false;
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::string ExecutableDirectory() {
    wchar_t buffer[32768];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    // A result equal to the buffer size means the name was cut short, so it is treated as unknown.
    if (n == 0 || n >= 32768) return std::string();
    std::string path = Narrow(buffer);
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
#else
std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

long long FileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

std::FILE* CreateTemporaryFile(std::string* path) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/e00view_XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, zero-terminated array.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        int why = errno;
        // When fdopen fails the descriptor is still ours, so both it and the new file have to go.
        close(fd);
        unlink(name.data());
        errno = why;
        return nullptr;
    }
    *path = name.data();
    return file;
}

bool MakeDirectory(const std::string& path, int* error) {
    if (mkdir(path.c_str(), 0777) == 0 || IsDirectory(path)) return true;
    *error = errno;
    return false;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

std::string ExecutableDirectory() {
    char buffer[4096];
    // readlink adds no terminating zero; the string is built from the returned length instead.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    std::string path(buffer, static_cast<size_t>(n));
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

bool IsSeparator(char c) { return c == '/'; }
#endif

// strerror may hand back a buffer the next call overwrites, and render
// works on several files at once; these write into the caller's buffer.
#if defined(_WIN32)
std::string ErrorText(int error) {
    char text[256];
    if (strerror_s(text, sizeof text, error) != 0) return "error " + std::to_string(error);
    return text;
}
#else
namespace {
// strerror_r comes in two forms: GNU's returns the text, POSIX's an error number.
[[maybe_unused]] const char* ErrorTextOf(const char* text, const char*) { return text; }
[[maybe_unused]] const char* ErrorTextOf(int failed, const char* buffer) { return failed == 0 ? buffer : nullptr; }
}  // namespace

std::string ErrorText(int error) {
    char buffer[256] = "";
    // The return type of strerror_r picks the ErrorTextOf overload at compile time, so this line
    // builds with either form. A null or empty text falls back to the number, as in "error 9999".
    const char* text = ErrorTextOf(strerror_r(error, buffer, sizeof buffer), buffer);
    return text && *text ? std::string(text) : "error " + std::to_string(error);
}
#endif

std::string BaseStem(const std::string& path) {
    size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1])) --start;
    std::string name = path.substr(start);
    // Only the last extension goes: "a/b.tar.gz" gives "b.tar", ".e00" stays whole, and a path
    // ending in a separator gives "".
    size_t dot = name.rfind('.');
    // A leading dot names a hidden file rather than starting an extension.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

bool HasExtension(const std::string& path, const char* extension) {
    size_t length = std::strlen(extension);
    if (path.size() < length) return false;
    // The size check above keeps this pointer inside the string. For "MAP.SVG" and ".svg" it is 7
    // - 4 = 3 characters in, at ".SVG". The casts to unsigned char matter because tolower is
    // undefined for negative values other than EOF.
    const char* end = path.c_str() + path.size() - length;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(end[i])) != std::tolower(static_cast<unsigned char>(extension[i])))
            return false;
    return true;
}

}  // namespace e00view
