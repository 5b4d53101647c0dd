// Memory blocks with source tags and accounting. Every block carries a small
// header (its size and the caller's tag); the set of live blocks decides
// what MemFree and MemRealloc accept, so a stray or twice-freed pointer is
// counted as an error without ever being read.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "internal.h"
#include "race_checks.h"
#include "sharded_table.h"
#include "zandrel_ext.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZD_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZD_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(ZD_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define ZD_HAVE_MEMCHECK 1
#endif

namespace {

constexpr uint32_t kLiveMagic = 0x4B4C425Au;
constexpr uint32_t kDeadMagic = 0x44454144u;

// 32 bytes, so the caller's block keeps malloc's alignment.
struct BlockHeader {
    uint32_t magic;
    int32_t size;
    int32_t line;
    const char* file;
    int32_t capacity;   // bytes of storage behind the header, size or more
    uint32_t reserved[3];
};
static_assert(sizeof(BlockHeader) == 32, "block header keeps 16-byte alignment");

constexpr int64_t kMaxBlock = INT32_MAX - static_cast<int64_t>(sizeof(BlockHeader));

struct Empty {};

zd::ShardedTable<Empty> g_live;  // keys: headers of live blocks
std::atomic<int32_t> g_errors{0};

// Live bytes: a shared total plus what each thread slot has not yet added
// to it. A slot hands its change over once it reaches a quarter MiB either
// way, so the total's cache line moves between cores seldom. The total is
// signed: a thread that frees blocks another thread allocated may hand over
// more than it ever added.
constexpr int32_t kHandOver = 1 << 18;
struct alignas(64) PendingBytes {
    std::atomic<int32_t> bytes;
};
PendingBytes g_pending[zd::kThreadSlots];
alignas(64) std::atomic<int64_t> g_sharedBytes{0};
// The peak is that of the shared total plus the changing thread's own
// pending bytes: exact while one thread allocates and frees (from the
// last zdResetPeak on, which settles what other threads left pending), and
// otherwise short by at most a quarter MiB per other thread.
alignas(64) std::atomic<int64_t> g_peakBytes{0};

const zd::UncheckedSharing g_sharing[] = {
    {&g_errors, sizeof g_errors},           {&g_pending, sizeof g_pending},
    {&g_sharedBytes, sizeof g_sharedBytes}, {&g_peakBytes, sizeof g_peakBytes},
};

// Address arithmetic, not pointer arithmetic: the block may be anything a
// caller passed, and only the live set says whether a header is there.
BlockHeader* HeaderOf(void* block) {
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<uintptr_t>(block) - sizeof(BlockHeader));
}
void* BlockOf(BlockHeader* header) { return reinterpret_cast<char*>(header) + sizeof(BlockHeader); }

// The spare room a grown block keeps behind its size is no part of the
// block: AddressSanitizer and memcheck report a touch there as they would
// one past the end of a malloc block.
void HideSpare(void* from, size_t bytes) {
#if defined(ZD_ADDRESS_SANITIZER)
    ASAN_POISON_MEMORY_REGION(from, bytes);
#endif
#if defined(ZD_HAVE_MEMCHECK)
    (void)VALGRIND_MAKE_MEM_NOACCESS(from, bytes);
#endif
    (void)from;
    (void)bytes;
}

void ShowSpare(void* from, size_t bytes) {
#if defined(ZD_ADDRESS_SANITIZER)
    ASAN_UNPOISON_MEMORY_REGION(from, bytes);
#endif
#if defined(ZD_HAVE_MEMCHECK)
    (void)VALGRIND_MAKE_MEM_UNDEFINED(from, bytes);
#endif
    (void)from;
    (void)bytes;
}

char* SpareOf(BlockHeader* header) { return static_cast<char*>(BlockOf(header)) + header->size; }
size_t SpareBytes(const BlockHeader* header) { return size_t(header->capacity - header->size); }

// A block grown a little at a time (a path gains one arc's points per call)
// would be copied whole at every call by an allocator that moves it, which
// makes the growth quadratic: storage grows by half again at least, so that
// each byte is copied a bounded number of times.
int32_t GrownCapacity(int32_t capacity, int32_t newSize) {
    const int64_t grown = int64_t(capacity) + capacity / 2;
    if (grown <= newSize) return newSize;
    return grown > kMaxBlock ? int32_t(kMaxBlock) : int32_t(grown);
}

