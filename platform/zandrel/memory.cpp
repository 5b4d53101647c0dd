// Memory blocks with source tags and accounting. Every block carries a small
// header (its size and the caller's tag) at the start of its storage; the
// store's set of live blocks (block_store.h) decides what MemFree and
// MemRealloc accept, so a stray or twice-freed pointer is counted as an
// error without ever being read.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "internal.h"
#include "block_store.h"
#include "race_checks.h"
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

// 16 bytes, so the caller's block keeps the storage's 16-byte alignment.
struct BlockHeader {
    uint32_t magic;
    int32_t size;
    int32_t line;
    const char* file;
};
static_assert(sizeof(BlockHeader) == zd::kBlockHeaderBytes, "block header keeps 16-byte alignment");

constexpr int64_t kMaxBlock = INT32_MAX - static_cast<int64_t>(sizeof(BlockHeader));

std::atomic<int32_t> g_errors{0};

const zd::UncheckedSharing g_sharing{&g_errors, sizeof g_errors};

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

// The bytes behind the header that a storage capacity gives.
int32_t DataCapacity(size_t capacity) {
    const size_t data = capacity - sizeof(BlockHeader);
    return data > size_t(kMaxBlock) ? int32_t(kMaxBlock) : int32_t(data);
}

// A block grown a little at a time (a path gains one arc's points per call)
// would be copied whole at every call by an allocator that moves it, which
// makes the growth quadratic: storage grows by half again at least, so that
// each byte is copied a bounded number of times.
int32_t GrownCapacity(int32_t capacity, int32_t newSize) {
    const int64_t grown = int64_t(capacity) + capacity / 2;
    if (grown <= newSize) return newSize;
    return grown > kMaxBlock ? int32_t(kMaxBlock) : int32_t(grown);
}

}  // namespace

void* E00_STDCALL MemAlloc(int32_t count, int32_t elementSize, int32_t line, const char* file) {
    if (zd::AllocShouldFail()) return nullptr;
    if (count < 0 || elementSize < 0) return nullptr;
    int64_t size = static_cast<int64_t>(count) * elementSize;
    if (size > kMaxBlock) return nullptr;
    size_t capacity;
    BlockHeader* header = static_cast<BlockHeader*>(
        zd::StoreAllocate(sizeof(BlockHeader) + static_cast<size_t>(size), &capacity, int32_t(size)));
    if (!header) return nullptr;
    header->magic = kLiveMagic;
    header->size = static_cast<int32_t>(size);
    header->line = line;
    header->file = file;
    HideSpare(static_cast<char*>(BlockOf(header)) + size, size_t(DataCapacity(capacity) - size));
    return BlockOf(header);
}

void* E00_STDCALL MemRealloc(void* block, int32_t newSize, int32_t line, const char* file) {
    if (!block) return MemAlloc(1, newSize, line, file);
    if (zd::AllocShouldFail()) return nullptr;
    if (newSize < 0 || newSize > kMaxBlock) return nullptr;
    BlockHeader* header = HeaderOf(block);
    size_t storage;
    if (!zd::StoreTake(header, &storage)) {
        g_errors.fetch_add(1);
        return nullptr;
    }
    // Taken out of the live set the block is the caller's alone, so it is
    // resized without holding a lock, and put back (or released) after.
    const int32_t oldSize = header->size;
    const int32_t capacity = DataCapacity(storage);
    BlockHeader* moved = header;
    // In place while the storage has room; a block shrunk below half of it
    // gives the rest back. Only bytes that change hands change visibility,
    // so growing in place costs the growth, not the block.
    if (newSize > capacity || newSize < capacity / 2) {
        int32_t wanted = newSize > capacity ? GrownCapacity(capacity, newSize) : newSize;
        size_t movedStorage;
        moved = static_cast<BlockHeader*>(
            zd::StoreAllocate(sizeof(BlockHeader) + size_t(wanted), &movedStorage, newSize - oldSize));
        if (!moved && wanted > newSize) {
            wanted = newSize;
            moved = static_cast<BlockHeader*>(
                zd::StoreAllocate(sizeof(BlockHeader) + size_t(wanted), &movedStorage, newSize - oldSize));
        }
        if (!moved) {
            zd::StorePut(header, 0);
            return nullptr;
        }
        const int32_t kept = oldSize < newSize ? oldSize : newSize;
        // The new storage came zero-filled and wholly visible.
        memcpy(moved, header, sizeof(BlockHeader) + size_t(kept));
        ShowSpare(static_cast<char*>(block) + oldSize, size_t(capacity - oldSize));
        // The move counted the change: the total never holds both blocks.
        zd::StoreRelease(header, 0);
        HideSpare(static_cast<char*>(BlockOf(moved)) + newSize,
                  size_t(DataCapacity(movedStorage) - newSize));
    } else if (newSize > oldSize) {
        ShowSpare(static_cast<char*>(BlockOf(moved)) + oldSize, size_t(newSize - oldSize));
        memset(static_cast<char*>(BlockOf(moved)) + oldSize, 0, size_t(newSize - oldSize));
    } else {
        HideSpare(static_cast<char*>(BlockOf(moved)) + newSize, size_t(oldSize - newSize));
    }
    moved->size = newSize;
    moved->line = line;
    moved->file = file;
    if (moved == header) zd::StorePut(header, newSize - oldSize);
    return BlockOf(moved);
}

