// The operating system layer on Windows: UTF-8 paths through the W functions.
#include "files/os.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "files/paths.h"
#include "tools/widepath/widepath.h"

namespace e00view {

namespace {

using widepath::Narrow;
using widepath::Widen;

// The system's sentence for a Windows error code, without its line end.
std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n > 0 && text ? Narrow(std::wstring(text, n).c_str()) : std::string();
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

// A handle to a file that could be opened: which file it is, or no one's
// file (a console, a pipe, a device such as NUL).
FileIdentity IdentityOfHandle(HANDLE handle) {
    FileIdentity identity;
    identity.status = Identity::NoFile;
    if (GetFileType(handle) != FILE_TYPE_DISK) return identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        identity.status = Identity::Unknown;
        identity.why = SystemMessage(GetLastError());
        return identity;
    }
    identity.status = Identity::Known;
    identity.device = info.dwVolumeSerialNumber;
    identity.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.modified = static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                             info.ftLastWriteTime.dwLowDateTime);
    return identity;
}

}  // namespace

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

bool SeekFile(std::FILE* file, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) {
        errno = EOVERFLOW;
        return false;
    }
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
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
    try {
        *path = Narrow(name);
    } catch (...) {
        // Out of memory for its name: the file goes, the failure goes on.
        std::fclose(file);
        _wremove(name);
        throw;
    }
    return file;
}

bool MakeDirectory(const std::string& path, int* error) {
    if (_wmkdir(Widen(path).c_str()) == 0) return true;
    // Taken before the look that follows, which would put its own errno in its place.
    const int why = errno;
    if (IsDirectory(path)) return true;
    *error = why;
    return false;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string ErrorText(int error) {
    char text[256];
    if (strerror_s(text, sizeof text, error) != 0) return "error " + std::to_string(error);
    return text;
}

PathKind KindAt(const std::string& path, int* error) {
    DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Devices such as NUL and named pipes have no attributes but open all the same.
        HANDLE h = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (error) {
                const DWORD code = GetLastError();
                *error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ENOENT
                         : code == ERROR_ACCESS_DENIED                               ? EACCES
                                                                                     : EIO;
            }
            return PathKind::None;
        }
        DWORD type = GetFileType(h);
        CloseHandle(h);
        return type == FILE_TYPE_DISK ? PathKind::Regular
               : type == FILE_TYPE_PIPE ? PathKind::Pipe
               : type == FILE_TYPE_CHAR ? PathKind::Device
                                        : PathKind::Other;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::Regular;
}

// Named after the final file, so that a person who finds it left over by a
// power cut knows where it came from.
std::FILE* CreateFileBeside(const std::string& final, std::string* temporary, int* errorNumber) {
    size_t cut = final.size();
    while (cut > 0 && !IsSeparator(final[cut - 1])) --cut;
    // ".NAME.XXXXXXXX.tmp" within 255 UTF-16 units, which hold at least as many bytes.
    const std::string directory = final.substr(0, cut), name = CutName(final.substr(cut), 241);
    unsigned seed = static_cast<unsigned>(GetCurrentProcessId()) * 2654435761u ^ GetTickCount();
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 1103515245u + 12345u;
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", seed);
        // Both forms of the name made before the file, so that nothing is
        // allocated once it exists.
        std::string candidate = directory + "." + name + "." + tag + ".tmp";
        const std::wstring wide = Widen(candidate);
        int fd = _wopen(wide.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *errorNumber = ErrnoOr(EACCES);
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, "wb");
        if (!file) {
            *errorNumber = ErrnoOr(ENOMEM);
            _close(fd);
            _wremove(wide.c_str());
            return nullptr;
        }
        temporary->swap(candidate);
        return file;
    }
    *errorNumber = EEXIST;
    return nullptr;
}

// The temporary file is made writable, and a rename keeps none of the
// attributes of the file it replaces.
bool GivePermissionsOf(const std::string&, const std::string&, bool, int*) { return true; }