int64_t HandOver(int64_t bytes) {
    return g_sharedBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
}

void RaisePeak(int64_t total) {
    int64_t peak = g_peakBytes.load(std::memory_order_relaxed);
    while (total > peak && !g_peakBytes.compare_exchange_weak(peak, total, std::memory_order_relaxed)) {
    }
}

void AddBytes(int64_t delta) {
    std::atomic<int32_t>& pending = g_pending[zd::ThreadSlot()].bytes;
    int64_t shared;
    int32_t mine;
    if (delta >= kHandOver || delta <= -kHandOver) {
        // Large blocks go straight to the total; pending stays small.
        shared = HandOver(delta);
        mine = pending.load(std::memory_order_relaxed);
    } else {
        mine = pending.fetch_add(static_cast<int32_t>(delta), std::memory_order_relaxed) +
               static_cast<int32_t>(delta);
        if (mine >= kHandOver || mine <= -kHandOver) {
            shared = HandOver(pending.exchange(0, std::memory_order_relaxed));
            mine = 0;
        } else {
            shared = g_sharedBytes.load(std::memory_order_relaxed);
        }
    }
    RaisePeak(shared + mine);
}

// Every slot's pending bytes handed over: afterwards the total alone is exact.
int64_t Settle() {
    int64_t moved = 0;
    for (PendingBytes& slot : g_pending) moved += slot.bytes.exchange(0, std::memory_order_relaxed);
    return HandOver(moved);
}

int64_t LiveBytes() {
    int64_t total = g_sharedBytes.load(std::memory_order_relaxed);
    for (PendingBytes& slot : g_pending) total += slot.bytes.load(std::memory_order_relaxed);
    return total;
}

}  // namespace

void* E00_STDCALL MemAlloc(int32_t count, int32_t elementSize, int32_t line, const char* file) {
    if (zd::AllocShouldFail()) return nullptr;
    if (count < 0 || elementSize < 0) return nullptr;
    int64_t size = static_cast<int64_t>(count) * elementSize;
    if (size > kMaxBlock) return nullptr;
    BlockHeader* header =
        static_cast<BlockHeader*>(calloc(1, sizeof(BlockHeader) + static_cast<size_t>(size)));
    if (!header) return nullptr;
    header->magic = kLiveMagic;
    header->size = static_cast<int32_t>(size);
    header->capacity = header->size;
    header->line = line;
    header->file = file;
    if (!g_live.Insert(header, Empty{})) {
        free(header);
        return nullptr;
    }
    AddBytes(size);
    return BlockOf(header);
}

void* E00_STDCALL MemRealloc(void* block, int32_t newSize, int32_t line, const char* file) {
    if (!block) return MemAlloc(1, newSize, line, file);
    if (zd::AllocShouldFail()) return nullptr;
    if (newSize < 0 || newSize > kMaxBlock) return nullptr;
    BlockHeader* header = HeaderOf(block);
    if (!g_live.Remove(header)) {
        g_errors.fetch_add(1);
        return nullptr;
    }
    // Out of the live set the block is the caller's alone, so it is resized
    // without holding a lock, and put back (under its new address) after.
    const int32_t oldSize = header->size;
    BlockHeader* moved = header;
    // In place while the storage has room; a block shrunk below half of it
    // gives the rest back. Only bytes that change hands change visibility,
    // so growing in place costs the growth, not the block.
    if (newSize > header->capacity || newSize < header->capacity / 2) {
        int32_t capacity = newSize > header->capacity ? GrownCapacity(header->capacity, newSize)
                                                      : newSize;
        moved = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + size_t(capacity)));
        if (!moved && capacity > newSize) {
            capacity = newSize;
            moved = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + size_t(capacity)));
        }
        if (!moved) {
            if (!g_live.Insert(header, Empty{}, true)) g_errors.fetch_add(1);
            return nullptr;
        }
        memcpy(moved, header, sizeof(BlockHeader) + size_t(oldSize < newSize ? oldSize : newSize));
        ShowSpare(SpareOf(header), SpareBytes(header));
        free(header);
        moved->capacity = capacity;
        HideSpare(static_cast<char*>(BlockOf(moved)) + newSize, size_t(capacity - newSize));
    } else if (newSize > oldSize) {
        ShowSpare(static_cast<char*>(BlockOf(moved)) + oldSize, size_t(newSize - oldSize));
    } else {
        HideSpare(static_cast<char*>(BlockOf(moved)) + newSize, size_t(oldSize - newSize));
    }
    if (newSize > oldSize) memset(static_cast<char*>(BlockOf(moved)) + oldSize, 0, size_t(newSize - oldSize));
    moved->size = newSize;
    moved->line = line;
    moved->file = file;
    if (!g_live.Insert(moved, Empty{}, true)) g_errors.fetch_add(1);
    AddBytes(static_cast<int64_t>(newSize) - oldSize);
    return BlockOf(moved);
}

