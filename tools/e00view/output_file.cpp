/*
 * Delivers output so that a regular file changes only once its new content is complete.
 * OutputFile::Open chooses by path between standard output, writing in place to a device or pipe,
 * and a temporary file beside the target; Commit finishes the chosen way and Discard abandons it.
 * kind_, stream_ and slot_ must change together, because the destructor, a second Open and a
 * failed Commit of a temporary all run Discard on them. Temporaries are registered for signal
 * cleanup from creation until they are renamed or removed. TemporaryFile keeps the same books for
 * a scratch file that lives no longer than its object.
 */
#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "os.h"
#include "signal_cleanup.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace e00view {

namespace {

// A stdio call can fail without setting errno. Storing 0 would then read as success in
// CloseChecked and Commit, so callers clear errno first and name a fallback here.
int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

// "dir/name" -> "dir/" and "name"; "name" -> "" and "name".
void SplitName(const std::string& path, std::string* directory, std::string* name) {
    // The separator stays with the directory part, so CreateBeside can join the pieces by plain
    // concatenation, and a bare name stays in the current directory.
    size_t cut = path.size();
    while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
    *directory = path.substr(0, cut);
    *name = path.substr(cut);
}

#if defined(_WIN32)

// Decides how Open writes: None and Regular go through a temporary and a rename, Directory is
// refused, and Other is written in place, since a rename would aim to put an ordinary file where
// the device or pipe is.
enum class Existing { None, Regular, Directory, Other };

Existing WhatIsAt(const std::string& path) {
    DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Devices such as NUL have no attributes but open all the same.
        HANDLE h = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return Existing::None;
        DWORD type = GetFileType(h);
        CloseHandle(h);
        return type == FILE_TYPE_DISK ? Existing::Regular : Existing::Other;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Existing::Directory : Existing::Regular;
}

// A new file no one else has, named after the final one so that a person
// who finds it left over by a power cut knows where it came from.
std::FILE* CreateBeside(const std::string& final, std::string* temporary, int* errorNumber) {
    std::string directory, name;
    SplitName(final, &directory, &name);
    // The seed only makes clashes between processes unlikely; that the file is new is guaranteed
    // by _O_EXCL below.
    unsigned seed = static_cast<unsigned>(GetCurrentProcessId()) * 2654435761u ^ GetTickCount();
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 1103515245u + 12345u;
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", seed);
        // "out/map.svg" becomes something like "out/.map.svg.1a2b3c4d.tmp". Staying in the
        // target's directory lets the final step be a rename rather than a copy.
        std::string candidate = directory + "." + name + "." + tag + ".tmp";
        int fd = _wopen(Widen(candidate).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                        _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            // Only a name clash is worth another tag; other errors end the loop at once.
            if (errno == EEXIST) continue;
            *errorNumber = ErrnoOr(EACCES);
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, "wb");
        if (!file) {
            *errorNumber = ErrnoOr(ENOMEM);
            _close(fd);
            _wremove(Widen(candidate).c_str());
            return nullptr;
        }
        *temporary = candidate;
        return file;
    }
    *errorNumber = EEXIST;
    return nullptr;
}

bool RenameOver(const std::string& from, const std::string& to, int* errorNumber) {
    if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // MoveFileExW does not set errno, so its code is mapped to the errno values that ErrorText can
    // put into words. Each outcome is nonzero, which Commit relies on.
    DWORD code = GetLastError();
    *errorNumber = code == ERROR_ACCESS_DENIED ? EACCES : code == ERROR_DISK_FULL ? ENOSPC : EIO;
    return false;
}

std::string ResolveLink(const std::string& path) { return path; }

bool SyncToDisk(std::FILE* file) { return _commit(_fileno(file)) == 0; }

// In text mode each newline byte would be written as CR LF, which would spoil binary output such
// as a PNG.
void StandardOutputBinary() { _setmode(_fileno(stdout), _O_BINARY); }
#else
enum class Existing { None, Regular, Directory, Other };

