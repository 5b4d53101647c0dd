// FileRead fails at read N, N sampled across the whole file (the reader
// asks for one byte at a time, so read N is about byte N): the stream always
// comes to an end, with the failure passed on, since no line after a failed
// read can be trusted.
#include <gtest/gtest.h>

#include <string>

#include "platform/zandrel/zandrel_ext.h"
#include "sweep_params.h"

namespace sweep {
namespace {

enum { SAMPLES = 40 };

struct ReadFault {
    const char* name;
    int32_t answer;   // what FileRead gives instead of reading
    bool sticky;      // every later read gives it too
    // The results the entry point may end with.
    std::vector<int32_t> allowed;
};

void PrintTo(const ReadFault& c, std::ostream* out) { *out << c.name; }

const ReadFault kReadFaults[] = {
    // From read N on nothing can be read: every path reports the failure.
    {"FailingFromReadN", RESULT_IO_ERROR, true, {RESULT_IO_ERROR}},
    // Only read N fails: the failure stands all the same.
    {"FailingReadN", RESULT_IO_ERROR, false, {RESULT_IO_ERROR}},
    // A count that was never asked for is no byte and no end of file.
    {"AnsweringNonsenseFromReadN", 7, true, {RESULT_BAD_FILE}},
};

using ReadCase = std::tuple<PathInfo, Coverage, ReadFault>;

class ReadSweep : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadSweep, StreamEnds) {
    const PathInfo& path = std::get<0>(GetParam());
    const Coverage& coverage = std::get<1>(GetParam());
    const ReadFault& fault = std::get<2>(GetParam());
    Scenario run;
    run.path = path.path;
    run.file = coverage.path;
    const Outcome clean = RunPath(run);
    ASSERT_EQ(clean.result, RESULT_OK);
    ASSERT_GT(clean.reads, SAMPLES);

    for (int32_t k = 0; k < SAMPLES && !HasFailure(); ++k) {
        // From the first read to the last, the end probe included.
        const int32_t n = 1 + static_cast<int32_t>(int64_t(k) * (clean.reads - 1) / (SAMPLES - 1));
        SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(clean.reads));
        run.arm = [&fault, n] { zdFailRead(n, fault.answer, fault.sticky ? 1 : 0); };
        const Outcome faulted = RunPath(run);
        bool allowed = false;
        for (int32_t result : fault.allowed) allowed = allowed || faulted.result == result;
        EXPECT_TRUE(allowed) << "result " << faulted.result;
        ExpectCleanOrFailed(clean, faulted);
        if (faulted.result != RESULT_OK) {
            EXPECT_EQ(faulted.rows, 0);
        }
        // A reader that gives up stops reading.
        EXPECT_LE(faulted.reads, clean.reads + 2);
    }
    std::printf("[ sweep    ] %s %s %s: %d of %d reads\n", fault.name, path.name,
                coverage.name.c_str(), int(SAMPLES), clean.reads);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReadSweep,
    ::testing::Combine(::testing::ValuesIn(AllPaths()), ::testing::ValuesIn(SweepCoverages()),
                       ::testing::ValuesIn(kReadFaults)),
    [](const ::testing::TestParamInfo<ReadCase>& info) {
        return TestName(std::string(std::get<2>(info.param).name) + "_" +
                        std::get<0>(info.param).name + "_" + std::get<1>(info.param).name);
    });

}  // namespace
}  // namespace sweep
