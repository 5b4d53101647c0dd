// The blocks' storage: slabs and mapped large blocks, or malloc under the
// checking tools (block_store.h).
#include "block_store.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "internal.h"
#include "race_checks.h"
#include "sharded_table.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZD_STORE_ON_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZD_STORE_ON_MALLOC 1
#endif
#endif
#if UINTPTR_MAX > 0xFFFFFFFFu
// The chunk map covers a 32-bit address space only.
#define ZD_STORE_ON_MALLOC 1
#endif
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define ZD_STORE_SEES_VALGRIND 1
#endif

namespace zd {

namespace {

// --- The system's pages ----------------------------------------------------

constexpr uint32_t kChunkBits = 16;
constexpr uintptr_t kChunk = uintptr_t(1) << kChunkBits;
constexpr uintptr_t kPage = 4096;

uintptr_t RoundUp(uintptr_t value, uintptr_t to) { return (value + to - 1) & ~(to - 1); }

std::atomic<int64_t> g_heldBytes{0};

#if !defined(_WIN32)
// Where the next mapping is asked for: right below the last one, so that it
// lands on a chunk boundary at the first try. Left to itself the system
// puts a mapping in the highest gap that fits, and one gap off the chunk
// grid would take every first try, slab after slab.
std::atomic<uintptr_t> g_mapHint{0};

bool IsChunkAligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & (kChunk - 1)) == 0; }

