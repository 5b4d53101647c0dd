#include "files/output_path.h"

#include <cerrno>

#include "files/os.h"
#include "files/output_file.h"
#include "files/signal_cleanup.h"

namespace e00view {

OutputPath::~OutputPath() { Discard(); }

void OutputPath::Discard() {
    if (!open_) return;
    RemoveFile(temporary_);
    UnregisterTemporary(slot_);
    slot_ = -1;
    open_ = false;
}

bool OutputPath::Open(const std::string& path, int* errorNumber) {
    Discard();
    switch (KindAt(path)) {
    case PathKind::Directory:
        *errorNumber = EISDIR;
        return false;
    case PathKind::Pipe:
    case PathKind::Device:
    case PathKind::Other:
        *errorNumber = ESPIPE;
        return false;
    case PathKind::None:
    case PathKind::Regular:
        break;
    }
    if (!ResolveLink(path, &final_, errorNumber)) return false;
    errno = 0;
    SignalsHeld held;   // made and registered as one step
    std::FILE* file = CreateFileBeside(final_, &temporary_, errorNumber);
    if (!file) return false;
    open_ = true;
    slot_ = RegisterTemporary(temporary_);
    int why = CloseChecked(file);
    if (why == 0) GivePermissionsOf(final_, temporary_, true, &why);
    if (why != 0) {
        *errorNumber = why;
        Discard();
        return false;
    }
    return true;
}

bool OutputPath::Commit(int* errorNumber) {
    if (!open_) {
        *errorNumber = EBADF;
        return false;
    }
    // On disk before it takes the name, so that a crash leaves the old file
    // or the new one, never a part of one.
    errno = 0;
    int why = 0;
    std::FILE* file = OpenFile(temporary_, "rb+");
    if (!file) {
        why = ErrnoOr(EIO);
    } else {
        if (!SyncToDisk(file)) why = ErrnoOr(EIO);
        const int closed = CloseChecked(file);
        if (why == 0) why = closed;
    }
    if (why == 0) GivePermissionsOf(final_, temporary_, false, &why);
    if (why == 0) RenameOver(temporary_, final_, &why);
    if (why != 0) {
        Discard();
        *errorNumber = why;
        return false;
    }
    UnregisterTemporary(slot_);
    slot_ = -1;
    open_ = false;
    return true;
}

}  // namespace e00view
