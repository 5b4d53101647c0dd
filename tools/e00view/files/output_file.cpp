#include "files/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "files/os.h"
#include "files/signal_cleanup.h"

namespace e00view {

int CloseChecked(std::FILE* file) {
    errno = 0;
    int why = 0;
    if (std::fflush(file) != 0 || std::ferror(file)) why = ErrnoOr(EIO);
    if (std::fclose(file) != 0 && why == 0) why = ErrnoOr(EIO);
    return why;
}


OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
    if (kind_ == Kind::Temporary || kind_ == Kind::InPlace) {
        if (stream_) std::fclose(stream_);
        if (kind_ == Kind::Temporary) {
            RemoveFile(temporary_);
            UnregisterTemporary(slot_);
        }
    }
    kind_ = Kind::None;
    stream_ = nullptr;
    slot_ = -1;
}

bool OutputFile::Open(const std::string& path, int* errorNumber) {
    Discard();
    final_ = path;
    if (path == kStandardOutputName) {
        SetStandardOutputBinary();
        kind_ = Kind::StandardOutput;
        stream_ = stdout;
        return true;
    }
    switch (KindAt(path)) {
    case PathKind::Directory:
        *errorNumber = EISDIR;
        return false;
    case PathKind::Pipe:
    case PathKind::Device:
    case PathKind::Other:
        errno = 0;
        stream_ = OpenFile(path, "wb");
        if (!stream_) {
            *errorNumber = ErrnoOr(EACCES);
            return false;
        }
        kind_ = Kind::InPlace;
        return true;
    case PathKind::None:
    case PathKind::Regular:
        break;
    }
    if (!ResolveLink(path, &final_, errorNumber)) return false;
    errno = 0;
    SignalsHeld held;   // made and registered as one step
    stream_ = CreateFileBeside(final_, &temporary_, errorNumber);
    if (!stream_) return false;
    kind_ = Kind::Temporary;
    slot_ = RegisterTemporary(temporary_);
    return true;
}

bool OutputFile::Commit(int* errorNumber) {
    switch (kind_) {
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
    stream_ = nullptr;
    int closed = CloseChecked(file);
    if (why == 0) why = closed;
    // A worker whose batch has died leaves the final name as it was.
    if (why == 0 && BatchGone()) why = ECANCELED;
    if (why == 0) RenameOver(temporary_, final_, &why);
    if (why != 0) {
        Discard();
        *errorNumber = why;
        return false;
    }
    UnregisterTemporary(slot_);
    slot_ = -1;
    kind_ = Kind::None;
    return true;
}

std::string WriteFailure(const std::string& path, int errorNumber) {
    return WriteFailure(path, ErrorText(errorNumber));
}

std::string WriteFailure(const std::string& path, const std::string& reason) {
    return "cannot write " + (path == kStandardOutputName ? std::string("standard output") : path) + ": " + reason;
}

std::string FileOnlyRefusal(const std::string& path, const std::string& what) {
    const char* kind = nullptr;
    switch (KindAt(path)) {
    case PathKind::None:
    case PathKind::Regular:
    case PathKind::Directory:   // said by the open, in the system's words
        return std::string();
    case PathKind::Pipe: kind = "a named pipe (FIFO)"; break;
    case PathKind::Device: kind = "a device"; break;
    case PathKind::Other: kind = "neither a file nor a directory"; break;
    }
    return WriteFailure(path, std::string("it is ") + kind + ", and " + what + " is written only as a file");
}

bool WriteStandardOutput(const std::string& text, int* errorNumber) {
    errno = 0;
    bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    ok = std::fflush(stdout) == 0 && ok && !std::ferror(stdout);
    if (!ok) *errorNumber = ErrnoOr(EIO);
    return ok;
}

}  // namespace e00view