Existing WhatIsAt(const std::string& path) {
    struct stat info;
    // stat follows links, so a link to a file counts as Regular and a dangling one as None. Other
    // failures also give None; creating the temporary then brings up an error if the place cannot
    // be written.
    if (stat(path.c_str(), &info) != 0) return Existing::None;
    if (S_ISREG(info.st_mode)) return Existing::Regular;
    return S_ISDIR(info.st_mode) ? Existing::Directory : Existing::Other;
}

// The permissions a file made by open(0666) would get, or those of the
// file being replaced, so that the rename changes nothing but the content.
mode_t ModeFor(const std::string& final) {
    struct stat info;
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type.
    if (stat(final.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
    // umask can read the mask only by setting it, so the old value is put back at once. A mask of
    // 022 gives 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::FILE* CreateBeside(const std::string& final, std::string* temporary, int* errorNumber) {
    std::string directory, name;
    SplitName(final, &directory, &name);
    std::string pattern = directory + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
        *errorNumber = ErrnoOr(EACCES);
        return nullptr;
    }
    // mkostemp creates the file with mode 0600, and the rename would carry that over to the final
    // name.
    fchmod(fd, ModeFor(final));
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        *errorNumber = ErrnoOr(ENOMEM);
        close(fd);
        unlink(buffer.data());
        return nullptr;
    }
    *temporary = buffer.data();
    return file;
}

bool RenameOver(const std::string& from, const std::string& to, int* errorNumber) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    *errorNumber = ErrnoOr(EIO);
    return false;
}

// Writing through a link keeps the link and replaces what it points to.
std::string ResolveLink(const std::string& path) {
    struct stat info;
    // lstat describes the link itself, where stat would describe its target. Resolving the link
    // also places the temporary beside the real file, which may be on another file system than the
    // link.
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return path;   // a dangling link: the rename replaces the link itself
    std::string target = resolved;
    std::free(resolved);
    return target;
}

bool SyncToDisk(std::FILE* file) { return fsync(fileno(file)) == 0; }

void StandardOutputBinary() {}
#endif

// Flushes and closes; errno of the first failure, 0 when all went well.
int CloseChecked(std::FILE* file) {
    // With errno cleared, an earlier write error that shows only in ferror is reported as EIO.
    // fclose runs even after a failed flush, since it is what releases the stream.
    errno = 0;
    int why = 0;
    if (std::fflush(file) != 0 || std::ferror(file)) why = ErrnoOr(EIO);
    if (std::fclose(file) != 0 && why == 0) why = ErrnoOr(EIO);
    return why;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
    // Standard output is merely forgotten, never closed. stream_ can be null here because Commit
    // closes it before discarding a failed temporary. An in-place target is closed but keeps
    // whatever has already reached it.
    if (kind_ == Kind::Temporary || kind_ == Kind::InPlace) {
        if (stream_) std::fclose(stream_);
        if (kind_ == Kind::Temporary) {
            // Removal comes before unregistering, so the file does not exist unregistered in
            // between.
            RemoveFile(temporary_);
            UnregisterTemporary(slot_);
        }
    }
    kind_ = Kind::None;
    stream_ = nullptr;
    slot_ = -1;
}

bool OutputFile::Open(const std::string& path, int* errorNumber) {
    // Opening again abandons an earlier output that was not committed.
    Discard();
    final_ = path;
    if (path == kStandardOutputName) {
        StandardOutputBinary();
        kind_ = Kind::StandardOutput;
        stream_ = stdout;
        return true;
    }
    switch (WhatIsAt(path)) {
    case Existing::Directory:
        *errorNumber = EISDIR;
        return false;
    case Existing::Other:
        errno = 0;
        stream_ = OpenFile(path, "wb");
        if (!stream_) {
            *errorNumber = ErrnoOr(EACCES);
            return false;
        }
        kind_ = Kind::InPlace;
        return true;
    case Existing::None:
    case Existing::Regular:
        break;
    }
    // From here final_ names the link's target, so Commit renames onto that and the link survives.
    final_ = ResolveLink(path);
    errno = 0;
    SignalsHeld held;   // made and registered as one step
    stream_ = CreateBeside(final_, &temporary_, errorNumber);
    if (!stream_) return false;
    kind_ = Kind::Temporary;
    slot_ = RegisterTemporary(temporary_);
    return true;
}

