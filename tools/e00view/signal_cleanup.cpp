#include "signal_cleanup.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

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
std::atomic<int> g_starting{0};

// Once no start is under way, every worker there will be is registered.
void WaitForStarts() {
    g_stopping.store(1);
    while (g_starting.load() > 0) {
#if defined(_WIN32)
        Sleep(1);
#else
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
#endif
    }
}

void RemoveRegistered() {
    for (TemporarySlot& slot : g_temporaries) {
        if (slot.state.load() != kHeld) continue;
#if defined(_WIN32)
        wchar_t wide[kPathBytes];
        if (MultiByteToWideChar(CP_UTF8, 0, slot.path, -1, wide, static_cast<int>(kPathBytes)) > 0)
            DeleteFileW(wide);
#else
        unlink(slot.path);
#endif
    }
}

#if defined(_WIN32)
void StopWorkers(int) {
    for (WorkerSlot& slot : g_workers) {
        intptr_t process = slot.process.load();
        if (process == 0) continue;
        HANDLE handle = reinterpret_cast<HANDLE>(process);
        // The console sends Ctrl-C to the workers too; give them a moment to
        // remove their own files before they are stopped.
        if (WaitForSingleObject(handle, 2000) != WAIT_OBJECT_0) TerminateProcess(handle, 3);
    }
}

void OnSignal(int sig) {
    WaitForStarts();
    StopWorkers(sig);
    RemoveRegistered();
    std::_Exit(128 + sig);
}
#else
void StopWorkers(int sig) {
    for (WorkerSlot& slot : g_workers) {
        intptr_t process = slot.process.load();
        if (process > 0) kill(static_cast<pid_t>(process), sig);
    }
    // Each worker removes its own files; the run ends when they have.
    for (WorkerSlot& slot : g_workers) {
        intptr_t process = slot.process.load();
        if (process <= 0) continue;
        int status = 0;
        while (waitpid(static_cast<pid_t>(process), &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void OnSignal(int sig) {
    WaitForStarts();
    StopWorkers(sig);
    RemoveRegistered();
    // Die of the signal, so that whoever waits for us sees what happened.
    signal(sig, SIG_DFL);
    raise(sig);
}
#endif

}  // namespace

void InstallSignalCleanup() {
#if defined(_WIN32)
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGBREAK, OnSignal);
#else
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    // While one of them is handled the others wait, so that the cleanup
    // runs to its end.
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous;
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
#endif
}

int RegisterTemporary(const std::string& path) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kTemporarySlots; ++i) {
        int expected = kFree;
        if (!g_temporaries[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(g_temporaries[i].path, path.c_str(), path.size() + 1);
        g_temporaries[i].state.store(kHeld);
        return i;
    }
    return -1;
}

void UnregisterTemporary(int slot) {
    if (slot >= 0 && slot < kTemporarySlots) g_temporaries[slot].state.store(kFree);
}

bool BeginStartingWorker() {
    g_starting.fetch_add(1);
    if (g_stopping.load() == 0) return true;
    g_starting.fetch_sub(1);
    return false;
}

void EndStartingWorker() { g_starting.fetch_sub(1); }

#if defined(_WIN32)
SignalsHeld::SignalsHeld() {}
SignalsHeld::~SignalsHeld() {}
#else
SignalsHeld::SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
#endif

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

}  // namespace e00view