bool RenameOver(const std::string& from, const std::string& to, int* errorNumber) {
    if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DWORD code = GetLastError();
    *errorNumber = code == ERROR_ACCESS_DENIED ? EACCES : code == ERROR_DISK_FULL ? ENOSPC : EIO;
    return false;
}

// Windows keeps e00view's outputs by name; a link there is replaced, as
// its own programs replace one.
bool ResolveLink(const std::string& path, std::string* target, int*) {
    *target = path;
    return true;
}

bool SyncToDisk(std::FILE* file) { return _commit(_fileno(file)) == 0; }

void SetStandardOutputBinary() { _setmode(_fileno(stdout), _O_BINARY); }

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

FileIdentity IdentifyPath(const std::string& path) {
    // Opening with no access still reads the identity, and the flag lets a
    // directory open too.
    HANDLE handle = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Only "nothing is there" makes a name absent; a file that is there
        // but will not open leaves open which file it is.
        FileIdentity identity;
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            identity.status = Identity::Unknown;
            identity.why = SystemMessage(code);
        }
        return identity;
    }
    FileIdentity identity = IdentityOfHandle(handle);
    CloseHandle(handle);
    return identity;
}

FileIdentity IdentifyOpenFile(std::FILE* file) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        FileIdentity identity;
        identity.status = Identity::Unknown;
        identity.why = "the stream has no handle";
        return identity;
    }
    return IdentityOfHandle(handle);
}

FileIdentity IdentifyStandardOutput() {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        FileIdentity none;
        none.status = Identity::NoFile;
        return none;
    }
    return IdentityOfHandle(handle);
}

std::string NameKey(const std::string& path) {
    std::wstring wide = Widen(path);
    if (wide.empty()) return path;
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    CharLowerBuffW(&wide[0], static_cast<DWORD>(wide.size()));
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string key(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), &key[0], n, nullptr, nullptr);
    return key;
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(GetCurrentProcessId()); }

WorkerGroup::WorkerGroup() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return;   // the workers then only check for the batch before they replace a file
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    std::memset(&limits, 0, sizeof limits);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return;
    }
    handle_ = reinterpret_cast<intptr_t>(job);
}

WorkerGroup::~WorkerGroup() {
    if (handle_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

namespace {

bool SpawnSelf(const char* variable, const std::string& value, const WorkerGroup& group, ChildProcess* child,
               std::string* why) {
    wchar_t program[32768];
    DWORD length = GetModuleFileNameW(nullptr, program, 32768);
    if (length == 0 || length >= 32768) {
        *why = "cannot find e00view's own program file: " +
               (length == 0 ? SystemMessage(GetLastError()) : std::string("its name is too long"));
        return false;
    }
    // Everything allocated before the pipes, so that running out leaves none open.
    const std::wstring commandLine = GetCommandLineW();
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    const std::wstring name = Widen(variable);
    const std::wstring wideValue(value.begin(), value.end());
    // The child's ends are inherited, ours are not.
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) {
        *why = "cannot make a pipe for a worker process: " + SystemMessage(GetLastError());
        return false;
    }
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        const DWORD error = GetLastError();
        CloseHandle(inRead);
        CloseHandle(inWrite);
        *why = "cannot make a pipe for a worker process: " + SystemMessage(error);
        return false;
    }
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // The environment is the process's own: the caller starts one child at
    // a time, so the variable is there for this child only.
    SetEnvironmentVariableW(name.c_str(), wideValue.c_str());
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    // Suspended until it is in the group, so that it never runs outside it.
    const HANDLE job = reinterpret_cast<HANDLE>(group.handle());
    BOOL started = CreateProcessW(program, line.data(), nullptr, nullptr, TRUE, job ? CREATE_SUSPENDED : 0, nullptr,
                                  nullptr, &startup, &process);
    const DWORD startError = started ? 0 : GetLastError();
    SetEnvironmentVariableW(name.c_str(), nullptr);
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (!started) {
        CloseHandle(inWrite);
        CloseHandle(outRead);
        *why = "cannot start a worker process: " + SystemMessage(startError);
        return false;
    }
    if (job) {
        // Where the system allows no job in the batch's own, the worker
        // runs outside one and checks for the batch before each rename.
        AssignProcessToJobObject(job, process.hProcess);
        ResumeThread(process.hThread);
    }
    child->process = reinterpret_cast<intptr_t>(process.hProcess);
    child->thread = reinterpret_cast<intptr_t>(process.hThread);
    child->input = reinterpret_cast<intptr_t>(inWrite);
    child->output = reinterpret_cast<intptr_t>(outRead);
    return true;
}

}  // namespace

