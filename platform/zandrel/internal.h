// What the kernel's modules share with each other: fault injection as the
// operations consult it, and the counters kept in one module and reset from another.
#ifndef PLATFORM_ZANDREL_INTERNAL_H
#define PLATFORM_ZANDREL_INTERNAL_H

#include <stdint.h>

#include <atomic>

namespace zd {

// Counters that every thread bumps many times a millisecond are kept per
// thread slot, a cache line each, and summed when read: one shared counter
// had every core waiting for the same cache line on every allocation.
constexpr int32_t kThreadSlots = 64;
// The calling thread's slot, the same for the whole life of the thread.
int32_t ThreadSlot();

// Counts one MemAlloc/MemRealloc call; true when it is the one to fail.
bool AllocShouldFail();

// Nonzero while a read fault is pending; FileRead's one-byte path does not
// look at it, the handles' fast reads are stopped instead (StopFastReads).
extern std::atomic<int32_t> g_readFaultArmed;
// Called only while armed: counts the read against the fault and tells
// whether it fails, with the result to answer.
bool ReadFaultFires(int32_t* result);

// The read-call counters live with the file table (one per handle).
int32_t FileReadCalls();
void ResetFileReadCalls();
// Sends every handle's next read the long way, where an armed fault is seen.
void StopFastReads();

// Error counters, back to zero for zdClearErrors.
void ClearMemErrors();
void ClearTrackErrors();

}  // namespace zd

#endif
