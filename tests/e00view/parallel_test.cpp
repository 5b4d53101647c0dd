// render -j N: several files at once must write what one at a time writes,
// print in input order and show one progress line for the whole batch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "support/test_support.h"

using e00viewtest::Describe;
using e00viewtest::RunE00view;
using e00viewtest::RunResult;
using e00viewtest::SlowCoverage;
using e00viewtest::TempDir;
using testsupport::FixturePath;
using testsupport::TempFile;

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The inputs of a batch: a slow one first, then the fixtures and the corpus,
// with a refused file and a missing one among them.
class Batch {
public:
    Batch()
        : slow_(new TempFile(SlowCoverage(3u << 20), "_slow.e00")),
          refused_(new TempFile("hello\n", "_refused.e00")) {
        files_ = {slow_->path(), FixturePath("e00view_arcs.e00"), refused_->path(),
                  FixturePath("e00view_polygons.e00"), "/nonexistent-e00view-dir/gone.e00",
                  FixturePath("fixed_width_lines.e00")};
        for (const char* name : {"test.e00", "states.e00", "counties.e00"}) {
            std::string path = testsupport::CorpusPath(name);
            if (!path.empty()) files_.push_back(path);
        }
    }
    const std::vector<std::string>& files() const { return files_; }
    // The PNG each input that renders is written to, by its stem.
    std::vector<std::string> Written(const std::string& dir) const {
        std::vector<std::string> names;
        for (const std::string& file : files_) {
            if (file == refused_->path() || file.find("/nonexistent") == 0) continue;
            std::string name = file.substr(file.rfind('/') + 1);
            names.push_back(dir + "/" + name.substr(0, name.size() - 4) + ".png");
        }
        return names;
    }

private:
    std::unique_ptr<TempFile> slow_;
    std::unique_ptr<TempFile> refused_;
    std::vector<std::string> files_;
};

RunResult Render(const Batch& batch, const std::string& dir, const std::string& jobs,
                 const std::string& bitsPerPixel) {
    std::vector<std::string> args = {"render", "-j", jobs, "--bpp", bitsPerPixel, "--width", "600",
                                     "-o", dir + "/"};
    args.insert(args.end(), batch.files().begin(), batch.files().end());
    return RunE00view(args);
}

class ParallelRender : public ::testing::TestWithParam<const char*> {};

TEST_P(ParallelRender, WritesTheBytesOneWorkerWritesAndPrintsInInputOrder) {
    Batch batch;
    TempDir one, four;
    RunResult alone = Render(batch, one.path(), "1", GetParam());
    RunResult together = Render(batch, four.path(), "4", GetParam());

    EXPECT_EQ(alone.exitStatus, 1) << Describe(alone);
    EXPECT_EQ(together.exitStatus, 1) << Describe(together);
    EXPECT_EQ(Replace(together.out, four.path(), one.path()), alone.out);
    EXPECT_EQ(together.err, alone.err);
    // Input order: the slow file's line first, although it finished last.
    EXPECT_EQ(together.out.find(batch.files()[0] + " -> "), 0u) << together.out;
    EXPECT_LT(together.err.find("_refused.e00: "), together.err.find("gone.e00: ")) << together.err;

    std::vector<std::string> fromOne = batch.Written(one.path());
    std::vector<std::string> fromFour = batch.Written(four.path());
    for (size_t i = 0; i < fromOne.size(); ++i) {
        std::string bytes = testsupport::ReadFile(fromOne[i]);
        EXPECT_FALSE(bytes.empty()) << fromOne[i];
        EXPECT_TRUE(bytes == testsupport::ReadFile(fromFour[i])) << fromFour[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, ParallelRender, ::testing::Values("24", "8", "1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("Bits") + info.param;
                         });

// What a terminal on standard error shows while the command runs.
std::string OnTerminal(const std::vector<std::string>& args, RunResult* run) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0) return "";
    *run = RunE00view(args, terminal);
    close(terminal);
    std::string shown;
    char buffer[4096];
    pollfd ready{master, POLLIN, 0};
    while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    return shown;
}

// One line counts the files, where a file large enough for a bar of its
// own alone would show that bar.
TEST(ParallelRenderProgress, OneLineForTheBatchOnATerminal) {
    TempFile large(SlowCoverage(5u << 20), "_large.e00");
    TempDir dir;
    RunResult run;
    std::string shown = OnTerminal({"render", "-j", "2", large.path(), FixturePath("e00view_arcs.e00"),
                                    "-o", dir.path() + "/"},
                                   &run);
    ASSERT_EQ(run.exitStatus, 0) << Describe(run) << shown;
    EXPECT_NE(shown.find("] 2/2 files"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(large.path() + " ["), std::string::npos) << shown;
    // Cleared at the end: the last thing written blanks the line.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), '\r') << shown;
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string errHas;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class ParallelUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ParallelUsage, RefusesWithStatus2) {
    RunResult run = RunE00view(GetParam().args);
    EXPECT_EQ(run.exitStatus, 2) << Describe(run);
    EXPECT_NE(run.err.find(GetParam().errHas), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParallelUsage,
    ::testing::Values(
        UsageCase{"Zero", {"render", "a.e00", "-o", "a.png", "-j", "0"}, "-j takes a whole number from 1 to 256"},
        UsageCase{"NotANumber", {"render", "a.e00", "-o", "a.png", "-jx"}, "-j takes a whole number"},
        UsageCase{"TooMany", {"render", "a.e00", "-o", "a.png", "--jobs=257"}, "--jobs takes a whole number"},
        UsageCase{"MissingValue", {"render", "a.e00", "-o", "a.png", "-j"}, "option -j needs a value"},
        UsageCase{"ForInfo", {"info", "a.e00", "-j4"}, "-j belongs to render"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

}  // namespace