bool StartSelf(const char* variable, const std::string& value, const WorkerGroup& group, ChildProcess* child,
               std::string* why) {
    try {
        return SpawnSelf(variable, value, group, child, why);
    } catch (const std::exception&) {
    }
    try {
        *why = "cannot start a worker process: out of memory";
    } catch (const std::exception&) {
        why->clear();
    }
    return false;
}

bool WriteToChild(ChildProcess* child, const std::string& text) {
    if (child->input == -1) return false;
    HANDLE input = reinterpret_cast<HANDLE>(child->input);
    size_t done = 0;
    while (done < text.size()) {
        DWORD wrote = 0;
        if (!WriteFile(input, text.data() + done, static_cast<DWORD>(text.size() - done), &wrote, nullptr) ||
            wrote == 0)
            return false;
        done += wrote;
    }
    return true;
}

size_t ReadFromChild(ChildProcess* child, char* buffer, size_t size) {
    if (child->output == -1) return 0;
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(child->output), buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
    return got;
}

void AwaitChildEnd(ChildProcess* child, bool* endedWell, std::string* ending) {
    if (child->input != -1) CloseHandle(reinterpret_cast<HANDLE>(child->input));
    child->input = -1;
    char buffer[4096];
    while (ReadFromChild(child, buffer, sizeof buffer) > 0) {
    }
    if (child->output != -1) CloseHandle(reinterpret_cast<HANDLE>(child->output));
    child->output = -1;
    HANDLE process = reinterpret_cast<HANDLE>(child->process);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    *endedWell = code == 0;
    *ending = "ended with status " + std::to_string(code);
}

void ReleaseChild(ChildProcess* child) {
    if (child->thread) CloseHandle(reinterpret_cast<HANDLE>(child->thread));
    if (child->process) CloseHandle(reinterpret_cast<HANDLE>(child->process));
    child->thread = 0;
    child->process = 0;
}

bool WatchBatch(unsigned long batch) { return BatchAlive(batch); }

void IgnoreBrokenPipe() {}

bool BatchAlive(unsigned long batch) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(batch));
    if (!process) return false;
    // A process that took the batch's id after it ended started after us.
    FILETIME batchStart, ourStart, unused1, unused2, unused3;
    bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
                 GetProcessTimes(process, &batchStart, &unused1, &unused2, &unused3) &&
                 GetProcessTimes(GetCurrentProcess(), &ourStart, &unused1, &unused2, &unused3) &&
                 CompareFileTime(&batchStart, &ourStart) <= 0;
    CloseHandle(process);
    return alive;
}

uint64_t AddressSpaceInUse() {
    uint64_t used = 0;
    MEMORY_BASIC_INFORMATION region;
    const char* at = nullptr;
    while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State != MEM_FREE) used += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;   // the top of the address space
        at = next;
    }
    return used;
}

void InstallInterruptHandler(void (*handler)(int)) {
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
    std::signal(SIGBREAK, handler);
}

void PauseBriefly() { Sleep(1); }

void SignalChild(intptr_t process, int) {
    if (process == 0) return;
    HANDLE handle = reinterpret_cast<HANDLE>(process);
    if (WaitForSingleObject(handle, 2000) != WAIT_OBJECT_0) TerminateProcess(handle, 3);
}

void AwaitChild(intptr_t) {}

void RemoveFileNow(const char* path, size_t pathBytes) {
    wchar_t wide[4096];
    if (pathBytes > 4096) return;
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096) > 0) DeleteFileW(wide);
}

void DieOfSignal(int sig) { std::_Exit(128 + sig); }

SignalsHeld::SignalsHeld() {}
SignalsHeld::~SignalsHeld() {}

}  // namespace e00view
