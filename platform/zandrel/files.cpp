// Buffered read-only files behind small integer handles.
//
// The handle table is a fixed array of slots. A handle is the slot index
// plus a generation in the upper bits, so a closed handle or a random number
// never matches a live slot, and looking one up is one atomic load with no
// lock. Each open handle is used by one thread at a time; only open and
// close take the table's mutex. Other threads may ask for the position or
// the size of any handle, which is why those two are published atomically.
//
// The line reader calls FileRead for every byte, so a one-byte read from the
// buffer checks the handle and the buffer, moves the position and does
// nothing else: it is not even counted one by one. Between two calls that
// take the long way, the position moves only by such reads, so their number
// is the distance it moved, settled into the count by the next long call.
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
    // The offset in the buffer, written by the owner only; with shownBase
    // it is the logical position other threads see. The base changes only
    // when the buffer moves, inside an odd/even sequence, so that a byte read
    // costs one 32-bit store.
    std::atomic<int32_t> pos{0};
    // One-byte reads served from the buffer while pos < fastEnd: the
    // buffered length, or 0 while a read fault is armed, so that every read
    // then takes the long way and is counted against the fault.
    std::atomic<int32_t> fastEnd{0};
    // FileRead calls, written by the owning thread only: reads counts those
    // settled, and the one-byte reads since are pos - fastMark. Unsigned: a
    // long-lived process passes 2^31 reads, and the count wraps instead of
    // overflowing.
    std::atomic<uint32_t> reads{0};
    std::atomic<int32_t> fastMark{0};
    std::atomic<uint32_t> shownSequence{0};
    std::atomic<int64_t> shownBase{0};
    std::atomic<int64_t> size{0};      // at open time
    // Owned by the thread using the handle.
    uint8_t* buffer = nullptr;
    int64_t bufferBase = 0;            // file offset of buffer[0]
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

inline int32_t Pos(const FileSlot* s) { return s->pos.load(std::memory_order_relaxed); }
inline void SetPos(FileSlot* s, int32_t pos) { s->pos.store(pos, std::memory_order_relaxed); }

inline int64_t Logical(const FileSlot* s) { return s->bufferBase + Pos(s); }

// After the owner moved the buffer itself (bufferBase), with the offset in it.
void ShowBase(FileSlot* s, int32_t pos) {
    uint32_t sequence = s->shownSequence.load(std::memory_order_relaxed);
    s->shownSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    s->shownBase.store(s->bufferBase, std::memory_order_relaxed);
    SetPos(s, pos);
    s->shownSequence.store(sequence + 2, std::memory_order_release);
}

// Before the owner moves the position other than by a one-byte read: the
// one-byte reads since the last settlement go into the count.
inline void SettleReads(FileSlot* s) {
    const int32_t fast = Pos(s) - s->fastMark.load(std::memory_order_relaxed);
    s->reads.store(s->reads.load(std::memory_order_relaxed) + uint32_t(fast), std::memory_order_relaxed);
}

// After it: counting starts again from here, and one-byte reads are served
// again unless a read fault is armed.
inline void MarkReads(FileSlot* s) {
    s->fastMark.store(Pos(s), std::memory_order_relaxed);
    s->fastEnd.store(zd::g_readFaultArmed.load(std::memory_order_relaxed) ? 0 : s->bufferLen,
                     std::memory_order_relaxed);
}

// Any thread: a consistent base and offset, retried while the owner moves the buffer.
int64_t ShownPosition(const FileSlot* s) {
    for (;;) {
        uint32_t before = s->shownSequence.load(std::memory_order_acquire);
        int64_t base = s->shownBase.load(std::memory_order_relaxed);
        int32_t pos = Pos(s);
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
    s->bufferLen = bufferLen;
    s->osPos = 0;
    s->memory = memory;
    s->os = os;
    // The counter and the shown position are read by other threads by design.
    ZD_UNCHECKED_SHARING(&s->reads, sizeof s->reads);
    ZD_UNCHECKED_SHARING(&s->fastMark, sizeof s->fastMark);
    ZD_UNCHECKED_SHARING(&s->fastEnd, sizeof s->fastEnd);
    ZD_UNCHECKED_SHARING(&s->shownSequence, sizeof s->shownSequence);
    ZD_UNCHECKED_SHARING(&s->pos, sizeof s->pos);
    ZD_UNCHECKED_SHARING(&s->shownBase, sizeof s->shownBase);
    ShowBase(s, 0);
    MarkReads(s);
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
    s->bufferLen = got;
    ShowBase(s, 0);
    return got;
}

// Kept out of line so that FileRead's one-byte path stays small.
__attribute__((noinline)) int32_t ReadSlow(FileSlot* s, uint8_t* out, int32_t byteCount) {
    int32_t done = 0;
    bool failed = false;
    while (done < byteCount) {
        const int32_t pos = Pos(s);
        int32_t avail = s->bufferLen - pos;
        if (avail > 0) {
            int32_t take = avail < byteCount - done ? avail : byteCount - done;
            memcpy(out + done, s->buffer + pos, static_cast<size_t>(take));
            SetPos(s, pos + take);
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
            s->bufferLen = 0;
            ShowBase(s, 0);
            done += got;
            continue;
        }
        int32_t got = Refill(s);
        if (got <= 0) {
            failed = got < 0;
            break;
        }
    }
    // Bytes already delivered count; the error shows again on the next read.
    if (done == 0 && failed) return RESULT_IO_ERROR;
    return done;
}

}  // namespace

