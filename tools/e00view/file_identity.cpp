#include "file_identity.h"

#include <map>
#include <utility>

#include "os.h"
#include "output_file.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace e00view {

namespace {

#if defined(_WIN32)

FileIdentity IdentityOfHandle(HANDLE handle) {
    FileIdentity identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(handle, &info)) {
        identity.known = true;
        identity.device = info.dwVolumeSerialNumber;
        identity.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    return identity;
}
#endif

}  // namespace

FileIdentity IdentifyFile(const std::string& path) {
#if defined(_WIN32)
    if (path == kStandardOutputName)
        return IdentityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
    // Opening with no access still reads the identity, and the flag lets a
    // directory open too.
    HANDLE handle = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FileIdentity identity = IdentityOfHandle(handle);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return identity;
#else
    struct stat info;
    int got = path == kStandardOutputName ? fstat(STDOUT_FILENO, &info) : stat(path.c_str(), &info);
    FileIdentity identity;
    // A terminal or a pipe on standard output is no one's file.
    if (got != 0 || (path == kStandardOutputName && !S_ISREG(info.st_mode))) return identity;
    identity.known = true;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.index = static_cast<uint64_t>(info.st_ino);
    return identity;
#endif
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.index == b.index;
}

std::string NameKey(const std::string& path) {
#if defined(_WIN32)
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
#else
    return path;
#endif
}

std::string OverlapRefusal(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    // The inputs by identity and by name; then each output in turn against
    // them and against the outputs before it.
    typedef std::pair<uint64_t, uint64_t> Key;
    std::map<Key, std::string> inputIds, outputIds;
    std::map<std::string, std::string> inputNames, outputNames;
    for (const std::string& input : inputs) {
        FileIdentity id = IdentifyFile(input);
        if (id.known) inputIds.emplace(Key(id.device, id.index), input);
        inputNames.emplace(NameKey(input), input);
    }
    for (const std::string& output : outputs) {
        const bool standard = output == kStandardOutputName;
        const std::string shown = standard ? "standard output" : output;
        FileIdentity id = IdentifyFile(output);
        const Key key(id.device, id.index);
        const std::string name = NameKey(output);
        const std::string* input = nullptr;
        if (id.known && inputIds.count(key)) input = &inputIds[key];
        else if (!standard && inputNames.count(name)) input = &inputNames[name];
        if (input) return "refusing to write " + shown + ": it is the input file " + *input;
        const std::string* earlier = nullptr;
        if (id.known && outputIds.count(key)) earlier = &outputIds[key];
        else if (!standard && outputNames.count(name)) earlier = &outputNames[name];
        if (earlier) return "refusing to write " + shown + " twice: " + *earlier + " is the same file";
        if (id.known) outputIds.emplace(key, output);
        if (!standard) outputNames.emplace(name, output);
    }
    return std::string();
}

}  // namespace e00view
