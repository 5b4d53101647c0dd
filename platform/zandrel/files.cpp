// Buffered read-only files behind small integer handles.
//
// The handle table is a fixed array of slots. A handle is the slot index
// plus a generation in the upper bits, so a closed handle or a random number
// never matches a live slot, and looking one up is one atomic load with no
// lock. Each open handle is used by one thread at a time; only open and
// close take the table's mutex. Other threads may ask for the position or
// the size of any handle, which is why those two are published atomically.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "internal.h"
#include "os_file.h"
#include "race_checks.h"
#include "zandrel_ext.h"

namespace {

constexpr int32_t kIndexBits = 10;
constexpr int32_t kSlots = 1 << kIndexBits;
constexpr int32_t kMaxGeneration = (1 << (31 - kIndexBits)) - 1;  // handles stay positive
constexpr int32_t kBufferSize = 64 * 1024;

struct alignas(64) FileSlot {
    std::atomic<int32_t> handle{0};    // 0 while the slot is free or being set up
    // FileRead calls, bumped by the owning thread only. Unsigned: a long-lived
    // process passes 2^31 reads, and the count wraps instead of overflowing.
    std::atomic<uint32_t> reads{0};
    // The logical position for other threads: shownBase + shownPos. The
    // base changes only when the buffer moves, inside an odd/even sequence,
    // so that a byte read costs one 32-bit store.
    std::atomic<uint32_t> shownSequence{0};
    std::atomic<int32_t> shownPos{0};
    std::atomic<int64_t> shownBase{0};
    std::atomic<int64_t> size{0};      // at open time
    // Owned by the thread using the handle.
    uint8_t* buffer = nullptr;
    int64_t bufferBase = 0;            // file offset of buffer[0]
    int32_t bufferPos = 0;
    int32_t bufferLen = 0;
    int64_t osPos = 0;                 // where the system's file pointer stands
    bool memory = false;               // the buffer is the whole content
    zd::OsFile os{0};
    // Guarded by g_tableMutex.
    bool inUse = false;
    int32_t generation = 0;
};

FileSlot g_slots[kSlots];
std::mutex g_tableMutex;
std::atomic<int32_t> g_openFiles{0};
std::atomic<uint32_t> g_strayReads{0};  // reads with a handle that matched no slot

FileSlot* Find(FileHandle file) {
    if (file <= 0) return nullptr;
    FileSlot* slot = &g_slots[file & (kSlots - 1)];
    return slot->handle.load(std::memory_order_acquire) == file ? slot : nullptr;
}

inline int64_t Logical(const FileSlot* s) { return s->bufferBase + s->bufferPos; }

// After the owner moved within the buffer.
inline void ShowPos(FileSlot* s) { s->shownPos.store(s->bufferPos, std::memory_order_relaxed); }

// After the owner moved the buffer itself.
void ShowBase(FileSlot* s) {
    uint32_t sequence = s->shownSequence.load(std::memory_order_relaxed);
    s->shownSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    s->shownBase.store(s->bufferBase, std::memory_order_relaxed);
    s->shownPos.store(s->bufferPos, std::memory_order_relaxed);
    s->shownSequence.store(sequence + 2, std::memory_order_release);
}

// Any thread: a consistent base and offset, retried while the owner moves the buffer.
int64_t ShownPosition(const FileSlot* s) {
    for (;;) {
        uint32_t before = s->shownSequence.load(std::memory_order_acquire);
        int64_t base = s->shownBase.load(std::memory_order_relaxed);
        int32_t pos = s->shownPos.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (!(before & 1) && s->shownSequence.load(std::memory_order_relaxed) == before) return base + pos;
    }
}

// Claims a free slot and gives it a fresh handle; 0 when the table is full.
FileHandle Claim(FileSlot** claimed) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    for (int32_t i = 0; i < kSlots; ++i) {
        FileSlot* s = &g_slots[i];
        if (s->inUse) continue;
        s->inUse = true;
        s->generation = s->generation >= kMaxGeneration ? 1 : s->generation + 1;
        *claimed = s;
        return (s->generation << kIndexBits) | i;
    }
    return 0;
}

void Unclaim(FileSlot* s) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    s->inUse = false;
}