int32_t E00_STDCALL MemFree(void* block, int32_t line, const char* file) {
    if (!block) return RESULT_OK;
    BlockHeader* header = HeaderOf(block);
    if (!g_live.Remove(header)) {
        g_errors.fetch_add(1);
        return RESULT_BAD_ARGUMENT;
    }
    AddBytes(-static_cast<int64_t>(header->size));
    // A damaged magic means something wrote in front of the block.
    if (header->magic != kLiveMagic) g_errors.fetch_add(1);
    header->magic = kDeadMagic;
    ShowSpare(SpareOf(header), SpareBytes(header));
    free(header);
    return RESULT_OK;
}

int32_t E00_STDCALL MemFill(void* block, int32_t value, int32_t byteCount) {
    if (byteCount < 0) return RESULT_BAD_ARGUMENT;
    if (byteCount == 0) return RESULT_OK;
    if (!block) return RESULT_NULL_ARGUMENT;
    // Any pointer may be filled (records on the caller's stack, too); a block
    // of ours is at least checked against its size.
    BlockHeader* header = HeaderOf(block);
    bool tooLong = g_live.With(header, [&](zd::PointerTable<Empty>& live) {
        return live.Find(header) && byteCount > header->size;
    });
    if (tooLong) return RESULT_BAD_ARGUMENT;
    memset(block, value, static_cast<size_t>(byteCount));
    return RESULT_OK;
}

int32_t zdLiveBlocks(void) { return g_live.Count(); }

int64_t zdLiveBytes(void) { return LiveBytes(); }

int64_t zdPeakBytes(void) {
    RaisePeak(LiveBytes());
    return g_peakBytes.load();
}

// Settled first, so that bytes other threads left pending (blocks one
// thread allocated and another freed) do not skew the peaks to come.
void zdResetPeak(void) { g_peakBytes.store(Settle()); }

int32_t zdMemErrors(void) { return g_errors.load(); }

namespace zd {
void ClearMemErrors() { g_errors.store(0); }
}  // namespace zd

void zdForEachLiveBlock(ZdBlockVisitor visitor, void* context) {
    if (!visitor) return;
    struct Entry {
        const void* block;
        int32_t size;
        int32_t line;
        const char* file;
    };
    // Copied out first, so the visitor may allocate and free. Blocks that
    // other threads allocate meanwhile may be left out.
    int32_t capacity = zdLiveBlocks();
    if (capacity == 0) return;
    Entry* entries = static_cast<Entry*>(malloc(sizeof(Entry) * static_cast<size_t>(capacity)));
    if (!entries) return;
    int32_t n = 0;
    g_live.ForEachShard([&](zd::PointerTable<Empty>& live) {
        live.ForEach([&](const void* key, const Empty&) {
            if (n == capacity) return;
            BlockHeader* header = static_cast<BlockHeader*>(const_cast<void*>(key));
            entries[n++] = Entry{BlockOf(header), header->size, header->line, header->file};
        });
    });
    for (int32_t i = 0; i < n; ++i)
        visitor(context, entries[i].block, entries[i].size, entries[i].line, entries[i].file);
    free(entries);
}