// Faults the pages in with one call; a system without the advice leaves
// them to fault in one at a time.
void Populate(void* p, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    (void)madvise(p, bytes, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

// At the hint, or null when something is there already.
void* MapAtHint(size_t bytes, size_t populate) {
#if defined(MAP_FIXED_NOREPLACE)
    const uintptr_t hint = g_mapHint.load(std::memory_order_relaxed);
    if (hint <= bytes) return nullptr;
    void* const wanted = reinterpret_cast<void*>(hint - bytes);
    // With the flag the mapping lands there or nowhere, so it is populated
    // in the same call; a system that does not know the flag takes the
    // address as a mere hint, and a mapping off the grid goes back.
    void* p = mmap(wanted, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | (populate == bytes ? MAP_POPULATE : 0), -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (!IsChunkAligned(p)) {
        munmap(p, bytes);
        return nullptr;
    }
    if (populate > 0 && populate < bytes) Populate(p, populate);
    return p;
#else
    (void)bytes;
    (void)populate;
#endif
    return nullptr;
}
#endif

// bytes (a multiple of the chunk) at a chunk boundary, zero-filled; null
// when the system has none. The first populate bytes are about to be used,
// so they are faulted in by one call instead of a fault at a time.
void* MapChunks(size_t bytes, size_t populate) {
#if defined(_WIN32)
    (void)populate;
    // Reservations start at 64 KiB boundaries already.
    void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p) g_heldBytes.fetch_add(int64_t(bytes), std::memory_order_relaxed);
    return p;
#else
    void* p = MapAtHint(bytes, populate);
    if (!p) {
        // Mapped with a chunk to spare and trimmed to the boundary, then
        // populated: populating the first try would fault in pages that a
        // misplaced mapping gives back unused.
        const size_t span = bytes + kChunk;
        void* spare = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (spare == MAP_FAILED) return nullptr;
        const uintptr_t begin = reinterpret_cast<uintptr_t>(spare);
        const uintptr_t aligned = RoundUp(begin, kChunk);
        if (aligned > begin) munmap(spare, aligned - begin);
        const uintptr_t end = begin + span;
        if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
        p = reinterpret_cast<void*>(aligned);
        if (populate > 0) Populate(p, populate);
    }
    g_mapHint.store(reinterpret_cast<uintptr_t>(p), std::memory_order_relaxed);
    g_heldBytes.fetch_add(int64_t(bytes), std::memory_order_relaxed);
    return p;
#endif
}

void Unmap(void* p, size_t bytes) {
    g_heldBytes.fetch_sub(int64_t(bytes), std::memory_order_relaxed);
#if defined(_WIN32)
    (void)bytes;
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, bytes);
#endif
}

// Who owns each 64 KiB chunk of the address space: 0 nobody we know, a
// heap's index + 1 for its slab, kLargeStart + the heap's index for the
// first chunk of its large block, kLargeRest for the others. Set before
// anything in the chunk is handed out, cleared (under the owner's lock)
// before the chunk goes back.
constexpr uint8_t kLargeStart = uint8_t(kThreadSlots + 1);
constexpr uint8_t kLargeRest = 0xFF;
static_assert(kLargeStart + kThreadSlots <= kLargeRest, "the owners fit the chunk map's bytes");

bool IsSlabOwner(uint8_t owner) { return owner >= 1 && owner <= kThreadSlots; }
bool IsLargeOwner(uint8_t owner) { return owner >= kLargeStart && owner < kLargeStart + kThreadSlots; }
std::atomic<uint8_t> g_chunks[size_t(1) << (32 - kChunkBits)];

size_t ChunkOf(uintptr_t address) { return size_t(address >> kChunkBits) & ((size_t(1) << (32 - kChunkBits)) - 1); }

// --- Slabs -----------------------------------------------------------------

// Block sizes, header included: 16-byte steps up to 128, then eight steps
// per doubling up to 8 KiB, so that rounding up wastes at most an eighth.
// Larger blocks are mapped on their own.
constexpr int32_t kClassSizes[] = {
    16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 256, 288, 320, 352,
    384, 416, 448, 480, 512, 576, 640, 704, 768, 832, 896, 960, 1024, 1152, 1280, 1408,
    1536, 1664, 1792, 1920, 2048, 2304, 2560, 2816, 3072, 3328, 3584, 3840, 4096, 4608,
    5120, 5632, 6144, 6656, 7168, 7680, 8192};
constexpr int32_t kClasses = int32_t(sizeof kClassSizes / sizeof kClassSizes[0]);
constexpr int32_t kLargestSmall = 8192;
constexpr int32_t kMaxBlocksPerSlab = int32_t(kChunk / 16);

struct Slab {
    Slab* previous;
    Slab* next;
    int32_t heap;
    int32_t sizeClass;
    int32_t blockBytes;
    uint32_t blockReciprocal;   // turns an offset into a block index, see BlockIndexAt
    int32_t blockCount;
    int32_t used;       // live blocks, and taken ones
    int32_t fresh;      // blocks from here on were never handed out: still zero
    int32_t freeHead;   // the last block given back, -1 for none; each links the one before
    int32_t full;       // on the heap's full list
    int32_t spare;      // empty, and counted in the heap's spares
    int32_t tracked;    // records in tracks; the slab stays while there are any
    struct Track* tracks;   // one per block, mapped at the first object tracked
    uint32_t live[kMaxBlocksPerSlab / 32];
};
constexpr uintptr_t kSlabData = (sizeof(Slab) + 15) & ~uintptr_t(15);

struct Track {
    int32_t present;
    int32_t kind;
    int32_t line;
    const char* file;
};

// A chunk at most (a record for each of 4,061 blocks of 16 bytes).
size_t TrackBytes(const Slab* slab) { return RoundUp(sizeof(Track) * size_t(slab->blockCount), kChunk); }

uint8_t* BlockAt(Slab* slab, int32_t index) {
    return reinterpret_cast<uint8_t*>(slab) + kSlabData + uintptr_t(index) * uintptr_t(slab->blockBytes);
}

bool IsLive(const Slab* slab, int32_t index) { return (slab->live[index >> 5] >> (index & 31)) & 1u; }
void SetLive(Slab* slab, int32_t index) { slab->live[index >> 5] |= 1u << (index & 31); }
void ClearLive(Slab* slab, int32_t index) { slab->live[index >> 5] &= ~(1u << (index & 31)); }

// A division by the block size is a multiplication: for offsets and sizes
// below 2^16, floor(offset * (floor((2^32 - 1) / size) + 1) / 2^32) is
// floor(offset / size), since the reciprocal exceeds 2^32 / size by at most
// one, which the offset turns into less than 1 / size.
uint32_t ReciprocalOf(uint32_t bytes) { return uint32_t(0xFFFFFFFFu / bytes) + 1; }
static_assert(kChunk <= (uintptr_t(1) << 16) && kLargestSmall < (1 << 16),
              "offsets in a slab and block sizes fit 16 bits");

// The index of the block at offset in the slab's blocks, or -1 when offset
// is not a block's start or lies beyond limit blocks.
int32_t BlockIndexAt(const Slab* slab, uintptr_t offset, int32_t limit) {
    const uint32_t index = uint32_t((uint64_t(offset) * slab->blockReciprocal) >> 32);
    if (uintptr_t(index) * uintptr_t(slab->blockBytes) != offset || index >= uint32_t(limit)) return -1;
    return int32_t(index);
}

// The index of the block starting at address, or -1.
int32_t IndexOf(Slab* slab, uintptr_t address) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(slab) + kSlabData;
    if (address < first) return -1;
    return BlockIndexAt(slab, address - first, slab->fresh);
}

