#include "files/signal_cleanup.h"

#include <atomic>
#include <cstring>

#include "files/os.h"

namespace e00view {

namespace {

// A run holds an output and a decompressed copy per job it works on; with
// jobs in worker processes that is two or three here.
const int kTemporarySlots = 64;
// One per worker of the largest -j.
const int kWorkerSlots = 256;
const size_t kPathBytes = 4096;

enum SlotState { kFree = 0, kFilling = 1, kHeld = 2 };

struct TemporarySlot {
    std::atomic<int> state;
    char path[kPathBytes];
};

struct WorkerSlot {
    std::atomic<intptr_t> process;   // 0 when free
};

// The one place where e00view keeps state outside a call: a signal handler
// cannot be handed anything.
TemporarySlot g_temporaries[kTemporarySlots];
WorkerSlot g_workers[kWorkerSlots];
std::atomic<int> g_stopping{0};
// The batch a worker works for, 0 in a run of its own: every output's commit
// asks, far below anything a job could hand it down through.
std::atomic<unsigned long> g_batch{0};
std::atomic<int> g_starting{0};
std::atomic<void (*)(bool, const char*)> g_tell{nullptr};

// Once no start is under way, every worker there will be is registered.
void WaitForStarts() {
    g_stopping.store(1);
    while (g_starting.load() > 0) PauseBriefly();
}

void RemoveRegistered() {
    for (TemporarySlot& slot : g_temporaries)
        if (slot.state.load() == kHeld) RemoveFileNow(slot.path, kPathBytes);
}

// Each worker removes its own files; the run ends when they have.
void StopWorkers(int sig) {
    for (WorkerSlot& slot : g_workers) SignalChild(slot.process.load(), sig);
    for (WorkerSlot& slot : g_workers) AwaitChild(slot.process.load());
}

void OnSignal(int sig) {
    WaitForStarts();
    StopWorkers(sig);
    RemoveRegistered();
    DieOfSignal(sig);
}

}  // namespace

void InstallSignalCleanup() { InstallInterruptHandler(OnSignal); }

int RegisterTemporary(const std::string& path) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kTemporarySlots; ++i) {
        int expected = kFree;
        if (!g_temporaries[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(g_temporaries[i].path, path.c_str(), path.size() + 1);
        g_temporaries[i].state.store(kHeld);
        if (void (*tell)(bool, const char*) = g_tell.load()) tell(true, g_temporaries[i].path);
        return i;
    }
    return -1;
}

void UnregisterTemporary(int slot) {
    if (slot < 0 || slot >= kTemporarySlots) return;
    if (void (*tell)(bool, const char*) = g_tell.load()) tell(false, g_temporaries[slot].path);
    g_temporaries[slot].state.store(kFree);
}

void TellTemporaries(void (*tell)(bool made, const char* path)) { g_tell.store(tell); }

bool BeginStartingWorker() {
    g_starting.fetch_add(1);
    if (g_stopping.load() == 0) return true;
    g_starting.fetch_sub(1);
    return false;
}

void EndStartingWorker() { g_starting.fetch_sub(1); }

int RegisterWorker(intptr_t process) {
    for (int i = 0; i < kWorkerSlots; ++i) {
        intptr_t expected = 0;
        if (g_workers[i].process.compare_exchange_strong(expected, process)) return i;
    }
    return -1;
}

void UnregisterWorker(int slot) {
    if (slot >= 0 && slot < kWorkerSlots) g_workers[slot].process.store(0);
}

void WorkForBatch(unsigned long batch) { g_batch.store(batch); }

bool BatchGone() {
    const unsigned long batch = g_batch.load();
    return batch != 0 && !BatchAlive(batch);
}

}  // namespace e00view
