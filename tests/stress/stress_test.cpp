// Many threads calling the filter at once, each with its own anchor, handle
// and bitmaps: every call must give what the same call gives on one thread,
// and the kernels' accounting must come out even. Longer runs:
//   E00_STRESS_ROUNDS=N  rounds per thread (default 3; 1 on Windows)
//   E00_STRESS_THREADS=N threads (default: the machine's cores, at least 4;
//                        4 on Windows)
//   E00_STRESS_MAX_BYTES=N leaves out inputs larger than N bytes (for the
//                        valgrind thread checkers, which run 100 times slower)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "harness.h"
#include "platform/orvessa/orvessa_ext.h"
#include "platform/zandrel/zandrel_ext.h"
#include "support/test_support.h"

namespace stress {
namespace {

constexpr int32_t kSide = 256;
// Painting, conversion with a palette of the image's own colours, packing
// below a byte, and widening: each depth takes another path after painting.
constexpr int32_t kDepths[] = {24, 8, 1, 32};

// The Windows build's suite runs under Wine, where every allocation takes
// the one process heap's lock through the Wine server: there more threads
// only queue, so its default run is a short one.
#if defined(_WIN32)
constexpr int32_t kDefaultRounds = 1;
#else
constexpr int32_t kDefaultRounds = 3;
#endif

int32_t ThreadCount() {
#if defined(_WIN32)
    const int32_t fallback = 4;
#else
    const int32_t fallback = std::max(4, static_cast<int32_t>(std::thread::hardware_concurrency()));
#endif
    return EnvCount("E00_STRESS_THREADS", fallback);
}

int64_t FileBytes(const std::string& path) {
    return static_cast<int64_t>(testsupport::ReadFile(path).size());
}

// The fixtures and a generated grid always; the shared corpus's real
// coverages when present.
std::vector<Job> Jobs(const std::string& grid) {
    std::vector<std::string> paths = {
        grid,
        testsupport::FixturePath("e00view_arcs.e00"),
        testsupport::FixturePath("e00view_polygons.e00"),
        testsupport::FixturePath("fixed_width_lines.e00"),
    };
    bool corpus = false;
    for (const char* name : {"test.e00", "states.e00", "states-dp.e00", "counties.e00"}) {
        std::string path = testsupport::CorpusPath(name);
        if (!path.empty()) {
            paths.push_back(path);
            corpus = true;
        }
    }
    if (!corpus) std::printf("note: shared corpus not present; the fixtures only\n");
    int32_t maxBytes = EnvCount("E00_STRESS_MAX_BYTES", 0);
    std::vector<Job> jobs;
    for (const std::string& path : paths) {
        if (maxBytes > 0 && FileBytes(path) > maxBytes) continue;
        for (int32_t depth : kDepths) jobs.push_back(Job{path, depth});
    }
    return jobs;
}

std::vector<Outcome> Reference(const std::vector<Job>& jobs) {
    std::vector<Outcome> outcomes;
    for (const Job& job : jobs) outcomes.push_back(RunJob(Filter(), job, kSide));
    return outcomes;
}

// What one worker saw: its jobs that differed from the single-threaded run.
struct WorkerLog {
    int32_t runs = 0;
    int32_t different = 0;
    std::vector<std::string> differences;  // the first few, described
};

// Runs every job in an order of its own each round.
void Work(int32_t worker, int32_t rounds, const std::vector<Job>& jobs,
          const std::vector<Outcome>& reference, WorkerLog* log) {
    std::vector<size_t> order(jobs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::mt19937 random(static_cast<uint32_t>(worker) * 7919u + 1u);
    for (int32_t round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (size_t i : order) {
            Outcome outcome = RunJob(Filter(), jobs[i], kSide);
            ++log->runs;
            if (outcome == reference[i]) continue;
            if (++log->different <= 8) {
                std::ostringstream text;
                text << "thread " << worker << ", " << jobs[i].path << " at "
                     << jobs[i].bitsPerPixel << " bits: " << Describe(outcome) << "; alone: "
                     << Describe(reference[i]);
                log->differences.push_back(text.str());
            }
        }
    }
}

// A host's monitor asks the kernels for their figures while others work.
struct Monitor {
    std::atomic<bool> stop{false};
    int64_t polls = 0;
    bool negative = false;

    void Run() {
        while (!stop.load()) {
            int64_t figures[] = {zdLiveBlocks(),  zdLiveBytes(),    zdPeakBytes(),
                                 zdLiveObjects(), zdOpenFiles(),    zdLiveBitmaps(),
                                 zdLiveSurfaces(), ovLiveDrawings(), zdAllocCalls()};
            for (int64_t figure : figures) negative = negative || figure < 0;
            ++polls;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

class StressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Filter().error.empty()) << Filter().error;
        grid_.reset(new testsupport::TempFile(GridCoverage(40)));
        jobs_ = Jobs(grid_->path());
        reference_ = Reference(jobs_);
        for (size_t i = 0; i < jobs_.size(); ++i) {
            ASSERT_EQ(RESULT_OK, reference_[i].infoResult) << jobs_[i].path;
            ASSERT_EQ(RESULT_OK, reference_[i].slotLoadResult) << jobs_[i].path;
            ASSERT_EQ(RESULT_OK, reference_[i].fileLoadResult) << jobs_[i].path;
        }
    }

    // Starts the workers, lets during() run on this thread, joins them all.
    template <typename During>
    std::vector<WorkerLog> RunWorkers(int32_t threads, int32_t rounds, During during) {
        std::vector<WorkerLog> logs(static_cast<size_t>(threads));
        std::vector<std::thread> workers;
        std::atomic<int32_t> running{threads};
        for (int32_t t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                Work(t, rounds, jobs_, reference_, &logs[static_cast<size_t>(t)]);
                running.fetch_sub(1);
            });
        }
        during(running);
        for (std::thread& worker : workers) worker.join();
        return logs;
    }

