// Fault injection: fail the nth allocation, the nth file read, or the nth
// call of a named operation, counting from the moment the fault is set.
#include "internal.h"

#include <string.h>

#include <mutex>

#include "zandrel_ext.h"

namespace zd {

namespace {

std::atomic<int32_t> g_allocCalls{0};
std::atomic<int32_t> g_allocFailAt{0};  // 0: off; else the call number that fails

std::atomic<int32_t> g_readCountdown{0};
std::atomic<int32_t> g_readResult{0};
std::atomic<int32_t> g_readSticky{0};

// Named operations. Entries are only ever added (under the mutex) and never
// removed, so lookups scan the published prefix without a lock.
constexpr int kMaxOps = 32;
constexpr int kMaxOpName = 32;
struct OpFault {
    char name[kMaxOpName];
    std::atomic<int32_t> calls;
    std::atomic<int32_t> failAt;
    std::atomic<int32_t> result;
};
OpFault g_ops[kMaxOps];
std::atomic<int32_t> g_opCount{0};
std::mutex g_opMutex;

OpFault* FindOp(const char* name) {
    int32_t n = g_opCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < n; ++i)
        if (strcmp(g_ops[i].name, name) == 0) return &g_ops[i];
    return nullptr;
}

OpFault* FindOrAddOp(const char* name) {
    if (!name || strlen(name) >= kMaxOpName) return nullptr;
    if (OpFault* op = FindOp(name)) return op;
    std::lock_guard<std::mutex> lock(g_opMutex);
    if (OpFault* op = FindOp(name)) return op;
    int32_t n = g_opCount.load(std::memory_order_relaxed);
    if (n == kMaxOps) return nullptr;
    strcpy(g_ops[n].name, name);
    g_ops[n].calls.store(0, std::memory_order_relaxed);
    g_ops[n].failAt.store(0, std::memory_order_relaxed);
    g_opCount.store(n + 1, std::memory_order_release);
    return &g_ops[n];
}

}  // namespace

std::atomic<int32_t> g_readFaultArmed{0};

bool AllocShouldFail() {
    int32_t call = g_allocCalls.fetch_add(1, std::memory_order_relaxed) + 1;
    int32_t failAt = g_allocFailAt.load(std::memory_order_relaxed);
    return failAt != 0 && call == failAt;
}

bool ReadFaultFires(int32_t* result) {
    int32_t left = g_readCountdown.fetch_sub(1, std::memory_order_relaxed);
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
    g_allocFailAt.store(0);
    g_allocCalls.store(0);
    g_readFaultArmed.store(0);
    g_readCountdown.store(0);
    ResetFileReadCalls();
    int32_t n = g_opCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < n; ++i) {
        g_ops[i].failAt.store(0);
        g_ops[i].calls.store(0);
    }
}

void zdFailAlloc(int32_t n) {
    g_allocFailAt.store(n > 0 ? g_allocCalls.load() + n : 0);
}

int32_t zdAllocCalls(void) { return g_allocCalls.load(); }

void zdFailRead(int32_t n, int32_t result, int32_t sticky) {
    g_readFaultArmed.store(0);
    if (n <= 0) return;
    g_readCountdown.store(n);
    g_readResult.store(result);
    g_readSticky.store(sticky != 0);
    g_readFaultArmed.store(1);
}

int32_t zdReadCalls(void) { return FileReadCalls(); }

void zdFailOp(const char* operation, int32_t n, int32_t result) {
    OpFault* op = FindOrAddOp(operation);
    if (!op) return;
    op->result.store(result);
    op->failAt.store(n > 0 ? op->calls.load() + n : 0);
}

int32_t zdOpCalls(const char* operation) {
    OpFault* op = operation ? FindOp(operation) : nullptr;
    return op ? op->calls.load() : 0;
}

int32_t zdFaultCheck(const char* operation, int32_t* result) {
    OpFault* op = FindOrAddOp(operation);
    if (!op) return 0;
    int32_t call = op->calls.fetch_add(1) + 1;
    int32_t failAt = op->failAt.load();
    if (failAt == 0 || call != failAt) return 0;
    if (result) *result = op->result.load();
    return 1;
}
