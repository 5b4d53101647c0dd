// Where the memory blocks' storage comes from, and the set of live blocks.
//
// Small blocks come from size-class slabs of 64 KiB, each owned by one
// thread slot's heap; a block's liveness is a bit in its slab, and a map of
// the address space by 64 KiB chunk tells whether a pointer is in one of
// our slabs before anything there is read. Large blocks are mapped from the
// system one by one and unmapped when freed; a slab left empty goes back
// too. Under AddressSanitizer, memcheck and valgrind's thread checkers (or
// with ZD_SYSTEM_HEAP set in the environment) the storage is malloc's
// instead, block by block, so that the tools see every block; a table of
// addresses is the live set then.
//
// The store knows nothing of what a block holds: memory.cpp puts its header
// at the start of the storage. Storage starts are 16-byte aligned.
#ifndef PLATFORM_ZANDREL_BLOCK_STORE_H
#define PLATFORM_ZANDREL_BLOCK_STORE_H

#include <stddef.h>
#include <stdint.h>

namespace zd {

// What memory.cpp puts in front of each block's data.
constexpr uintptr_t kBlockHeaderBytes = 16;

// The store also keeps the count of the bytes the blocks hold as their
// callers reckon them (accounted below): each change is added under the
// lock its block's heap is taken with anyway, where a counter of its own
// cost a locked instruction more on every allocation and every free.

// Zero-filled storage of at least bytes, live at once; null when the system
// has none. *capacity: the bytes usable from the start.
void* StoreAllocate(size_t bytes, size_t* capacity, int32_t accounted);

// Takes a live block out of the live set (so that it is the caller's alone)
// and tells its capacity; false when start is no live block's start. Nothing
// at start is read unless it is one.
bool StoreTake(void* start, size_t* capacity);
// Puts a block taken a moment ago back into the live set.
void StorePut(void* start, int32_t accounted);
// Gives a taken block's storage back.
void StoreRelease(void* start, int32_t accounted);
// Take and release in one, with freeing(context, start, capacity) called in
// between (under the store's lock), answering the bytes the block leaves
// the count: false when start is no live block's start.
bool StoreFree(void* start, int32_t (*freeing)(void* context, void* start, size_t capacity),
               void* context);

// The accounted bytes of every live block; the highest that total reached
// since StoreResetPeak (exact while one thread allocates and frees; else
// short by at most a quarter MiB per other heap).
int64_t StoreLiveBytes();
int64_t StorePeakBytes();
void StoreResetPeak();

// Whether start is a live block's start; when it is, f(context, start)
// runs under the store's lock, so that no other thread frees it meanwhile.
bool StoreWithLive(void* start, void (*f)(void* context, void* start), void* context);

int32_t StoreLiveCount();
// Bytes held from the system; -1 for the malloc-backed store.
int64_t StoreHeldBytes();

// Calls visit(context, start) for every live block, under the store's locks:
// visit must neither allocate nor free.
void StoreForEachLive(void (*visit)(void* context, const void* start), void* context);

// Object tracking for objects that are blocks' data (the filter tracks
// the objects it allocates): the store keeps their records beside the
// blocks, without a table slot each, and answers kNotMine for any other
// address, which the caller registers elsewhere. The store decides by
// address alone, so that every object has one home.
enum class TrackAnswer { kDone, kRefused, kNoMemory, kNotMine };
// kRefused: registered already.
TrackAnswer StoreTrack(const void* object, int32_t kind, int32_t line, const char* file);
// kRefused: not registered. *kind: what it was registered under.
TrackAnswer StoreUntrack(const void* object, int32_t* kind);
int32_t StoreTrackedCount();
void StoreForEachTracked(void (*visit)(void* context, const void* object, int32_t kind, int32_t line,
                                       const char* file),
                         void* context);

}  // namespace zd

#endif
