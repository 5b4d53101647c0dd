// e00view in an address space too small for its input: memory that runs
// out ends in the sentence and status 1, never an abort; and a line of tens
// of megabytes is damage, read without being held whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

using e00viewtest::Describe;
using e00viewtest::FileExists;
using e00viewtest::RunE00view;
using e00viewtest::RunResult;
using e00viewtest::RunSetup;
using e00viewtest::SlowCoverage;
using e00viewtest::TempDir;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    ASSERT_EQ(std::fclose(out), 0);
}

RunSetup Limited(unsigned long megabytes) {
    RunSetup setup;
    setup.addressSpaceBytes = megabytes << 20;
    return setup;
}

struct LimitCase {
    const char* name;
    std::vector<std::string> args;   // IN is the input; OUT an output in the test's directory
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class SmallAddressSpace : public ::testing::TestWithParam<LimitCase> {};

// A 32 MB export of many arcs, from an address space that holds none of
// it to one that holds most of the read: each limit runs short somewhere
// else, and each says so.
TEST_P(SmallAddressSpace, SaysOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    TempDir dir;
    const std::string input = dir.File("large.e00");
    WriteFile(input, SlowCoverage(32u << 20));
    for (unsigned long megabytes : {40ul, 56ul, 80ul, 128ul}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        std::vector<std::string> args = GetParam().args;
        std::string output;
        for (std::string& arg : args) {
            if (arg == "IN") arg = input;
            if (arg.compare(0, 4, "OUT.") == 0) output = arg = dir.File("out" + arg.substr(3));
        }
        const RunResult run = RunE00view(args, Limited(megabytes));
        if (run.exitStatus == 0) continue;
        EXPECT_EQ(run.exitStatus, 1) << Describe(run);
        EXPECT_EQ(run.err, "e00view: " + input + ": out of memory\n") << Describe(run);
        if (!output.empty()) {
            EXPECT_FALSE(FileExists(output));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, SmallAddressSpace,
                         ::testing::Values(LimitCase{"Info", {"info", "IN"}},
                                           LimitCase{"Render", {"render", "IN", "-o", "OUT.png"}},
                                           LimitCase{"Convert", {"convert", "IN", "-o", "OUT.geojson"}}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// One line of 40 MB in an ARC section: a malformed record, as any line past
// the filter's buffer is, read in an address space that could not hold it.
TEST(LongLine, IsDamageNotHeldWhole) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    TempDir dir;
    const std::string input = dir.File("long.e00");
    WriteFile(input, "EXP  0 /LONG.E00\nARC  2\n" + std::string(40u << 20, '1') + "\nEOS\n");
    const RunResult info = RunE00view({"info", input}, Limited(64));
    EXPECT_EQ(info.exitStatus, 0) << Describe(info);
    EXPECT_NE(info.out.find("  damage:  1 malformed record, 1 line left out with it; the first at line 3, in the ARC "
                            "section: \"" + std::string(80, '1') + "\""),
              std::string::npos)
        << Describe(info);
    const RunResult render = RunE00view({"render", input, "-o", dir.File("long.png")}, Limited(64));
    EXPECT_EQ(render.exitStatus, 1) << Describe(render);
    EXPECT_EQ(render.err, "e00view: " + input + ", line 3: a malformed ARC record (\"" + std::string(80, '1') +
                              "\"), which the filter leaves out; nothing written (--partial writes the rest)\n")
        << Describe(render);
}

}  // namespace
