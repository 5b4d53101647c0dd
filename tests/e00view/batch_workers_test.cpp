// The worker processes of a batch: each takes file after file, a dead one is
// replaced, one that cannot be started leaves its file to another or to the
// batch itself, and none outlives the batch.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/test_support.h"

using e00viewtest::Describe;
using e00viewtest::ListDirectory;
using e00viewtest::RunE00view;
using e00viewtest::RunResult;
using e00viewtest::RunSetup;
using e00viewtest::Running;
using e00viewtest::SlowCoverage;
using e00viewtest::TempDir;
using testsupport::FixturePath;
using testsupport::ReadFile;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    ASSERT_EQ(std::fclose(out), 0);
}

// The state letter of a process in /proc, and its parent; 0 when it is gone.
char ProcessState(int pid, int* parent = nullptr) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');   // the command's name may hold anything
    if (close == std::string::npos || close + 4 > stat.size()) return 0;
    if (parent) *parent = std::atoi(stat.c_str() + close + 4);
    return stat[close + 2];
}

bool Alive(int pid) {
    char state = ProcessState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

std::vector<int> ChildrenOf(int pid) {
    std::vector<int> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            int candidate = std::atoi(entry->d_name);
            int parent = 0;
            if (candidate > 0 && ProcessState(candidate, &parent) != 0 && parent == pid) children.push_back(candidate);
        }
        closedir(proc);
    }
    return children;
}

std::vector<std::string> HiddenFiles(const std::string& dir) {
    std::vector<std::string> hidden;
    for (const std::string& name : ListDirectory(dir))
        if (name[0] == '.') hidden.push_back(name);
    return hidden;
}

// Waits up to 20 s for pred; its last answer.
template <typename Pred>
bool Eventually(Pred pred) {
    for (int i = 0; i < 20000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// Three slow files, one per worker, each output there before the batch.
struct SlowBatch {
    TempDir in, out;
    std::vector<std::string> inputs, outputs;
    std::vector<std::string> args = {"render", "--width", "3000", "--height", "3000", "-j", "3"};
    SlowBatch() {
        WriteFile(in.File("a.e00"), SlowCoverage(24u << 20));
        for (const char* name : {"a", "b", "c"}) {
            inputs.push_back(in.File(std::string(name) + ".e00"));
            outputs.push_back(out.File(std::string(name) + ".png"));
            if (inputs.size() > 1) link(inputs[0].c_str(), inputs.back().c_str());
            WriteFile(outputs.back(), std::string("earlier ") + name + "\n");
        }
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), {"-o", out.path() + "/"});
    }
    // Waits until every worker is at work, having made its temporary file
    // beside its output; the workers.
    std::vector<int> Working(const Running& run) {
        Eventually([&] { return HiddenFiles(out.path()).size() == 3 || !Alive(run.pid()); });
        return ChildrenOf(run.pid());
    }
};

// Killed outright, the batch runs no handler: its workers must notice on
// their own, before they replace an output, and leave no temporary file.
TEST(BatchWorkers, DieWithABatchKilledOutright) {
    SlowBatch batch;
    Running run(batch.args, RunSetup());
    std::vector<int> workers = batch.Working(run);
    ASSERT_EQ(workers.size(), 3u) << "the render ended before it could be killed";
    ASSERT_EQ(kill(run.pid(), SIGKILL), 0);
    RunResult result = run.Finish();
    EXPECT_EQ(result.exitStatus, 128 + SIGKILL) << Describe(result);

    for (int worker : workers) EXPECT_TRUE(Eventually([&] { return !Alive(worker); })) << "worker " << worker;
    for (size_t i = 0; i < batch.outputs.size(); ++i)
        EXPECT_TRUE(ReadFile(batch.outputs[i]) == "earlier " + std::string(1, char('a' + i)) + "\n")
            << batch.outputs[i] << " was replaced";
    EXPECT_EQ(HiddenFiles(batch.out.path()), std::vector<std::string>());
}

// A worker that dies takes its file with it, and only that file: the batch
// goes on with the rest, in a worker started in its place, and removes the
// temporary file the worker could not.
TEST(BatchWorkers, AWorkerThatDiesFailsItsFileAlone) {
    SlowBatch batch;
    const std::vector<std::string> more = {FixturePath("e00view_arcs.e00"), FixturePath("e00view_polygons.e00"),
                                           FixturePath("fixed_width_lines.e00")};
    batch.args.insert(batch.args.end() - 2, more.begin(), more.end());
    Running run(batch.args, RunSetup());
    std::vector<int> workers = batch.Working(run);
    ASSERT_EQ(workers.size(), 3u) << "the render ended before a worker could be killed";
    // The slow files go first, one to each worker; the one killed is a's or b's or c's.
    ASSERT_EQ(kill(workers[0], SIGKILL), 0);
    RunResult result = run.Finish();

    EXPECT_EQ(result.exitStatus, 1) << Describe(result);
    size_t said = result.err.find(": the worker process was stopped by signal 9 without a report\n");
    ASSERT_NE(said, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.rfind('\n')) << "one file failed: " << result.err;
    // Every other file was written, the fixtures after the kill.
    int written = 0;
    for (const std::string& output : batch.outputs) written += ReadFile(output).compare(0, 4, "\x89PNG") == 0;
    EXPECT_EQ(written, 2);
    for (const char* name : {"e00view_arcs", "e00view_polygons", "fixed_width_lines"})
        EXPECT_EQ(ReadFile(batch.out.File(std::string(name) + ".png")).compare(0, 4, "\x89PNG"), 0) << name;
    EXPECT_EQ(HiddenFiles(batch.out.path()), std::vector<std::string>());
}