// Sets up the owner's fields and makes the handle visible to lookups.
FileHandle Activate(FileSlot* s, FileHandle handle, uint8_t* buffer, int32_t bufferLen, bool memory,
                    zd::OsFile os, int64_t size) {
    s->buffer = buffer;
    s->bufferBase = 0;
    s->bufferPos = 0;
    s->bufferLen = bufferLen;
    s->osPos = 0;
    s->memory = memory;
    s->os = os;
    // The counter and the shown position are read by other threads by design.
    ZD_UNCHECKED_SHARING(&s->reads, sizeof s->reads);
    ZD_UNCHECKED_SHARING(&s->shownSequence, sizeof s->shownSequence);
    ZD_UNCHECKED_SHARING(&s->shownPos, sizeof s->shownPos);
    ZD_UNCHECKED_SHARING(&s->shownBase, sizeof s->shownBase);
    ShowBase(s);
    s->size.store(size, std::memory_order_relaxed);
    g_openFiles.fetch_add(1);
    s->handle.store(handle, std::memory_order_release);
    return handle;
}

// Refills the empty buffer at the logical position. >0: bytes buffered,
// 0: end of file, <0: the system refused.
int32_t Refill(FileSlot* s) {
    int64_t at = Logical(s);
    if (s->osPos != at) {
        if (!zd::OsSeek(s->os, at)) return -1;
        s->osPos = at;
    }
    int32_t got = zd::OsRead(s->os, s->buffer, kBufferSize);
    if (got <= 0) return got;
    s->osPos += got;
    s->bufferBase = at;
    s->bufferPos = 0;
    s->bufferLen = got;
    ShowBase(s);
    return got;
}

// Kept out of line so that FileRead's one-byte path stays small.
__attribute__((noinline)) int32_t ReadSlow(FileSlot* s, uint8_t* out, int32_t byteCount) {
    int32_t done = 0;
    bool failed = false;
    while (done < byteCount) {
        int32_t avail = s->bufferLen - s->bufferPos;
        if (avail > 0) {
            int32_t take = avail < byteCount - done ? avail : byteCount - done;
            memcpy(out + done, s->buffer + s->bufferPos, static_cast<size_t>(take));
            s->bufferPos += take;
            done += take;
            continue;
        }
        if (s->memory) break;
        int32_t want = byteCount - done;
        if (want >= kBufferSize) {
            // Large reads go straight to the caller; buffering them only copies.
            int64_t at = Logical(s);
            if (s->osPos != at && !zd::OsSeek(s->os, at)) {
                failed = true;
                break;
            }
            s->osPos = at;
            int32_t got = zd::OsRead(s->os, out + done, want);
            if (got <= 0) {
                failed = got < 0;
                break;
            }
            s->osPos += got;
            s->bufferBase = at + got;
            s->bufferPos = s->bufferLen = 0;
            ShowBase(s);
            done += got;
            continue;
        }
        int32_t got = Refill(s);
        if (got <= 0) {
            failed = got < 0;
            break;
        }
    }
    ShowPos(s);
    // Bytes already delivered count; the error shows again on the next read.
    if (done == 0 && failed) return RESULT_IO_ERROR;
    return done;
}

}  // namespace

namespace zd {

int32_t FileReadCalls() {
    uint32_t total = g_strayReads.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < kSlots; ++i) total += g_slots[i].reads.load(std::memory_order_relaxed);
    return static_cast<int32_t>(total);
}

void ResetFileReadCalls() {
    g_strayReads.store(0);
    for (int32_t i = 0; i < kSlots; ++i) g_slots[i].reads.store(0, std::memory_order_relaxed);
}

}  // namespace zd

// Every file opens for reading, whatever the mode and flags ask: the kernel
// offers no writing.
FileHandle E00_STDCALL FileOpen(const char* name, int32_t mode, int32_t flags) {
    if (!name || !*name) return -1;
    zd::OsFile os{0};
    int64_t size = 0;
    if (!zd::OsOpenRead(name, &os, &size)) return -1;
    uint8_t* buffer = static_cast<uint8_t*>(malloc(kBufferSize));
    FileSlot* slot = nullptr;
    FileHandle handle = buffer ? Claim(&slot) : 0;
    if (!handle) {
        free(buffer);
        zd::OsClose(os);
        return -1;
    }
    return Activate(slot, handle, buffer, 0, false, os, size);
}

FileHandle zdOpenMemory(const void* bytes, int32_t size) {
    if (size < 0 || (!bytes && size > 0)) return -1;
    uint8_t* copy = static_cast<uint8_t*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (!copy) return -1;
    if (size > 0) memcpy(copy, bytes, static_cast<size_t>(size));
    FileSlot* slot = nullptr;
    FileHandle handle = Claim(&slot);
    if (!handle) {
        free(copy);
        return -1;
    }
    return Activate(slot, handle, copy, size, true, zd::OsFile{0}, size);
}