struct Large;

// A heap's lock. Nearly always its own thread's and free: taking it is one
// exchange and giving it back one store, where a mutex cost two calls and
// two locked instructions on every allocation and every free. Waiters yield,
// so that a thread preempted while holding it is not spun against.
class HeapLock {
public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire)) {
            while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

// Each thread slot's blocks: the partial list's first slab serves the next
// small block of its class. Blocks freed on another thread go back to their
// slab or mapping under the owner's lock, which is why there is one.
struct alignas(64) Heap {
    HeapLock mutex;
    Slab* partial[kClasses];
    Slab* full[kClasses];
    int32_t live;              // blocks, small and large
    int32_t spares;
    int32_t tracked;
    Large* large;              // live and taken large blocks
    Large* cached;             // freed mappings kept, singly linked through next
    uint32_t cachedBytes;
};
// The accounted bytes: a shared total plus what each heap has not yet added
// to it, under the heap's lock. A heap hands its change over once it
// reaches a quarter MiB either way, so that the total's cache line moves
// between cores seldom. Signed: blocks freed on another thread than the
// one that allocated them go back to the heap they came from, whose count
// may then go below zero. Beside the heaps, not in them, so that the
// unlocked readers of the counts are no reason to stop checking the heaps.
constexpr int32_t kHandOver = 1 << 18;
struct alignas(64) Account {
    std::atomic<int32_t> pending;   // written under the heap's lock only
    // The highest total its heap's changes made, kept per heap so that
    // raising it is a plain store to a line of the heap's own.
    std::atomic<int64_t> peak;
};
Account g_accounts[kThreadSlots];
alignas(64) std::atomic<int64_t> g_sharedBytes{0};

// Under the heap's lock.
void Count(int32_t heap, int32_t delta) {
    Account& account = g_accounts[heap];
    // In 64 bits: a block near 2 GiB and what is pending would pass 32.
    int64_t pending = int64_t(account.pending.load(std::memory_order_relaxed)) + delta;
    int64_t shared;
    if (pending >= kHandOver || pending <= -kHandOver) {
        shared = g_sharedBytes.fetch_add(pending, std::memory_order_relaxed) + pending;
        pending = 0;
    } else {
        shared = g_sharedBytes.load(std::memory_order_relaxed);
    }
    account.pending.store(int32_t(pending), std::memory_order_relaxed);
    const int64_t total = shared + pending;
    if (total > account.peak.load(std::memory_order_relaxed)) account.peak.store(total, std::memory_order_relaxed);
}

// Empty slabs a heap keeps for reuse (4 MiB): a block allocated and freed
// over and over (a polygon's path while it is assembled) would otherwise map
// and unmap a slab each time, and a host reading file after file on several
// threads would map and unmap most of each file's slabs, every unmap
// stopping the process's other threads for its page tables.
constexpr int32_t kSpareSlabs = 64;
Heap g_heaps[kThreadSlots];

void Unlink(Slab*& list, Slab* slab) {
    if (slab->previous) slab->previous->next = slab->next;
    else list = slab->next;
    if (slab->next) slab->next->previous = slab->previous;
    slab->previous = slab->next = nullptr;
}

void PushFront(Slab*& list, Slab* slab) {
    slab->previous = nullptr;
    slab->next = list;
    if (list) list->previous = slab;
    list = slab;
}

int32_t ClassOf(size_t bytes) {
    if (bytes <= 128) return bytes == 0 ? 0 : int32_t((bytes + 15) / 16) - 1;
    int32_t low = 8, high = kClasses - 1;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (size_t(kClassSizes[middle]) >= bytes) high = middle;
        else low = middle + 1;
    }
    return low;
}

// Under the heap's lock.
Slab* NewSlab(int32_t heap, int32_t sizeClass) {
    Slab* slab = static_cast<Slab*>(MapChunks(kChunk, kChunk));
    if (!slab) return nullptr;
    slab->heap = heap;
    slab->sizeClass = sizeClass;
    slab->blockBytes = kClassSizes[sizeClass];
    slab->blockReciprocal = ReciprocalOf(uint32_t(slab->blockBytes));
    slab->blockCount = int32_t((kChunk - kSlabData) / uintptr_t(slab->blockBytes));
    slab->freeHead = -1;
    g_chunks[ChunkOf(reinterpret_cast<uintptr_t>(slab))].store(uint8_t(heap + 1), std::memory_order_release);
    return slab;
}

