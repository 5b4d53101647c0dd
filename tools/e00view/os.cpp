#include "os.h"

#include <atomic>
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
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace e00view {

namespace {
// Names for files beside an output: the process and a count keep two
// writers, or two outputs of one batch, apart; an exclusive create settles
// the rest.
std::atomic<unsigned> besideCount{0};

std::string BesideName(const std::string& path, int process) {
    return path + "." + std::to_string(process) + "-" + std::to_string(besideCount++) + ".tmp";
}
}  // namespace

#if defined(_WIN32)
namespace {
std::wstring Widen(const std::string& text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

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

void RemoveFile(const std::string& path) { _wremove(Widen(path).c_str()); }

std::FILE* CreateTemporaryFile(std::string* path) {
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    // GetTempFileNameW makes the file, so that no other program can take the name.
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(dir, L"e00", 0, name) == 0) {
        errno = EACCES;
        return nullptr;
    }
    std::FILE* file = _wfopen(name, L"wb");
    if (!file) {
        int why = errno;
        _wremove(name);
        errno = why;
        return nullptr;
    }
    *path = Narrow(name);
    return file;
}

namespace {
// A new file of that name, created only when none is there.
int OpenNewFile(const std::string& name) {
    return _wopen(Widen(name).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
}
std::FILE* StreamOf(int fd) { return _fdopen(fd, "wb"); }
void CloseDescriptor(int fd) { _close(fd); }
int ProcessNumber() { return _getpid(); }
}  // namespace

bool RenameOver(const std::string& from, const std::string& to, int* error) {
    if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    *error = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION info[2];
    const std::string* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        HANDLE file = CreateFileW(Widen(*paths[i]).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        BOOL ok = GetFileInformationByHandle(file, &info[i]);
        CloseHandle(file);
        if (!ok) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

bool MakeDirectory(const std::string& path, int* error) {
    if (_wmkdir(Widen(path).c_str()) == 0 || IsDirectory(path)) return true;
    *error = errno;
    return false;
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::string ExecutableDirectory() {
    wchar_t buffer[32768];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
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

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

std::FILE* CreateTemporaryFile(std::string* path) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/e00view_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        int why = errno;
        close(fd);
        unlink(name.data());
        errno = why;
        return nullptr;
    }
    *path = name.data();
    return file;
}

namespace {
// A new file of that name, created only when none is there; 0666 under the
// umask, the permissions a plain fopen gives.
int OpenNewFile(const std::string& name) { return open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666); }
std::FILE* StreamOf(int fd) { return fdopen(fd, "wb"); }
void CloseDescriptor(int fd) { close(fd); }
int ProcessNumber() { return static_cast<int>(getpid()); }
}  // namespace

bool RenameOver(const std::string& from, const std::string& to, int* error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    *error = errno;
    return false;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool MakeDirectory(const std::string& path, int* error) {
    if (mkdir(path.c_str(), 0777) == 0 || IsDirectory(path)) return true;
    *error = errno;
    return false;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

std::string ExecutableDirectory() {
    char buffer[4096];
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
    const char* text = ErrorTextOf(strerror_r(error, buffer, sizeof buffer), buffer);
    return text && *text ? std::string(text) : "error " + std::to_string(error);
}
#endif

std::FILE* CreateFileBeside(const std::string& path, std::string* tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = BesideName(path, ProcessNumber());
        const int fd = OpenNewFile(name);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return nullptr;
        std::FILE* file = StreamOf(fd);
        if (!file) {
            const int why = errno;
            CloseDescriptor(fd);
            RemoveFile(name);
            errno = why;
            return nullptr;
        }
        *tempPath = name;
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

std::string BaseStem(const std::string& path) {
    size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1])) --start;
    std::string name = path.substr(start);
    size_t dot = name.rfind('.');
    // A leading dot names a hidden file rather than starting an extension.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

bool WriteDocument(const std::string& path, const std::string& bytes, std::string* error) {
    std::FILE* out = OpenFile(path, "wb");
    if (!out) {
        *error = "cannot write " + path + ": " + ErrorText(errno);
        return false;
    }
    int why = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) why = errno ? errno : EIO;
    if (std::fclose(out) != 0 && why == 0) why = errno ? errno : EIO;
    if (why != 0) {
        RemoveFile(path);
        *error = "cannot write " + path + ": " + ErrorText(why);
        return false;
    }
    return true;
}

}  // namespace e00view
