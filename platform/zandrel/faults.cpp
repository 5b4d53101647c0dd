// Fault injection: fail the nth allocation, the nth file read, or the nth
// call of a named operation, counting from the moment the fault is set.
//
// Calls are counted in the caller's thread slot and summed when asked for.
// An armed fault counts down one shared number instead, so that exactly one
// call, on whichever thread makes it, is the nth; nothing shared is written
// while no fault is armed.
#include "internal.h"

#include <string.h>

#include <mutex>

#include "race_checks.h"
#include "zandrel_ext.h"

namespace zd {

namespace {

// Named operations. Entries are only ever added (under the mutex) and never
// removed, so lookups scan the published prefix without a lock.
constexpr int kMaxOps = 32;
constexpr int kMaxOpName = 32;

// One armed-or-not fault: the countdown reaching 1 fires it, once.
struct Fault {
    std::atomic<int32_t> armed{0};
    std::atomic<int32_t> countdown{0};
    std::atomic<int32_t> result{0};
};

struct OpFault {
    char name[kMaxOpName];
    Fault fault;
};
OpFault g_ops[kMaxOps];
std::atomic<int32_t> g_opCount{0};
std::mutex g_opMutex;

struct alignas(64) CallCounts {
    std::atomic<uint32_t> allocs;
    std::atomic<uint32_t> ops[kMaxOps];
};
CallCounts g_calls[kThreadSlots];

Fault g_allocFault;

// Relaxed read-modify-writes: a slot may be shared once there are more
// threads than slots, but is mostly its thread's own cache line.
void Count(std::atomic<uint32_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

int32_t SumAllocs() {
    uint32_t total = 0;
    for (CallCounts& counts : g_calls) total += counts.allocs.load(std::memory_order_relaxed);
    return static_cast<int32_t>(total);
}

int32_t SumOp(int32_t index) {
    uint32_t total = 0;
    for (CallCounts& counts : g_calls) total += counts.ops[index].load(std::memory_order_relaxed);
    return static_cast<int32_t>(total);
}

void Arm(Fault& fault, int32_t n, int32_t result) {
    fault.armed.store(0, std::memory_order_relaxed);
    if (n <= 0) return;
    fault.result.store(result, std::memory_order_relaxed);
    fault.countdown.store(n, std::memory_order_relaxed);
    fault.armed.store(1, std::memory_order_release);
}

bool Fires(Fault& fault, int32_t* result) {
    if (!fault.armed.load(std::memory_order_acquire)) return false;
    if (fault.countdown.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    fault.armed.store(0, std::memory_order_relaxed);
    if (result) *result = fault.result.load(std::memory_order_relaxed);
    return true;
}

int32_t FindOp(const char* name) {
    int32_t n = g_opCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < n; ++i)
        if (strcmp(g_ops[i].name, name) == 0) return i;
    return -1;
}

int32_t FindOrAddOp(const char* name) {
    if (!name || strlen(name) >= kMaxOpName) return -1;
    int32_t index = FindOp(name);
    if (index >= 0) return index;
    std::lock_guard<std::mutex> lock(g_opMutex);
    index = FindOp(name);
    if (index >= 0) return index;
    int32_t n = g_opCount.load(std::memory_order_relaxed);
    if (n == kMaxOps) return -1;
    strcpy(g_ops[n].name, name);
    g_opCount.store(n + 1, std::memory_order_release);
    return n;
}

// The kernels name their operations with literals, so the name's address
// is a good hint to its entry: one string comparison instead of a scan on
// every call. A hint is index + 1, 0 while unset; a wrong one costs a scan.
constexpr int kNameHints = 64;
std::atomic<int32_t> g_nameHints[kNameHints];

int32_t HintedOp(const char* name) {
    std::atomic<int32_t>& hint =
        g_nameHints[(reinterpret_cast<uintptr_t>(name) >> 3) % kNameHints];
    const int32_t hinted = hint.load(std::memory_order_relaxed) - 1;
    if (hinted >= 0 && hinted < g_opCount.load(std::memory_order_acquire) &&
        strcmp(g_ops[hinted].name, name) == 0)
        return hinted;
    const int32_t index = FindOrAddOp(name);
    if (index >= 0) hint.store(index + 1, std::memory_order_relaxed);
    return index;
}

std::atomic<int32_t> g_readCountdown{0};
std::atomic<int32_t> g_readResult{0};
std::atomic<int32_t> g_readSticky{0};

}  // namespace

std::atomic<int32_t> g_readFaultArmed{0};

namespace {
// The names are published by g_opCount's release store, which the checkers
// cannot see either.
const UncheckedSharing g_sharing[] = {
    {&g_ops, sizeof g_ops},           {&g_opCount, sizeof g_opCount},
    {&g_calls, sizeof g_calls},       {&g_allocFault, sizeof g_allocFault},
    {&g_nameHints, sizeof g_nameHints},
    {&g_readCountdown, sizeof g_readCountdown}, {&g_readResult, sizeof g_readResult},
    {&g_readSticky, sizeof g_readSticky},       {&g_readFaultArmed, sizeof g_readFaultArmed},
};
}  // namespace

bool AllocShouldFail() {
    Count(g_calls[ThreadSlot()].allocs);
    return Fires(g_allocFault, nullptr);
}

bool ReadFaultFires(int32_t* result) {
    // FileRead saw the flag with a relaxed load; this orders what zdFailRead
    // stored before raising it.
    std::atomic_thread_fence(std::memory_order_acquire);
    int32_t left = g_readCountdown.fetch_sub(1, std::memory_order_acq_rel);
    bool sticky = g_readSticky.load(std::memory_order_relaxed) != 0;
    if (left == 1 || (left < 1 && sticky)) {
        if (!sticky) g_readFaultArmed.store(0, std::memory_order_relaxed);
        *result = g_readResult.load(std::memory_order_relaxed);
        return true;
    }
    return false;
}

}  // namespace zd

using namespace zd;

void zdFaultReset(void) {
    Arm(g_allocFault, 0, 0);
    g_readFaultArmed.store(0);
    g_readCountdown.store(0);
    ResetFileReadCalls();
    int32_t n = g_opCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < n; ++i) Arm(g_ops[i].fault, 0, 0);
    for (CallCounts& counts : g_calls) {
        counts.allocs.store(0, std::memory_order_relaxed);
        for (std::atomic<uint32_t>& op : counts.ops) op.store(0, std::memory_order_relaxed);
    }
}

void zdFailAlloc(int32_t n) { Arm(g_allocFault, n, 0); }

int32_t zdAllocCalls(void) { return SumAllocs(); }

void zdFailRead(int32_t n, int32_t result, int32_t sticky) {
    g_readFaultArmed.store(0);
    if (n <= 0) return;
    g_readCountdown.store(n);
    g_readResult.store(result);
    g_readSticky.store(sticky != 0);
    g_readFaultArmed.store(1, std::memory_order_release);
    StopFastReads();
}

int32_t zdReadCalls(void) { return FileReadCalls(); }

void zdFailOp(const char* operation, int32_t n, int32_t result) {
    int32_t index = FindOrAddOp(operation);
    if (index >= 0) Arm(g_ops[index].fault, n, result);
}

int32_t zdOpCalls(const char* operation) {
    int32_t index = operation ? FindOp(operation) : -1;
    return index >= 0 ? SumOp(index) : 0;
}

int32_t zdFaultCheck(const char* operation, int32_t* result) {
    if (!operation) return 0;
    int32_t index = HintedOp(operation);
    if (index < 0) return 0;
    Count(g_calls[ThreadSlot()].ops[index]);
    return Fires(g_ops[index].fault, result) ? 1 : 0;
}