    std::unique_ptr<testsupport::TempFile> grid_;
    std::vector<Job> jobs_;
    std::vector<Outcome> reference_;
};

TEST_F(StressTest, EveryThreadGetsTheSingleThreadedRows) {
    const int32_t threads = ThreadCount();
    const int32_t rounds = EnvCount("E00_STRESS_ROUNDS", kDefaultRounds);
    Monitor monitor;
    auto started = std::chrono::steady_clock::now();
    std::vector<WorkerLog> logs = RunWorkers(threads, rounds, [&](std::atomic<int32_t>& running) {
        std::thread watcher([&] { monitor.Run(); });
        while (running.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        monitor.stop.store(true);
        watcher.join();
    });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    int32_t runs = 0;
    for (const WorkerLog& log : logs) {
        runs += log.runs;
        EXPECT_EQ(0, log.different);
        for (const std::string& difference : log.differences) ADD_FAILURE() << difference;
    }
    EXPECT_EQ(threads * rounds * static_cast<int32_t>(jobs_.size()), runs);
    EXPECT_FALSE(monitor.negative);
    EXPECT_GT(monitor.polls, 0);
    std::printf("%d threads x %d rounds x %zu jobs in %.2f s\n", threads, rounds, jobs_.size(),
                seconds);
}

// Faults armed while the threads run land on whichever thread makes the
// counted call. Each one spoils at most the one job it hit, and whatever
// it hit releases everything (the accounting check after the test).
TEST_F(StressTest, FaultsSpoilOnlyTheJobTheyHit) {
    const int32_t threads = std::min(ThreadCount(), 8);
    const int32_t rounds = EnvCount("E00_STRESS_ROUNDS", kDefaultRounds);
    int32_t armed = 0;
    std::vector<WorkerLog> logs = RunWorkers(threads, rounds, [&](std::atomic<int32_t>& running) {
        std::mt19937 random(2024);
        while (running.load() > 0) {
            int32_t n = static_cast<int32_t>(random() % 2000) + 1;
            switch (armed % 4) {
                case 0: zdFailAlloc(n); break;
                case 1: zdFailRead(n * 50, RESULT_IO_ERROR, 0); break;
                case 2: zdFailOp("AddShape", n, RESULT_NO_MEMORY); break;
                default: zdFailOp("BitmapAllocate", 1 + n % 4, RESULT_NO_MEMORY); break;
            }
            ++armed;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });

    int32_t spoiled = 0;
    for (const WorkerLog& log : logs) spoiled += log.different;
    EXPECT_LE(spoiled, armed);
    // Some jobs must have come through whole, or nothing was compared at all.
    int32_t runs = 0;
    for (const WorkerLog& log : logs) runs += log.runs;
    EXPECT_GT(runs, spoiled);
}

}  // namespace
}  // namespace stress