void* SlabAllocate(int32_t sizeClass, size_t bytes, size_t* capacity, int32_t accounted) {
    const int32_t index = ThreadSlot();
    Heap& heap = g_heaps[index];
    Slab* slab;
    int32_t block;
    bool zero;
    {
        std::lock_guard<HeapLock> lock(heap.mutex);
        slab = heap.partial[sizeClass];
        if (!slab) {
            slab = NewSlab(index, sizeClass);
            if (!slab) return nullptr;
            PushFront(heap.partial[sizeClass], slab);
        }
        if (slab->freeHead >= 0) {
            block = slab->freeHead;
            memcpy(&slab->freeHead, BlockAt(slab, block), sizeof slab->freeHead);
            zero = false;
        } else {
            block = slab->fresh++;
            zero = true;
        }
        SetLive(slab, block);
        ++heap.live;
        if (slab->spare) {
            slab->spare = 0;
            --heap.spares;
        }
        if (++slab->used == slab->blockCount) {
            Unlink(heap.partial[sizeClass], slab);
            PushFront(heap.full[sizeClass], slab);
            slab->full = 1;
        }
        Count(index, accounted);
    }
    uint8_t* start = BlockAt(slab, block);
    // Reused storage holds what its last block left; fresh storage is zero.
    if (!zero) memset(start, 0, bytes);
    *capacity = size_t(slab->blockBytes);
    return start;
}

// Under the heap's lock: a slab with neither blocks nor tracked objects in
// it goes back to the system, unless the heap keeps it as a spare or has no
// other for its class.
void SettleEmpty(Heap& heap, Slab* slab) {
    if (slab->used != 0 || slab->tracked != 0 || slab->spare) return;
    const int32_t sizeClass = slab->sizeClass;
    if (heap.spares < kSpareSlabs || (heap.partial[sizeClass] == slab && !slab->next)) {
        slab->spare = 1;
        ++heap.spares;
        return;
    }
    Unlink(heap.partial[sizeClass], slab);
    g_chunks[ChunkOf(reinterpret_cast<uintptr_t>(slab))].store(0, std::memory_order_release);
    if (slab->tracks) Unmap(slab->tracks, TrackBytes(slab));
    Unmap(slab, kChunk);
}

// Under the heap's lock, with the block taken: its storage back to the slab,
// and the slab back to the system when nothing else is in it, unless the
// heap keeps it as a spare or has no other for the class.
void SlabRelease(Heap& heap, Slab* slab, int32_t block) {
    memcpy(BlockAt(slab, block), &slab->freeHead, sizeof slab->freeHead);
    slab->freeHead = block;
    --slab->used;
    const int32_t sizeClass = slab->sizeClass;
    if (slab->full) {
        Unlink(heap.full[sizeClass], slab);
        PushFront(heap.partial[sizeClass], slab);
        slab->full = 0;
    }
    SettleEmpty(heap, slab);
}

// --- Large blocks ------------------------------------------------------------

// In front of a large block's storage, at the start of its mapping.
// The mapping is whole chunks; the capacity counts only the pages the block
// asked for, and the pages behind them are never touched, so never resident.
struct Large {
    Large* previous;
    Large* next;
    uint32_t mappedBytes;   // the pages the block asked for
    int32_t state;   // kTaken, kLive or kCached
};
enum { kTaken = 0, kLive = 1, kCached = 2 };
constexpr uintptr_t kLargeData = 16;
static_assert(sizeof(Large) <= kLargeData, "large blocks keep 16-byte alignment");

// A few freed mappings are kept for the heap's next large blocks: a path
// grown arc by arc and freed again, polygon after polygon, would otherwise
// cost a map and an unmap (and their page faults) each time.
constexpr uint32_t kCachedLargest = 1u << 20;
constexpr uint32_t kCachedTotal = 2u << 20;

void MarkChunks(Large* large, uint8_t mark) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(large);
    const uintptr_t chunks = RoundUp(large->mappedBytes, kChunk) >> kChunkBits;
    for (uintptr_t i = 0; i < chunks; ++i)
        g_chunks[ChunkOf(begin + (i << kChunkBits))].store(i == 0 || mark == 0 ? mark : kLargeRest,
                                                           std::memory_order_release);
}