class BatchMemoryFailure : public ::testing::TestWithParam<const char*> {};

// A file that fails for memory runs again alone in a fresh worker (under
// -j 1 once the file before it has grown the process); one that fits
// nowhere then fails as it did, said once, and the other file is written.
TEST_P(BatchMemoryFailure, RunsAgainAloneAndIsSaidOnce) {
    TempDir dir;
    const std::string grows = dir.File("grows.e00"), tall = dir.File("tall.e00");
    WriteFile(grows, SlowCoverage(8u << 20));
    WriteFile(tall, ReadFile(FixturePath("e00view_tall.e00")));
    RunResult run = RunE00view({"render", "-j", GetParam(), "--width", "16000", grows, tall, "-o", dir.File("out/")});
    EXPECT_EQ(run.exitStatus, 1) << Describe(run);
    EXPECT_EQ(run.err, "e00view: " + tall + ": a 16000 x 64000 image at 24 bits per pixel does not fit in memory\n");
    EXPECT_EQ(run.out, grows + " -> " + dir.File("out/grows.png") + " (16000 x 2165, 24 bits per pixel)\n");
    EXPECT_EQ(ListDirectory(dir.File("out")), std::vector<std::string>{"grows.png"});
}

INSTANTIATE_TEST_SUITE_P(Workers, BatchMemoryFailure, ::testing::Values("1", "2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("J") + info.param;
                         });

// A user id no process has, for a limit on processes that counts the run's alone.
int FreeUserId() {
    for (int uid = 61000; uid < 62000; ++uid) {
        bool taken = false;
        if (DIR* proc = opendir("/proc")) {
            while (dirent* entry = readdir(proc)) {
                struct stat info;
                if (std::atoi(entry->d_name) > 0 && stat(("/proc/" + std::string(entry->d_name)).c_str(), &info) == 0 &&
                    info.st_uid == static_cast<uid_t>(uid))
                    taken = true;
            }
            closedir(proc);
        }
        if (!taken) return uid;
    }
    return -1;
}

struct LimitCase {
    const char* name;
    const char* jobs;
    unsigned long processes;   // threads count too: the batch, its threads and its workers
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class BatchUnderAProcessLimit : public ::testing::TestWithParam<LimitCase> {};

// Workers that cannot all be started: the files of those that could not go
// to the others, or to the batch itself, and the batch says what -j 1 says.
TEST_P(BatchUnderAProcessLimit, DoesEveryFileAsOneWorkerDoes) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "LeakSanitizer starts a thread of its own in every process at exit, which the limit refuses: "
                    "it would wait for it forever";
#endif
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run under a user of its own whose processes the limit counts";
    const int user = FreeUserId();
    ASSERT_GE(user, 0);
    TempDir in, one, limited;
    ASSERT_EQ(chmod(in.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(limited.path().c_str(), 0777), 0);
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(in.File("p" + std::to_string(i) + ".e00"));
        WriteFile(files.back(), ReadFile(FixturePath(i % 2 ? "e00view_arcs.e00" : "e00view_polygons.e00")));
    }
    auto render = [&](const char* jobs, const std::string& dir, const RunSetup& setup) {
        std::vector<std::string> args = {"render", "-j", jobs};
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), {"-o", dir + "/"});
        return RunE00view(args, setup);
    };
    RunResult alone = render("1", one.path(), RunSetup());
    ASSERT_EQ(alone.exitStatus, 0) << Describe(alone);
    RunSetup setup;
    setup.userId = user;
    setup.processLimit = GetParam().processes;
    RunResult run = render(GetParam().jobs, limited.path(), setup);
    EXPECT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err, "");
    std::string out = run.out;
    for (size_t at = out.find(limited.path()); at != std::string::npos; at = out.find(limited.path(), at))
        out.replace(at, limited.path().size(), one.path());
    EXPECT_EQ(out, alone.out);
    for (int i = 0; i < 6; ++i) {
        std::string name = "/p" + std::to_string(i) + ".png";
        EXPECT_TRUE(ReadFile(one.path() + name) == ReadFile(limited.path() + name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchUnderAProcessLimit,
    ::testing::Values(LimitCase{"NoWorkerAtAll", "6", 2},   // the batch and one thread: the batch does all
                      LimitCase{"SomeWorkers", "6", 5},     // threads and workers compete for the slots
                      LimitCase{"OneWorkerOfTwo", "2", 4}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

}  // namespace