namespace zd {

int32_t FileReadCalls() {
    uint32_t total = g_strayReads.load(std::memory_order_relaxed);
    for (FileSlot& s : g_slots)
        total += s.reads.load(std::memory_order_relaxed) +
                 uint32_t(Pos(&s) - s.fastMark.load(std::memory_order_relaxed));
    return static_cast<int32_t>(total);
}

void ResetFileReadCalls() {
    g_strayReads.store(0);
    for (FileSlot& s : g_slots) {
        s.reads.store(0, std::memory_order_relaxed);
        s.fastMark.store(Pos(&s), std::memory_order_relaxed);
    }
}

void StopFastReads() {
    for (FileSlot& s : g_slots) s.fastEnd.store(0, std::memory_order_relaxed);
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

int32_t ReadCounted(FileSlot* s, void* buffer, int32_t byteCount) {
    CountRead(s);
    if (zd::g_readFaultArmed.load(std::memory_order_relaxed)) {
        int32_t result;
        if (zd::ReadFaultFires(&result)) return result;
    }
    if (!buffer) return RESULT_NULL_ARGUMENT;
    if (byteCount < 0) return RESULT_BAD_ARGUMENT;
    const int32_t pos = Pos(s);
    if (byteCount == 1 && pos < s->bufferLen) {
        *static_cast<uint8_t*>(buffer) = s->buffer[pos];
        SetPos(s, pos + 1);
        return 1;
    }
    return ReadSlow(s, static_cast<uint8_t*>(buffer), byteCount);
}

// Every read but a one-byte read served from the buffer: out of line, so that
// FileRead's own body, which the line reader calls for every byte, needs
// neither a frame nor the registers this takes.
__attribute__((noinline)) int32_t E00_STDCALL ReadCall(FileHandle file, void* buffer, int32_t byteCount) {
    FileSlot* s = Find(file);
    if (!s) {
        g_strayReads.fetch_add(1, std::memory_order_relaxed);
        return RESULT_BAD_HANDLE;
    }
    SettleReads(s);
    const int32_t result = ReadCounted(s, buffer, byteCount);
    MarkReads(s);
    return result;
}

}  // namespace

int32_t E00_STDCALL FileRead(FileHandle file, void* buffer, int32_t byteCount) {
    // A free slot's handle is 0 and its fastEnd 0, so no handle at all
    // (0 or negative) gets past here either.
    FileSlot* const s = &g_slots[file & (kSlots - 1)];
    if (__builtin_expect(s->handle.load(std::memory_order_acquire) == file && byteCount == 1 && buffer, 1)) {
        const int32_t pos = Pos(s);
        if (__builtin_expect(pos < s->fastEnd.load(std::memory_order_relaxed), 1)) {
            *static_cast<uint8_t*>(buffer) = s->buffer[pos];
            SetPos(s, pos + 1);
            return 1;
        }
    }
    return ReadCall(file, buffer, byteCount);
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
    SettleReads(s);
    if (target >= s->bufferBase && target <= s->bufferBase + s->bufferLen) {
        SetPos(s, static_cast<int32_t>(target - s->bufferBase));
    } else if (s->memory) {
        int64_t size = s->size.load(std::memory_order_relaxed);
        // Past the end the buffer is set aside, so reads there find nothing.
        s->bufferBase = target <= size ? 0 : target;
        s->bufferLen = target <= size ? static_cast<int32_t>(size) : 0;
        ShowBase(s, static_cast<int32_t>(target - s->bufferBase));
    } else {
        // Lazy: the next read seeks the system's file pointer.
        s->bufferBase = target;
        s->bufferLen = 0;
        ShowBase(s, 0);
    }
    MarkReads(s);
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
    SettleReads(s);
    s->fastEnd.store(0, std::memory_order_relaxed);
    free(s->buffer);
    s->buffer = nullptr;
    s->bufferLen = 0;
    SetPos(s, 0);
    s->fastMark.store(0, std::memory_order_relaxed);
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