// Under the heap's lock: a cached mapping for bytes, or null. At most a
// quarter larger: MemRealloc moves a block to smaller storage once its size
// falls below half its capacity, and a block it grew half again must not
// land in storage that counts as twice too large.
Large* FromCache(Heap& heap, size_t mapped) {
    for (Large** link = &heap.cached; *link; link = &(*link)->next) {
        Large* large = *link;
        if (large->mappedBytes < mapped || large->mappedBytes > mapped + mapped / 4) continue;
        *link = large->next;
        heap.cachedBytes -= large->mappedBytes;
        return large;
    }
    return nullptr;
}

void* LargeAllocate(size_t bytes, size_t* capacity, int32_t accounted) {
    if (bytes > size_t(INT32_MAX)) return nullptr;
    const size_t mapped = RoundUp(bytes + kLargeData, kPage);
    const int32_t index = ThreadSlot();
    Heap& heap = g_heaps[index];
    Large* large;
    {
        std::lock_guard<HeapLock> lock(heap.mutex);
        large = FromCache(heap, mapped);
    }
    uint8_t* start;
    if (large) {
        start = reinterpret_cast<uint8_t*>(large) + kLargeData;
        memset(start, 0, bytes);
    } else {
        large = static_cast<Large*>(MapChunks(RoundUp(mapped, kChunk), 0));
        if (!large) return nullptr;
        large->mappedBytes = uint32_t(mapped);
        start = reinterpret_cast<uint8_t*>(large) + kLargeData;
    }
    {
        std::lock_guard<HeapLock> lock(heap.mutex);
        large->state = kLive;
        large->previous = nullptr;
        large->next = heap.large;
        if (heap.large) heap.large->previous = large;
        heap.large = large;
        ++heap.live;
        MarkChunks(large, uint8_t(kLargeStart + index));
        Count(index, accounted);
    }
    *capacity = large->mappedBytes - kLargeData;
    return start;
}

// Under the owner's lock: the large block starting at address, or null.
Large* LargeAt(uintptr_t address) {
    if (!IsLargeOwner(g_chunks[ChunkOf(address)].load(std::memory_order_relaxed))) return nullptr;
    if ((address & (kChunk - 1)) != kLargeData) return nullptr;
    return reinterpret_cast<Large*>(address - kLargeData);
}

// Under the owner's lock, with the block taken.
void LargeRelease(Heap& heap, Large* large) {
    if (large->previous) large->previous->next = large->next;
    else heap.large = large->next;
    if (large->next) large->next->previous = large->previous;
    if (large->mappedBytes <= kCachedLargest && heap.cachedBytes + large->mappedBytes <= kCachedTotal) {
        large->state = kCached;
        large->next = heap.cached;
        heap.cached = large;
        heap.cachedBytes += large->mappedBytes;
        return;
    }
    MarkChunks(large, 0);
    Unmap(large, RoundUp(large->mappedBytes, kChunk));
}

// --- What a lookup does with a live block ----------------------------------

enum class Action { kTake, kPut, kRelease, kFree, kVisit };

struct Request {
    Action action;
    size_t capacity;
    int32_t accounted;                                                // kPut, kRelease
    void (*visit)(void* context, void* start);                        // kVisit
    int32_t (*freeing)(void* context, void* start, size_t capacity);  // kFree, before the release
    void* context;
};

