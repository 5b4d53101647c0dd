#include "batch/batch.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "batch/progress_line.h"
#include "batch/worker.h"
#include "files/os.h"
#include "files/output_file.h"

namespace e00view {

namespace {

const size_t kNone = static_cast<size_t>(-1);

// Jobs run side by side; a job that must run alone waits for the running
// ones to end and keeps new ones from starting meanwhile.
class Gate {
public:
    void Enter() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !alone_ && waitingAlone_ == 0; });
        ++running_;
    }
    void Leave() {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        changed_.notify_all();
    }
    void EnterAlone() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waitingAlone_;
        changed_.wait(lock, [this] { return !alone_ && running_ == 0; });
        --waitingAlone_;
        alone_ = true;
    }
    void LeaveAlone() {
        std::lock_guard<std::mutex> lock(mutex_);
        alone_ = false;
        changed_.notify_all();
    }

    // Enter and Leave, or EnterAlone and LeaveAlone, for one scope.
    class Held {
    public:
        Held(Gate& gate, bool alone) : gate_(gate), alone_(alone) {
            if (alone_) gate_.EnterAlone();
            else gate_.Enter();
        }
        ~Held() { Release(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        void Release() {
            if (released_) return;
            released_ = true;
            if (alone_) gate_.LeaveAlone();
            else gate_.Leave();
        }

    private:
        Gate& gate_;
        const bool alone_;
        bool released_ = false;
    };

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    int waitingAlone_ = 0;
    bool alone_ = false;
};

// The threads of the batch, joined however the batch's own thread leaves:
// a joinable thread destroyed would end the process.
class JoinedThreads {
public:
    explicit JoinedThreads(size_t count) { threads_.reserve(count); }
    ~JoinedThreads() {
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
    }
    JoinedThreads(const JoinedThreads&) = delete;
    JoinedThreads& operator=(const JoinedThreads&) = delete;
    // False when no thread could be had, for want of memory or of threads.
    template <typename Body>
    bool Start(Body body) {
        try {
            threads_.emplace_back(body);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    std::vector<std::thread> threads_;
};

// False when standard output would not take the text; that is said once.
bool Print(const std::string& name, const JobOutput& output, bool* stdoutFailed) {
    if (!output.err.empty()) {
        std::fputs(output.err.c_str(), stderr);
    } else if (output.failed) {
        // A job that threw had no room to say why.
        std::fputs(SaidLine(name + (output.outOfMemory ? ": out of memory" : ": internal error")).c_str(), stderr);
    }
    std::fflush(stderr);
    int why = 0;
    if (output.out.empty() || *stdoutFailed || WriteStandardOutput(output.out, &why)) return !*stdoutFailed;
    *stdoutFailed = true;
    std::fputs(SaidLine(WriteFailure(kStandardOutputName, why)).c_str(), stderr);
    std::fflush(stderr);
    return false;
}

}  // namespace

int DefaultWorkers() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

bool RunBatch(const std::vector<std::string>& names, const std::vector<long long>& weights, int workers,
              const BatchJob& inProcess) {
    const size_t count = names.size();
    if (count == 0) return true;
    if (workers < 1) workers = 1;
    if (static_cast<size_t>(workers) > count) workers = static_cast<int>(count);
    // The order the files are taken in; one worker keeps input order.
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    if (workers > 1 && weights.size() == count) {
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return weights[a] > weights[b]; });
    }

    struct Result {
        bool done = false;
        JobOutput output;
    };
    std::vector<Result> results(count);
    std::mutex mutex;  // guards everything from here to changed
    size_t finished = 0;
    size_t next = 0;                  // in order
    std::vector<size_t> handedBack;   // files whose worker could not be started
    // Room for every file, so that handing one back never allocates.
    handedBack.reserve(count);
    int serving = 0;                  // threads taking files for workers
    std::condition_variable changed;

    // Called with the lock held.
    auto takeLocked = [&](size_t* index) {
        if (!handedBack.empty()) {
            *index = handedBack.back();
            handedBack.pop_back();
            return true;
        }
        if (next == count) return false;
        *index = order[next++];
        return true;
    };
    auto take = [&](size_t* index) {
        std::lock_guard<std::mutex> lock(mutex);
        return takeLocked(index);
    };
    auto storeLocked = [&](size_t index, JobOutput output) {
        results[index].output = std::move(output);
        results[index].done = true;
        ++finished;
        changed.notify_all();
    };
    auto store = [&](size_t index, JobOutput output) {
        std::lock_guard<std::mutex> lock(mutex);
        storeLocked(index, std::move(output));
    };

    WorkerGroup group;
    std::mutex starting;
    Gate gate;
    // A file that failed for memory, again in a fresh worker while no other
    // file is worked on: the machine may not have room for several large
    // files at once, nor a process that has worked on others for a large
    // one. When no worker can be started, the first failure stands.
    auto again = [&](size_t index, JobOutput first) {
        Gate::Held alone(gate, true);
        try {
            Worker fresh(group, &starting);
            std::string why;
            if (fresh.Start(&why)) {
                bool grown = false;
                JobOutput second = fresh.Run(index, names[index], &grown);
                fresh.Retire(names[index], &second);
                return second;
            }
        } catch (const std::exception&) {
            // No room even to try again: the first failure stands.
        }
        return first;
    };

    // Each thread keeps one worker busy, handing it file after file, and
    // replaces it after a file that failed, and before a large file once it
    // has grown. A worker that cannot be started leaves its file to the other
    // threads' workers, or to this thread when no other is left; the thread
    // then ends, and counts no more against a limit on processes. Memory
    // that runs out here, the batch's own and not a file's, hands back the
    // file at hand and the one taken after it and ends the thread the same
    // way: the last of them are done in this process, where a failure for
    // memory is the file's.
    auto serve = [&] {
        size_t index = kNone, held = kNone;
        try {
            Worker worker(group, &starting);
            for (;;) {
                if (held != kNone) {
                    index = held;
                    held = kNone;
                } else if (!take(&index)) {
                    index = kNone;
                    break;
                }
                Gate::Held running(gate, false);
                std::string why;
                if (!worker.running() && !worker.Start(&why)) {
                    running.Release();
                    std::lock_guard<std::mutex> lock(mutex);
                    handedBack.push_back(index);
                    index = kNone;
                    break;
                }
                bool grown = false;
                JobOutput output = worker.Run(index, names[index], &grown);
                // A worker with nothing more to do ends before its last
                // result is told, since how it ends is part of that result.
                bool keep = worker.running() && !output.failed && take(&held);
                if (keep && grown && weights.size() == count && weights[held] >= kLargeFileBytes) keep = false;
                if (!keep) worker.Retire(names[index], &output);
                running.Release();
                if (output.outOfMemory) output = again(index, std::move(output));
                store(index, std::move(output));
                index = kNone;
            }
        } catch (const std::exception&) {
            std::lock_guard<std::mutex> lock(mutex);
            if (index != kNone) handedBack.push_back(index);
            if (held != kNone) handedBack.push_back(held);
        }
        std::lock_guard<std::mutex> lock(mutex);
        --serving;
        changed.notify_all();
    };

    ProgressLine progress(count > 1 && StderrIsTerminal(), count);
    bool allOk = true;
    bool stdoutFailed = false;
    size_t printed = 0;
    // Prints every result whose turn has come; called with the lock held.
    auto printReady = [&](std::unique_lock<std::mutex>& lock) {
        while (printed < count && results[printed].done) {
            JobOutput output = std::move(results[printed].output);
            size_t index = printed++;
            size_t shown = finished;
            lock.unlock();
            allOk = allOk && !output.failed;
            progress.Clear();
            bool told = false;
            try {
                told = Print(names[index], output, &stdoutFailed);
            } catch (const std::exception&) {
                SayOutOfMemory(names[index]);
            }
            if (!told) allOk = false;
            progress.Draw(shown);
            lock.lock();
        }
    };

    JoinedThreads threads(workers > 1 ? static_cast<size_t>(workers) : 0);
    if (workers > 1) {
        for (int w = 0; w < workers; ++w) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!threads.Start(serve)) break;  // fewer threads than asked for; the ones there do the work
            ++serving;
        }
    }
    progress.Draw(0);
    std::unique_lock<std::mutex> lock(mutex);
    size_t drawn = 0;
    // What this process held before its first file: one that fails for
    // memory after others have grown it may fit in a fresh worker.
    const unsigned long long start = AddressSpaceInUse();
    while (printed < count) {
        size_t index = 0;
        // One worker, or no thread left to start one: this thread does the
        // work, in this process.
        if (serving == 0 && takeLocked(&index)) {
            lock.unlock();
            const unsigned long long before = AddressSpaceInUse();
            JobOutput output = RunGuarded(inProcess, index);
            if (output.outOfMemory && Grown(start, before)) output = again(index, std::move(output));
            lock.lock();
            storeLocked(index, std::move(output));
            printReady(lock);
            drawn = finished;
            continue;
        }
        changed.wait(lock, [&] {
            return results[printed].done || finished != drawn || (serving == 0 && (next < count || !handedBack.empty()));
        });
        if (finished != drawn && !results[printed].done) {
            drawn = finished;
            lock.unlock();
            progress.Draw(drawn);
            lock.lock();
            continue;
        }
        printReady(lock);
        drawn = finished;
    }
    lock.unlock();
    progress.Clear();
    return allOk;
}

}  // namespace e00view
