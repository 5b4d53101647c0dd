// Every call of each kernel operation the filter makes is failed in turn on
// each entry path, and so is the host's row callback on every row. Whatever
// the operation, the call either fails or gives the host exactly what the
// clean run gave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/zandrel/zandrel_ext.h"
#include "sweep_params.h"

namespace sweep {
namespace {

// A code no part of the filter makes itself, so a pass-through shows.
const int32_t kInjected = RESULT_IO_ERROR;

struct Operation {
    const char* name;
    bool (*calledOn)(const PathInfo& path);
    // What the entry point answers when one call of the operation fails.
    int32_t (*expected)(const PathInfo& path);
};

void PrintTo(const Operation& c, std::ostream* out) { *out << c.name; }

bool Parsing(const PathInfo&) { return true; }
bool Delivering(const PathInfo& path) { return path.delivers; }
bool Converting(const PathInfo& path) { return path.delivers && path.bitsPerPixel != 24; }
bool OwnDrawing(const PathInfo& path) { return path.initsDrawing; }
bool Describing(const PathInfo& path) { return path.describes; }
bool LoadingByName(const PathInfo& path) { return path.loadsByName; }
bool WithOption(const PathInfo& path) { return path.withOption; }

int32_t PassedOn(const PathInfo&) { return kInjected; }
int32_t NoSurface(const PathInfo&) { return RESULT_NO_MEMORY; }
// Storage from BitmapAllocate is zero-filled already.
int32_t Absorbed(const PathInfo&) { return RESULT_OK; }
// A raster load goes on with a drawing InitDrawing refused: EmptyDrawing
// sets it up. fltInfo gives up.
int32_t InitResult(const PathInfo& path) { return path.loadsByName ? RESULT_OK : kInjected; }
// The raster load's own drawing is fresh from InitDrawing: emptying it is
// nothing lost. The host's drawing would keep its old content.
int32_t EmptyResult(const PathInfo& path) { return path.delivers ? RESULT_OK : kInjected; }

const Operation kOperations[] = {
    {"TrackNew", Parsing, PassedOn},
    {"AddLayer", Parsing, PassedOn},
    {"SetActiveLayer", Parsing, PassedOn},
    {"InitShapeDescriptor", Parsing, PassedOn},
    {"AddShape", Parsing, PassedOn},
    {"ComputeExtent", Parsing, PassedOn},
    {"SetExtent", Parsing, PassedOn},
    {"ViewDefaultA", Parsing, PassedOn},
    {"ViewDefaultB", Parsing, PassedOn},
    {"InitDrawing", OwnDrawing, InitResult},
    {"EmptyDrawing", LoadingByName, EmptyResult},
    {"ApplyDrawingOption", WithOption, PassedOn},
    {"FitViewSize", Describing, PassedOn},
    {"BitmapInit", Delivering, PassedOn},
    {"BitmapAllocate", Delivering, PassedOn},
    {"BitmapCreateSurface", Delivering, NoSurface},
    {"BitmapFill", Delivering, Absorbed},
    {"PaintDrawing", Delivering, PassedOn},
    {"BitmapConvertColors", Converting, PassedOn},
    {"BitmapCopyPalette", Converting, PassedOn},
    {"RowsBegin", Delivering, PassedOn},
    {"RowGet", Delivering, PassedOn},
    {"RowsEnd", Delivering, PassedOn},
};

using OperationCase = std::tuple<PathInfo, Coverage, Operation>;

// Each operation on the paths that call it.
std::vector<OperationCase> OperationCases() {
    std::vector<OperationCase> cases;
    for (const Operation& operation : kOperations)
        for (const PathInfo& path : AllPaths())
            if (operation.calledOn(path))
                for (const Coverage& coverage : SweepCoverages())
                    cases.emplace_back(path, coverage, operation);
    return cases;
}

std::vector<PathInfo> DeliveringPaths() {
    std::vector<PathInfo> paths;
    for (const PathInfo& path : AllPaths())
        if (path.delivers) paths.push_back(path);
    return paths;
}

class KernelSweep : public ::testing::TestWithParam<OperationCase> {};

TEST_P(KernelSweep, EveryCallFailsCleanly) {
    const PathInfo& path = std::get<0>(GetParam());
    const Coverage& coverage = std::get<1>(GetParam());
    const Operation& operation = std::get<2>(GetParam());
    Scenario run;
    run.path = path.path;
    run.file = coverage.path;
    run.countedOperation = operation.name;
    const Outcome clean = RunPath(run);
    ASSERT_EQ(clean.result, RESULT_OK);
    ASSERT_GT(clean.operationCalls, 0);

    const int32_t expected = operation.expected(path);
    for (int32_t n = 1; n <= clean.operationCalls && !HasFailure(); ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(clean.operationCalls));
        run.arm = [&operation, n] { zdFailOp(operation.name, n, kInjected); };
        const Outcome faulted = RunPath(run);
        EXPECT_EQ(faulted.result, expected);
        ExpectCleanOrFailed(clean, faulted);
        // A refused shape ends the building: the shapes before it stay.
        if (std::string(operation.name) == "AddShape" && faulted.shapes >= 0) {
            EXPECT_EQ(faulted.shapes, n - 1);
        }
    }
    std::printf("[ sweep    ] %s %s %s: %d calls\n", operation.name, path.name,
                coverage.name.c_str(), clean.operationCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, KernelSweep,
    ::testing::ValuesIn(OperationCases()),
    [](const ::testing::TestParamInfo<OperationCase>& info) {
        return TestName(std::string(std::get<2>(info.param).name) + "_" +
                        std::get<0>(info.param).name + "_" + std::get<1>(info.param).name);
    });

// The host's callback refuses row k: no row after it is delivered, and its
// answer is the load's result.
class RowCallbackSweep : public ::testing::TestWithParam<PathAndCoverage> {};

TEST_P(RowCallbackSweep, EveryRowCanStopTheDelivery) {
    const PathInfo& path = std::get<0>(GetParam());
    const int32_t hostAnswer = -77;
    for (int32_t row = 0; row < RASTER_HEIGHT && !HasFailure(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        Scenario run;
        run.path = path.path;
        run.file = std::get<1>(GetParam()).path;
        run.failRow = row;
        run.rowFailure = hostAnswer;
        const Outcome faulted = RunPath(run);
        EXPECT_EQ(faulted.result, hostAnswer);
        EXPECT_EQ(faulted.rows, row + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, RowCallbackSweep,
                         ::testing::Combine(::testing::ValuesIn(DeliveringPaths()),
                                            ::testing::ValuesIn(SweepCoverages())),
                         PathAndCoverageName);

}  // namespace
}  // namespace sweep