// Finds the block starting at start and does what the request says, under
// the lock of whoever owns its chunk. Put and release expect a taken block;
// the others a live one. False when there is no such block.
bool OnSmallOrLarge(void* start, Request& request) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(start);
    std::atomic<uint8_t>& chunk = g_chunks[ChunkOf(address)];
    const bool wantsLive = request.action != Action::kPut && request.action != Action::kRelease;
    for (;;) {
        const uint8_t owner = chunk.load(std::memory_order_acquire);
        if (IsLargeOwner(owner)) {
            Heap& heap = g_heaps[owner - kLargeStart];
            std::lock_guard<HeapLock> lock(heap.mutex);
            if (chunk.load(std::memory_order_relaxed) != owner) continue;
            Large* large = LargeAt(address);
            if (!large || large->state != (wantsLive ? kLive : kTaken)) return false;
            request.capacity = large->mappedBytes - kLargeData;
            const int32_t index = int32_t(owner - kLargeStart);
            switch (request.action) {
            case Action::kTake: large->state = kTaken; --heap.live; break;
            case Action::kPut:
                large->state = kLive;
                ++heap.live;
                Count(index, request.accounted);
                break;
            case Action::kRelease:
                Count(index, request.accounted);
                LargeRelease(heap, large);
                break;
            case Action::kFree:
                --heap.live;
                Count(index, -request.freeing(request.context, start, request.capacity));
                LargeRelease(heap, large);
                break;
            case Action::kVisit: request.visit(request.context, start); break;
            }
            return true;
        }
        if (!IsSlabOwner(owner)) return false;
        Heap& heap = g_heaps[owner - 1];
        std::lock_guard<HeapLock> lock(heap.mutex);
        // The slab may have gone back, and the chunk to another heap, meanwhile.
        if (chunk.load(std::memory_order_relaxed) != owner) continue;
        Slab* slab = reinterpret_cast<Slab*>(address & ~(kChunk - 1));
        const int32_t block = IndexOf(slab, address);
        if (block < 0 || IsLive(slab, block) != wantsLive) return false;
        request.capacity = size_t(slab->blockBytes);
        const int32_t index = int32_t(owner - 1);
        switch (request.action) {
        case Action::kTake: ClearLive(slab, block); --heap.live; break;
        case Action::kPut:
            SetLive(slab, block);
            ++heap.live;
            Count(index, request.accounted);
            break;
        case Action::kRelease:
            Count(index, request.accounted);
            SlabRelease(heap, slab, block);
            break;
        case Action::kFree:
            ClearLive(slab, block);
            --heap.live;
            Count(index, -request.freeing(request.context, start, request.capacity));
            SlabRelease(heap, slab, block);
            break;
        case Action::kVisit: request.visit(request.context, start); break;
        }
        return true;
    }
}

// --- Tracked objects in slabs ------------------------------------------------

// Calls f(heap, slab, block) under the heap's lock when object is the data
// of a block position in one of our slabs; false otherwise.
template <typename F>
bool OnSlabPosition(const void* object, F f) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(object) - kBlockHeaderBytes;
    std::atomic<uint8_t>& chunk = g_chunks[ChunkOf(address)];
    for (;;) {
        const uint8_t owner = chunk.load(std::memory_order_acquire);
        if (!IsSlabOwner(owner)) return false;
        Heap& heap = g_heaps[owner - 1];
        std::lock_guard<HeapLock> lock(heap.mutex);
        if (chunk.load(std::memory_order_relaxed) != owner) continue;
        Slab* slab = reinterpret_cast<Slab*>(address & ~(kChunk - 1));
        const uintptr_t first = reinterpret_cast<uintptr_t>(slab) + kSlabData;
        if (address < first) return false;
        const int32_t block = BlockIndexAt(slab, address - first, slab->blockCount);
        if (block < 0) return false;
        f(heap, slab, block);
        return true;
    }
}

// --- The malloc-backed store ---------------------------------------------------

// In front of each block's storage: the capacity malloc gave.
struct alignas(16) SystemPrefix {
    size_t capacity;
};

struct Empty {};
ShardedTable<Empty> g_systemLive;  // keys: storage starts

void* SystemAllocate(size_t bytes, size_t* capacity) {
    if (bytes > size_t(INT32_MAX)) return nullptr;
    SystemPrefix* prefix = static_cast<SystemPrefix*>(calloc(1, sizeof(SystemPrefix) + bytes));
    if (!prefix) return nullptr;
    prefix->capacity = bytes;
    void* start = prefix + 1;
    if (!g_systemLive.Insert(start, Empty{})) {
        free(prefix);
        return nullptr;
    }
    *capacity = bytes;
    return start;
}

SystemPrefix* PrefixOf(void* start) { return static_cast<SystemPrefix*>(start) - 1; }

// The malloc-backed store counts under the caller's heap lock, which
// guards nothing else there.
void CountOnCaller(int32_t delta) {
    const int32_t index = ThreadSlot();
    std::lock_guard<HeapLock> lock(g_heaps[index].mutex);
    Count(index, delta);
}

// --- Which store --------------------------------------------------------------