namespace {

inline void CountRead(FileSlot* s) {
    // Not a read-modify-write: only the owning thread counts on this slot.
    s->reads.store(s->reads.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Every read but a one-byte read served from the buffer: out of line, so that
// FileRead's own body, which the line reader calls for every byte, needs
// neither a frame nor the registers this takes.
__attribute__((noinline)) int32_t E00_STDCALL ReadCall(FileSlot* s, void* buffer, int32_t byteCount) {
    if (!s) {
        g_strayReads.fetch_add(1, std::memory_order_relaxed);
        return RESULT_BAD_HANDLE;
    }
    CountRead(s);
    if (zd::g_readFaultArmed.load(std::memory_order_relaxed)) {
        int32_t result;
        if (zd::ReadFaultFires(&result)) return result;
    }
    if (!buffer) return RESULT_NULL_ARGUMENT;
    if (byteCount < 0) return RESULT_BAD_ARGUMENT;
    if (byteCount == 1 && s->bufferPos < s->bufferLen) {
        *static_cast<uint8_t*>(buffer) = s->buffer[s->bufferPos++];
        ShowPos(s);
        return 1;
    }
    return ReadSlow(s, static_cast<uint8_t*>(buffer), byteCount);
}

}  // namespace

int32_t E00_STDCALL FileRead(FileHandle file, void* buffer, int32_t byteCount) {
    FileSlot* s = Find(file);
    if (s && byteCount == 1 && buffer && !zd::g_readFaultArmed.load(std::memory_order_relaxed)) {
        const int32_t pos = s->bufferPos;
        if (pos < s->bufferLen) {
            CountRead(s);
            *static_cast<uint8_t*>(buffer) = s->buffer[pos];
            s->bufferPos = pos + 1;
            ShowPos(s);
            return 1;
        }
    }
    return ReadCall(s, buffer, byteCount);
}

int32_t E00_STDCALL FileSeek(FileHandle file, int32_t offset, int32_t origin) {
    FileSlot* s = Find(file);
    if (!s) return RESULT_BAD_HANDLE;
    int64_t target;
    switch (origin) {
        case FILE_SEEK_START: target = offset; break;
        case FILE_SEEK_CURRENT: target = Logical(s) + offset; break;
        case FILE_SEEK_END: target = s->size.load(std::memory_order_relaxed) + offset; break;
        default: return RESULT_BAD_ARGUMENT;
    }
    // The answer is a 32-bit position, so nothing beyond 2 GiB can be reached.
    if (target < 0 || target > INT32_MAX) return RESULT_BAD_ARGUMENT;
    if (target >= s->bufferBase && target <= s->bufferBase + s->bufferLen) {
        s->bufferPos = static_cast<int32_t>(target - s->bufferBase);
        ShowPos(s);
        return static_cast<int32_t>(target);
    }
    if (s->memory) {
        int64_t size = s->size.load(std::memory_order_relaxed);
        // Past the end the buffer is set aside, so reads there find nothing.
        s->bufferBase = target <= size ? 0 : target;
        s->bufferLen = target <= size ? static_cast<int32_t>(size) : 0;
        s->bufferPos = static_cast<int32_t>(target - s->bufferBase);
    } else {
        // Lazy: the next read seeks the system's file pointer.
        s->bufferBase = target;
        s->bufferPos = s->bufferLen = 0;
    }
    ShowBase(s);
    return static_cast<int32_t>(target);
}

int32_t E00_STDCALL FileClose(FileHandle file) {
    FileSlot* s;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        s = Find(file);
        if (!s) return RESULT_BAD_HANDLE;
        s->handle.store(0, std::memory_order_release);
    }
    if (!s->memory) zd::OsClose(s->os);
    free(s->buffer);
    s->buffer = nullptr;
    s->bufferLen = s->bufferPos = 0;
    g_openFiles.fetch_sub(1);
    Unclaim(s);
    return RESULT_OK;
}

int32_t zdOpenFiles(void) { return g_openFiles.load(); }

int64_t zdFileSize(FileHandle file) {
    FileSlot* s = Find(file);
    if (!s) return -1;
    int64_t size = s->size.load(std::memory_order_relaxed);
    return s->handle.load(std::memory_order_acquire) == file ? size : -1;
}

int64_t zdFilePosition(FileHandle file) {
    FileSlot* s = Find(file);
    if (!s) return -1;
    int64_t position = ShownPosition(s);
    // Closed meanwhile: the value may belong to the next user of the slot.
    return s->handle.load(std::memory_order_acquire) == file ? position : -1;
}