bool OutputFile::Commit(int* errorNumber) {
    switch (kind_) {
    // Each way through Commit ends with kind_ at None, so a second Commit without a new Open lands
    // here.
    case Kind::None:
        *errorNumber = EBADF;
        return false;
    case Kind::StandardOutput: {
        errno = 0;
        bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
        if (!ok) *errorNumber = ErrnoOr(EIO);
        kind_ = Kind::None;
        stream_ = nullptr;
        return ok;
    }
    case Kind::InPlace: {
        int why = CloseChecked(stream_);
        // Cleared on failure too, because the stream is closed either way and Discard must not
        // close it again.
        stream_ = nullptr;
        kind_ = Kind::None;
        if (why != 0) *errorNumber = why;
        return why == 0;
    }
    case Kind::Temporary:
        break;
    }
    // On disk before it takes the name, so that a crash leaves the old file
    // or the new one, never an empty one.
    errno = 0;
    int why = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_) || !SyncToDisk(stream_)) why = ErrnoOr(EIO);
    std::FILE* file = stream_;
    // Cleared before closing, so that Discard on the failure path does not close the stream twice.
    stream_ = nullptr;
    int closed = CloseChecked(file);
    if (why == 0) why = closed;
    // The return value is not needed: a failed rename sets why to a nonzero error. The file is
    // closed by now, as Windows does not normally rename a file that is open.
    if (why == 0) RenameOver(temporary_, final_, &why);
    if (why != 0) {
        // Removes the temporary and leaves whatever stood at final_ untouched.
        Discard();
        *errorNumber = why;
        return false;
    }
    // After the rename the temporary name is gone, so only its registration is dropped.
    UnregisterTemporary(slot_);
    slot_ = -1;
    kind_ = Kind::None;
    return true;
}

TemporaryFile::~TemporaryFile() { Remove(); }

void TemporaryFile::Remove() {
    // An empty path_ means no file is held, which makes repeated calls and the destructor after a
    // failed Write harmless.
    if (path_.empty()) return;
    RemoveFile(path_);
    UnregisterTemporary(slot_);
    path_.clear();
    slot_ = -1;
}

bool TemporaryFile::Write(const std::string& text, int* errorNumber) {
    errno = 0;
    std::string path;
    std::FILE* out;
    {
        // The inner block ends the hold on signals before the text is written, which may take
        // long.
        SignalsHeld held;   // made and registered as one step
        out = CreateTemporaryFile(&path);
        if (!out) {
            *errorNumber = ErrnoOr(EIO);
            return false;
        }
        path_ = path;
        slot_ = RegisterTemporary(path_);
    }
    errno = 0;
    int why = 0;
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) why = ErrnoOr(EIO);
    // Closed even after a short write, but the first error is the one reported. On success the
    // closed file stays at path_ for others to open by name until the object goes.
    int closed = CloseChecked(out);
    if (why == 0) why = closed;
    if (why != 0) {
        Remove();
        *errorNumber = why;
        return false;
    }
    return true;
}

std::string WriteFailure(const std::string& path, int errorNumber) {
    return WriteFailure(path, ErrorText(errorNumber));
}

std::string WriteFailure(const std::string& path, const std::string& reason) {
    return "cannot write " + (path == kStandardOutputName ? std::string("standard output") : path) + ": " + reason;
}

bool WriteStandardOutput(const std::string& text, int* errorNumber) {
    errno = 0;
    bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // fflush stands first so that it runs even after a short write.
    ok = std::fflush(stdout) == 0 && ok && !std::ferror(stdout);
    if (!ok) *errorNumber = ErrnoOr(EIO);
    return ok;
}

}  // namespace e00view