int32_t E00_STDCALL MemFree(void* block, int32_t line, const char* file) {
    if (!block) return RESULT_OK;
    const bool freed = zd::StoreFree(
        HeaderOf(block),
        [](void*, void* start, size_t capacity) -> int32_t {
            BlockHeader* header = static_cast<BlockHeader*>(start);
            // A damaged magic means something wrote in front of the block.
            if (header->magic != kLiveMagic) g_errors.fetch_add(1);
            header->magic = kDeadMagic;
            // The spare room is storage again, visible to whoever gets it next.
            ShowSpare(static_cast<char*>(BlockOf(header)) + header->size,
                      size_t(DataCapacity(capacity) - header->size));
            return header->size;
        },
        nullptr);
    if (freed) return RESULT_OK;
    g_errors.fetch_add(1);
    return RESULT_BAD_ARGUMENT;
}

int32_t E00_STDCALL MemFill(void* block, int32_t value, int32_t byteCount) {
    if (byteCount < 0) return RESULT_BAD_ARGUMENT;
    if (byteCount == 0) return RESULT_OK;
    if (!block) return RESULT_NULL_ARGUMENT;
    // Any pointer may be filled (records on the caller's stack, too); a block
    // of ours is at least checked against its size.
    struct Check {
        int32_t byteCount;
        bool tooLong;
    } check = {byteCount, false};
    zd::StoreWithLive(
        HeaderOf(block),
        [](void* context, void* start) {
            Check* c = static_cast<Check*>(context);
            c->tooLong = c->byteCount > static_cast<BlockHeader*>(start)->size;
        },
        &check);
    if (check.tooLong) return RESULT_BAD_ARGUMENT;
    memset(block, value, static_cast<size_t>(byteCount));
    return RESULT_OK;
}

int32_t zdLiveBlocks(void) { return zd::StoreLiveCount(); }

int64_t zdLiveBytes(void) { return zd::StoreLiveBytes(); }

int64_t zdHeldBytes(void) { return zd::StoreHeldBytes(); }

int64_t zdPeakBytes(void) { return zd::StorePeakBytes(); }

void zdResetPeak(void) { zd::StoreResetPeak(); }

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
    struct Copy {
        Entry* entries;
        int32_t capacity;
        int32_t n;
    } copy = {entries, capacity, 0};
    zd::StoreForEachLive(
        [](void* context, const void* start) {
            Copy* c = static_cast<Copy*>(context);
            if (c->n == c->capacity) return;
            const BlockHeader* header = static_cast<const BlockHeader*>(start);
            c->entries[c->n++] = Entry{reinterpret_cast<const char*>(start) + sizeof(BlockHeader),
                                       header->size, header->line, header->file};
        },
        &copy);
    const int32_t n = copy.n;
    for (int32_t i = 0; i < n; ++i)
        visitor(context, entries[i].block, entries[i].size, entries[i].line, entries[i].file);
    free(entries);
}
