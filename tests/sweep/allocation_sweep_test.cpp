// Every allocation the filter makes on each entry path is failed in turn,
// one run per failure point. Each is reported as RESULT_NO_MEMORY, or done
// without at no cost to what the host receives (the arc index, whose lookups
// fall back on the arc list).
#include <gtest/gtest.h>

#include <string>

#include "platform/zandrel/zandrel_ext.h"
#include "sweep_params.h"

namespace sweep {
namespace {

class AllocationSweep : public ::testing::TestWithParam<PathAndCoverage> {};

TEST_P(AllocationSweep, EveryFailurePointEndsCleanly) {
    const PathInfo& path = std::get<0>(GetParam());
    const Coverage& coverage = std::get<1>(GetParam());
    Scenario run;
    run.path = path.path;
    run.file = coverage.path;
    const Outcome clean = RunPath(run);
    ASSERT_EQ(clean.result, RESULT_OK);
    ASSERT_GT(clean.allocations, 0);
    if (path.delivers) {
        ASSERT_EQ(clean.rows, RASTER_HEIGHT);
    }

    int32_t refused = 0;
    for (int32_t n = 1; n <= clean.allocations && !HasFailure(); ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " +
                     std::to_string(clean.allocations));
        run.arm = [n] { zdFailAlloc(n); };
        const Outcome faulted = RunPath(run);
        ExpectCleanOrFailed(clean, faulted);
        if (faulted.result == RESULT_NO_MEMORY) {
            ++refused;
            EXPECT_EQ(faulted.rows, 0);
            continue;
        }
        ASSERT_EQ(faulted.result, RESULT_OK);
    }
    // The boundary's own blocks and the section objects are refused, and
    // so is everything else but the arc index.
    EXPECT_GE(refused, path.refusingAllocations + coverage.sections);
    EXPECT_LE(clean.allocations - refused, 1) << "only the arc index may be done without";
    Report("allocation", GetParam(), clean.allocations,
           " (" + std::to_string(refused) + " refused, " +
               std::to_string(clean.allocations - refused) + " absorbed)");
}

INSTANTIATE_TEST_SUITE_P(Paths, AllocationSweep, EveryPathOverEveryCoverage(),
                         PathAndCoverageName);

}  // namespace
}  // namespace sweep