// 0 undecided, 1 slabs, 2 malloc. Decided by the first block and kept for
// the process's life, so that every block is one store's.
std::atomic<int32_t> g_mode{0};
const UncheckedSharing g_sharing[] = {
    {&g_mode, sizeof g_mode}, {&g_chunks, sizeof g_chunks}, {&g_heldBytes, sizeof g_heldBytes},
    {&g_accounts, sizeof g_accounts}, {&g_sharedBytes, sizeof g_sharedBytes},
#if !defined(_WIN32)
    {&g_mapHint, sizeof g_mapHint},
#endif
};

int32_t Decide() {
    int32_t mode = 1;
#if defined(ZD_STORE_ON_MALLOC)
    mode = 2;
#else
    const char* forced = getenv("ZD_SYSTEM_HEAP");
    if (forced && *forced && strcmp(forced, "0") != 0) mode = 2;
#if defined(ZD_STORE_SEES_VALGRIND)
    if (RUNNING_ON_VALGRIND) mode = 2;
#endif
#endif
    int32_t expected = 0;
    if (!g_mode.compare_exchange_strong(expected, mode)) mode = expected;
    return mode;
}

bool OnMalloc() {
    int32_t mode = g_mode.load(std::memory_order_relaxed);
    if (mode == 0) mode = Decide();
    return mode == 2;
}

}  // namespace

void* StoreAllocate(size_t bytes, size_t* capacity, int32_t accounted) {
    if (OnMalloc()) {
        void* start = SystemAllocate(bytes, capacity);
        if (start) CountOnCaller(accounted);
        return start;
    }
    if (bytes > size_t(kLargestSmall)) return LargeAllocate(bytes, capacity, accounted);
    return SlabAllocate(ClassOf(bytes), bytes, capacity, accounted);
}

bool StoreTake(void* start, size_t* capacity) {
    if (OnMalloc()) {
        if (!g_systemLive.Remove(start)) return false;
        *capacity = PrefixOf(start)->capacity;
        return true;
    }
    Request request = {Action::kTake, 0, 0, nullptr, nullptr, nullptr};
    if (!OnSmallOrLarge(start, request)) return false;
    *capacity = request.capacity;
    return true;
}

void StorePut(void* start, int32_t accounted) {
    if (OnMalloc()) {
        // Taken a moment ago, so its slot is there to be had.
        g_systemLive.Insert(start, Empty{}, true);
        CountOnCaller(accounted);
        return;
    }
    Request request = {Action::kPut, 0, accounted, nullptr, nullptr, nullptr};
    OnSmallOrLarge(start, request);
}

void StoreRelease(void* start, int32_t accounted) {
    if (OnMalloc()) {
        free(PrefixOf(start));
        CountOnCaller(accounted);
        return;
    }
    Request request = {Action::kRelease, 0, accounted, nullptr, nullptr, nullptr};
    OnSmallOrLarge(start, request);
}

bool StoreFree(void* start, int32_t (*freeing)(void* context, void* start, size_t capacity),
               void* context) {
    if (OnMalloc()) {
        if (!g_systemLive.Remove(start)) return false;
        const int32_t left = freeing(context, start, PrefixOf(start)->capacity);
        free(PrefixOf(start));
        CountOnCaller(-left);
        return true;
    }
    Request request = {Action::kFree, 0, 0, nullptr, freeing, context};
    return OnSmallOrLarge(start, request);
}

int64_t StoreLiveBytes() {
    int64_t total = g_sharedBytes.load(std::memory_order_relaxed);
    for (Account& account : g_accounts) total += account.pending.load(std::memory_order_relaxed);
    return total;
}

int64_t StorePeakBytes() {
    int64_t peak = StoreLiveBytes();
    for (Account& account : g_accounts) {
        const int64_t seen = account.peak.load(std::memory_order_relaxed);
        if (seen > peak) peak = seen;
    }
    return peak;
}

// Every heap's pending bytes handed over first, so that bytes one heap's
// blocks left pending elsewhere do not skew the peaks to come.
void StoreResetPeak() {
    int64_t moved = 0;
    for (int32_t i = 0; i < kThreadSlots; ++i) {
        std::lock_guard<HeapLock> lock(g_heaps[i].mutex);
        moved += g_accounts[i].pending.load(std::memory_order_relaxed);
        g_accounts[i].pending.store(0, std::memory_order_relaxed);
    }
    const int64_t settled = g_sharedBytes.fetch_add(moved, std::memory_order_relaxed) + moved;
    for (Account& account : g_accounts) account.peak.store(settled, std::memory_order_relaxed);
}

