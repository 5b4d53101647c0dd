// fltLoad into a drawing of the host's, and the requests it refuses.
#include <cstring>

#include "harness.h"
#include "support/test_support.h"

namespace boundary {
namespace {

const std::string kOneArc = ArcStream({{0, 0, 10, 10}});
const std::string kThreeArcs = ArcStream({{0, 0, 1, 1}, {2, 2, 3, 3}, {50, 50, 60, 70}});

class LoadTest : public BoundaryTest {};

// A request to fill the host's drawing from the named file.
LoadRequest DrawingRequest(const char* fileName, DrawingHandle* drawing) {
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = fileName;
    request.targetKind = TARGET_DRAWING;
    request.targetDrawing = drawing;
    return request;
}

TEST_F(LoadTest, HostDrawingHoldsOnlyTheFile) {
    HostDrawing host;
    testsupport::TempFile before(kThreeArcs);
    testsupport::TempFile file(kOneArc);
    LoadRequest request = DrawingRequest(before.c_str(), host.get());
    ASSERT_EQ(RESULT_OK, Load(&request));
    ASSERT_EQ(3, ovShapeCount(host.get()));

    host.get()->revision = 0x00C0FFEE;  // the host's own value, restored afterwards
    request = DrawingRequest(file.c_str(), host.get());
    request.optionFlag = 1;
    request.optionValue = 2;
    ASSERT_EQ(RESULT_OK, Load(&request));
    EXPECT_EQ(1, ovShapeCount(host.get()));
    EXPECT_EQ(1, ovLayerCount(host.get()));  // emptied first: only the new "Default"
    EXPECT_EQ(0x00C0FFEE, host.get()->revision);
    EXPECT_EQ(2, ovOptions(host.get()));
    EXPECT_NEAR(-0.05, host.get()->minimum.x, 1e-12);
    EXPECT_NEAR(-0.05, host.get()->minimum.y, 1e-12);
    EXPECT_NEAR(10.05, host.get()->maximum.x, 1e-12);
    EXPECT_NEAR(10.05, host.get()->maximum.y, 1e-12);
    EXPECT_EQ(0, zdOpenFiles());
}

// A refused stream still leaves the host's drawing with what the parse made,
// the option applied, and its own revision word.
TEST_F(LoadTest, FailedParseStillRestoresTheHostDrawing) {
    HostDrawing host;
    testsupport::TempFile file(WithoutEndMarker(kOneArc));
    host.get()->revision = 0x1234;
    LoadRequest request = DrawingRequest(file.c_str(), host.get());
    request.optionFlag = 1;
    request.optionValue = 1;
    EXPECT_EQ(RESULT_BAD_FORMAT, Load(&request));
    EXPECT_EQ(1, ovLayerCount(host.get()));
    EXPECT_EQ(0, ovShapeCount(host.get()));
    EXPECT_EQ(1, ovOptions(host.get()));
    EXPECT_EQ(0x1234, host.get()->revision);
    EXPECT_EQ(0, zdOpenFiles());
}

TEST_F(LoadTest, SlotMakesADrawingLoadANoOp) {
    HostFile hostFile(kOneArc);
    InfoCall info(hostFile.handle());
    ASSERT_EQ(RESULT_OK, Info(&info.request));
    HostDrawing host;
    host.get()->revision = 0x4321;

    // Neither the missing file nor the null drawing matters: nothing is done.
    LoadRequest request = DrawingRequest(MissingFileName(), nullptr);
    request.anchor = &info.anchor;
    EXPECT_EQ(RESULT_OK, Load(&request));
    request.targetDrawing = host.get();
    EXPECT_EQ(RESULT_OK, Load(&request));
    EXPECT_EQ(0, ovLayerCount(host.get()));
    EXPECT_EQ(0x4321, host.get()->revision);
    EXPECT_EQ(info.slot(), info.anchor.slot);
    EXPECT_EQ(1, zdOpenFiles());  // the host's own
    FreeData(info.anchor.slot, 0);
}

struct Refusal {
    const char* name;
    int32_t kind;
    bool fileExists;
    bool nullDrawing, nullTarget, nullCallback, nullPair;
    int32_t result;
};
void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

class LoadRefusalTest : public BoundaryTest, public ::testing::WithParamInterface<Refusal> {};

// Refused before anything is allocated or opened. With a missing file, a
// refusal other than RESULT_BAD_FILE also shows that no open was tried.
TEST_P(LoadRefusalTest, NothingIsMade) {
    const Refusal& c = GetParam();
    testsupport::TempFile file(kOneArc);
    HostDrawing host;
    host.get()->revision = 0x55;
    LoadCall call(c.fileExists ? file.c_str() : MissingFileName(), 8, 8, 24);
    call.request.targetKind = c.kind;
    call.request.targetDrawing = c.nullDrawing ? nullptr : host.get();
    if (c.nullTarget) call.request.target = nullptr;
    if (c.nullCallback) call.request.callback = nullptr;
    if (c.nullPair) call.request.pair = nullptr;
    const int32_t allocations = zdAllocCalls();
    const int32_t blocks = zdLiveBlocks();

    EXPECT_EQ(c.result, Load(&call.request));
    EXPECT_EQ(allocations, zdAllocCalls());
    EXPECT_EQ(blocks, zdLiveBlocks());
    EXPECT_EQ(0, zdOpenFiles());
    EXPECT_TRUE(call.log.rows.empty());
    EXPECT_EQ(0, ovLayerCount(host.get()));
    EXPECT_EQ(0x55, host.get()->revision);
    EXPECT_EQ(0, call.target.pairFirst);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, LoadRefusalTest,
    ::testing::Values(
        Refusal{"kindTwo", 2, false, false, false, false, false, RESULT_BAD_FORMAT},
        Refusal{"kindNegative", -1, false, false, false, false, false, RESULT_BAD_FORMAT},
        Refusal{"nullDrawing", TARGET_DRAWING, false, true, false, false, false,
                RESULT_NULL_ARGUMENT},
        Refusal{"nullTargetBitmap", TARGET_RASTER, false, false, true, false, false,
                RESULT_NULL_ARGUMENT},
        Refusal{"nullCallback", TARGET_RASTER, false, false, false, true, false,
                RESULT_NULL_ARGUMENT},
        Refusal{"nullPair", TARGET_RASTER, false, false, false, false, true,
                RESULT_NULL_ARGUMENT},
        // Existing file: the null test comes before the open.
        Refusal{"nullPairExistingFile", TARGET_RASTER, true, false, false, false, true,
                RESULT_NULL_ARGUMENT},
        Refusal{"rasterMissingFile", TARGET_RASTER, false, false, false, false, false,
                RESULT_BAD_FILE},
        Refusal{"drawingMissingFile", TARGET_DRAWING, false, false, false, false, false,
                RESULT_BAD_FILE}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(LoadTest, NullRequestIsRefused) { EXPECT_EQ(RESULT_NULL_ARGUMENT, Load(nullptr)); }

}  // namespace
}  // namespace boundary
