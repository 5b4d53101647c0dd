// Memory blocks with source tags and accounting. Every block carries a small
// header (its size and the caller's tag); the set of live blocks decides
// what MemFree and MemRealloc accept, so a stray or twice-freed pointer is
// counted as an error without ever being read.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "internal.h"
#include "pointer_table.h"
#include "zandrel_ext.h"

namespace {

constexpr uint32_t kLiveMagic = 0x4B4C425Au;
constexpr uint32_t kDeadMagic = 0x44454144u;

// 32 bytes, so the caller's block keeps malloc's alignment.
struct BlockHeader {
    uint32_t magic;
    int32_t size;
    int32_t line;
    const char* file;
    uint32_t reserved[4];
};
static_assert(sizeof(BlockHeader) == 32, "block header keeps 16-byte alignment");

constexpr int64_t kMaxBlock = INT32_MAX - static_cast<int64_t>(sizeof(BlockHeader));

struct Empty {};

std::mutex g_mutex;
zd::PointerTable<Empty> g_live;  // keys: headers of live blocks
int64_t g_liveBytes = 0;
int64_t g_peakBytes = 0;
std::atomic<int32_t> g_errors{0};

// Address arithmetic, not pointer arithmetic: the block may be anything a
// caller passed, and only the live set says whether a header is there.
BlockHeader* HeaderOf(void* block) {
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<uintptr_t>(block) - sizeof(BlockHeader));
}
void* BlockOf(BlockHeader* header) { return reinterpret_cast<char*>(header) + sizeof(BlockHeader); }

void AddBytesLocked(int64_t delta) {
    g_liveBytes += delta;
    if (g_liveBytes > g_peakBytes) g_peakBytes = g_liveBytes;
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
    header->line = line;
    header->file = file;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_live.Insert(header, Empty{})) {
            AddBytesLocked(size);
            return BlockOf(header);
        }
    }
    free(header);
    return nullptr;
}

void* E00_STDCALL MemRealloc(void* block, int32_t newSize, int32_t line, const char* file) {
    if (!block) return MemAlloc(1, newSize, line, file);
    if (zd::AllocShouldFail()) return nullptr;
    if (newSize < 0 || newSize > kMaxBlock) return nullptr;
    BlockHeader* header = HeaderOf(block);
    // Resized under the lock: the block leaves and re-enters the live set in
    // one step, and the set has room for it since it just gave one back.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_live.Remove(header)) {
        g_errors.fetch_add(1);
        return nullptr;
    }
    int32_t oldSize = header->size;
    BlockHeader* moved = static_cast<BlockHeader*>(
        realloc(header, sizeof(BlockHeader) + static_cast<size_t>(newSize)));
    if (!moved) {
        g_live.Insert(header, Empty{});
        return nullptr;
    }
    g_live.Insert(moved, Empty{});
    if (newSize > oldSize) memset(reinterpret_cast<char*>(BlockOf(moved)) + oldSize, 0, newSize - oldSize);
    moved->size = newSize;
    moved->line = line;
    moved->file = file;
    AddBytesLocked(static_cast<int64_t>(newSize) - oldSize);
    return BlockOf(moved);
}

int32_t E00_STDCALL MemFree(void* block, int32_t line, const char* file) {
    if (!block) return RESULT_OK;
    BlockHeader* header = HeaderOf(block);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_live.Remove(header)) {
            g_errors.fetch_add(1);
            return RESULT_BAD_ARGUMENT;
        }
        AddBytesLocked(-static_cast<int64_t>(header->size));
    }
    // A damaged magic means something wrote in front of the block.
    if (header->magic != kLiveMagic) g_errors.fetch_add(1);
    header->magic = kDeadMagic;
    free(header);
    return RESULT_OK;
}

int32_t E00_STDCALL MemFill(void* block, int32_t value, int32_t byteCount) {
    if (byteCount < 0) return RESULT_BAD_ARGUMENT;
    if (byteCount == 0) return RESULT_OK;
    if (!block) return RESULT_NULL_ARGUMENT;
    // Any pointer may be filled (records on the caller's stack, too); a block
    // of ours is at least checked against its size.
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        BlockHeader* header = HeaderOf(block);
        if (g_live.Find(header) && byteCount > header->size) return RESULT_BAD_ARGUMENT;
    }
    memset(block, value, static_cast<size_t>(byteCount));
    return RESULT_OK;
}

int32_t zdLiveBlocks(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_live.Count();
}

int64_t zdLiveBytes(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_liveBytes;
}

int64_t zdPeakBytes(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_peakBytes;
}

void zdResetPeak(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_peakBytes = g_liveBytes;
}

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
    // Copied out first, so the visitor may allocate and free.
    Entry* entries = nullptr;
    int32_t n = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        int32_t count = g_live.Count();
        if (count == 0) return;
        entries = static_cast<Entry*>(malloc(sizeof(Entry) * static_cast<size_t>(count)));
        if (!entries) return;
        g_live.ForEach([&](const void* key, const Empty&) {
            BlockHeader* header = static_cast<BlockHeader*>(const_cast<void*>(key));
            entries[n++] = Entry{BlockOf(header), header->size, header->line, header->file};
        });
    }
    for (int32_t i = 0; i < n; ++i)
        visitor(context, entries[i].block, entries[i].size, entries[i].line, entries[i].file);
    free(entries);
}