bool StoreWithLive(void* start, void (*f)(void* context, void* start), void* context) {
    if (OnMalloc()) {
        return g_systemLive.With(start, [&](PointerTable<Empty>& live) {
            if (!live.Find(start)) return false;
            f(context, start);
            return true;
        });
    }
    Request request = {Action::kVisit, 0, 0, f, nullptr, context};
    return OnSmallOrLarge(start, request);
}

TrackAnswer StoreTrack(const void* object, int32_t kind, int32_t line, const char* file) {
    if (OnMalloc()) return TrackAnswer::kNotMine;
    TrackAnswer answer = TrackAnswer::kNotMine;
    OnSlabPosition(object, [&](Heap& heap, Slab* slab, int32_t block) {
        // Every block of a slab whose blocks are tracked objects is likely one.
        if (!slab->tracks)
            slab->tracks = static_cast<Track*>(
                MapChunks(TrackBytes(slab), RoundUp(sizeof(Track) * size_t(slab->blockCount), kPage)));
        if (!slab->tracks) {
            answer = TrackAnswer::kNoMemory;
            return;
        }
        Track& track = slab->tracks[block];
        if (track.present) {
            answer = TrackAnswer::kRefused;
            return;
        }
        track = Track{1, kind, line, file};
        ++slab->tracked;
        ++heap.tracked;
        answer = TrackAnswer::kDone;
    });
    return answer;
}

TrackAnswer StoreUntrack(const void* object, int32_t* kind) {
    if (OnMalloc()) return TrackAnswer::kNotMine;
    TrackAnswer answer = TrackAnswer::kNotMine;
    OnSlabPosition(object, [&](Heap& heap, Slab* slab, int32_t block) {
        if (!slab->tracks || !slab->tracks[block].present) {
            answer = TrackAnswer::kRefused;
            return;
        }
        *kind = slab->tracks[block].kind;
        slab->tracks[block].present = 0;
        --slab->tracked;
        --heap.tracked;
        answer = TrackAnswer::kDone;
        SettleEmpty(heap, slab);
    });
    return answer;
}

int32_t StoreTrackedCount() {
    if (OnMalloc()) return 0;
    int32_t count = 0;
    for (Heap& heap : g_heaps) {
        std::lock_guard<HeapLock> lock(heap.mutex);
        count += heap.tracked;
    }
    return count;
}

void StoreForEachTracked(void (*visit)(void* context, const void* object, int32_t kind, int32_t line,
                                       const char* file),
                         void* context) {
    if (OnMalloc()) return;
    for (Heap& heap : g_heaps) {
        std::lock_guard<HeapLock> lock(heap.mutex);
        for (int32_t c = 0; c < kClasses; ++c)
            for (Slab* list : {heap.partial[c], heap.full[c]})
                for (Slab* slab = list; slab; slab = slab->next)
                    for (int32_t block = 0; slab->tracked && block < slab->blockCount; ++block) {
                        const Track& track = slab->tracks[block];
                        if (track.present)
                            visit(context, BlockAt(slab, block) + kBlockHeaderBytes, track.kind,
                                  track.line, track.file);
                    }
    }
}

int64_t StoreHeldBytes() { return OnMalloc() ? -1 : g_heldBytes.load(std::memory_order_relaxed); }

int32_t StoreLiveCount() {
    if (OnMalloc()) return g_systemLive.Count();
    int32_t count = 0;
    for (Heap& heap : g_heaps) {
        std::lock_guard<HeapLock> lock(heap.mutex);
        count += heap.live;
    }
    return count;
}

void StoreForEachLive(void (*visit)(void* context, const void* start), void* context) {
    if (OnMalloc()) {
        g_systemLive.ForEachShard([&](PointerTable<Empty>& live) {
            live.ForEach([&](const void* key, const Empty&) { visit(context, key); });
        });
        return;
    }
    for (Heap& heap : g_heaps) {
        std::lock_guard<HeapLock> lock(heap.mutex);
        for (int32_t c = 0; c < kClasses; ++c)
            for (Slab* list : {heap.partial[c], heap.full[c]})
                for (Slab* slab = list; slab; slab = slab->next)
                    for (int32_t block = 0; block < slab->fresh; ++block)
                        if (IsLive(slab, block)) visit(context, BlockAt(slab, block));
        for (Large* large = heap.large; large; large = large->next)
            if (large->state == kLive) visit(context, reinterpret_cast<uint8_t*>(large) + kLargeData);
    }
}

}  // namespace zd
