// fltInfo, fltSave and fltFreeData as a host calls them.
#include <cstring>

#include "harness.h"

namespace boundary {
namespace {

// A 2:1 drawing: any view fitting changes a square request.
const std::string kWide = ArcStream({{0, 0, 20, 10}});

class InfoTest : public BoundaryTest {};

// The record the host gave, with exactly the fields a successful fltInfo
// writes set to what it should write.
InfoRecord Expected(const InfoRecord& before, const InfoCall& call, int32_t width, int32_t height,
                    int32_t bitsPerPixel, uint32_t byteSize) {
    InfoRecord expected = before;
    expected.recordTag = 336;
    expected.width = width;
    expected.height = height;
    expected.bitsPerPixel = bitsPerPixel;
    expected.byteSize = byteSize;
    expected.word1092 = 1;
    expected.word1096 = 1;
    expected.pairFirst = call.pair.first;
    expected.pairSecond = call.pair.second;
    expected.extentValid = 1;
    expected.extentWord = 64;
    std::memcpy(&expected.minimum, &call.slot()->drawing->minimum, sizeof(DrawingPoint));
    std::memcpy(&expected.maximum, &call.slot()->drawing->maximum, sizeof(DrawingPoint));
    expected.word2264 = -1;
    return expected;
}

TEST_F(InfoTest, DefaultsWriteOnlyTheListedFields) {
    HostFile file(kWide);
    InfoCall call(file.handle());
    call.request.optionValue = 5;  // flag 0: must not be applied
    const InfoRecord before = call.record;

    ASSERT_EQ(RESULT_OK, Info(&call.request));
    ASSERT_NE(nullptr, call.slot());
    DrawingHandle* drawing = call.slot()->drawing;

    // View mode 1: the 400 x 400 default stands although the drawing is 2:1.
    const InfoRecord expected = Expected(before, call, 400, 400, 24, 1200u * 400u);
    EXPECT_EQ(0, std::memcmp(&expected, &call.record, sizeof expected));
    EXPECT_EQ(400, call.record.width);
    EXPECT_EQ(400, call.record.height);
    EXPECT_EQ(480000u, call.record.byteSize);
    // The extent is the padded one: 0.5 % of 20 x 10 on each side.
    EXPECT_NEAR(-0.1, call.record.minimum.x, 1e-12);
    EXPECT_NEAR(-0.05, call.record.minimum.y, 1e-12);
    EXPECT_NEAR(20.1, call.record.maximum.x, 1e-12);
    EXPECT_NEAR(10.05, call.record.maximum.y, 1e-12);
    EXPECT_EQ(0, ovOptions(drawing));
    EXPECT_EQ(1, call.slot()->ownsDrawing);
    EXPECT_EQ(1, ovShapeCountOfKind(drawing, SHAPE_POLYLINE));
    // The host's handle stays open.
    EXPECT_EQ(1, zdOpenFiles());

    EXPECT_EQ(RESULT_OK, FreeData(call.anchor.slot, 0));
    EXPECT_EQ(0, ovLiveDrawings());
}

TEST_F(InfoTest, OptionIsAppliedWhenFlagged) {
    HostFile file(kWide);
    InfoCall call(file.handle());
    call.request.optionFlag = 1;
    call.request.optionValue = 3;
    ASSERT_EQ(RESULT_OK, Info(&call.request));
    EXPECT_EQ(3, ovOptions(call.slot()->drawing));
    FreeData(call.anchor.slot, 0);
}

struct ViewCase {
    const char* name;
    int32_t viewMode;
    int32_t width, height;                  // requested
    int32_t expectedWidth, expectedHeight;  // for the 2:1 drawing
};
void PrintTo(const ViewCase& row, std::ostream* out) { *out << row.name; }

class InfoViewTest : public BoundaryTest, public ::testing::WithParamInterface<ViewCase> {};

// Fitting into 300 x 100 tells mode 0 (fit inside) from mode 2 (keep the
// width); fitting into 100 x 300 tells mode 0 from mode 3 (keep the height).
TEST_P(InfoViewTest, ModeChoosesTheFitting) {
    const ViewCase& c = GetParam();
    HostFile file(kWide);
    InfoCall call(file.handle(), false);
    call.request.viewMode = c.viewMode;
    call.request.width = c.width;
    call.request.height = c.height;
    ASSERT_EQ(RESULT_OK, Info(&call.request));
    EXPECT_EQ(c.expectedWidth, call.record.width);
    EXPECT_EQ(c.expectedHeight, call.record.height);
    EXPECT_EQ(uint32_t(4 * ((24 * c.expectedWidth + 31) / 32) * c.expectedHeight),
              call.record.byteSize);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, InfoViewTest,
    ::testing::Values(ViewCase{"fitWide", 0, 300, 100, 200, 100},
                      ViewCase{"fitTall", 0, 100, 300, 100, 50},
                      ViewCase{"none", 1, 300, 100, 300, 100},
                      ViewCase{"keepWidth", 2, 300, 100, 300, 150},
                      ViewCase{"keepHeight", 3, 100, 300, 600, 300},
                      ViewCase{"sevenFitsWide", 7, 300, 100, 200, 100},
                      ViewCase{"sevenFitsTall", 7, 100, 300, 100, 50},
                      ViewCase{"negativeFitsWide", -1, 300, 100, 200, 100},
                      ViewCase{"negativeFitsTall", -1, 100, 300, 100, 50}),
    [](const ::testing::TestParamInfo<ViewCase>& info) { return info.param.name; });

struct SizeCase {
    const char* name;
    int32_t width, height, bitsPerPixel;
    int32_t result;
    uint32_t byteSize;  // when the result is RESULT_OK
};
void PrintTo(const SizeCase& row, std::ostream* out) { *out << row.name; }

class InfoSizeTest : public BoundaryTest, public ::testing::WithParamInterface<SizeCase> {};

// Sizes that do not fit in 32 bits are refused like a failed allocation, and
// the refusal leaves the record and the anchor as after any failure.
TEST_P(InfoSizeTest, ByteSize) {
    const SizeCase& c = GetParam();
    HostFile file(kWide);
    InfoCall call(file.handle());
    call.request.width = c.width;
    call.request.height = c.height;
    call.request.bitsPerPixel = c.bitsPerPixel;
    const InfoRecord before = call.record;

    ASSERT_EQ(c.result, Info(&call.request));
    if (c.result == RESULT_OK) {
        EXPECT_EQ(c.byteSize, call.record.byteSize);
        FreeData(call.anchor.slot, 0);
    } else {
        EXPECT_EQ(0, std::memcmp(&before, &call.record, sizeof before));
        EXPECT_EQ(nullptr, call.anchor.slot);
        EXPECT_EQ(0, zdLiveBlocks());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, InfoSizeTest,
    ::testing::Values(
        SizeCase{"defaults", 400, 400, 24, RESULT_OK, 1200u * 400u},
        SizeCase{"negativesAndZeroTakeDefaults", -5, -1, 0, RESULT_OK, 1200u * 400u},
        SizeCase{"lineIsPaddedToFourBytes", 10, 1, 24, RESULT_OK, 32u},
        SizeCase{"oneBitLines", 3, 2, 1, RESULT_OK, 8u},
        SizeCase{"largestThatFits", 1, 0x3FFFFFFF, 32, RESULT_OK, 0xFFFFFFFCu},
        // bits x width alone passes 32 bits; a 32-bit product would give 0.
        SizeCase{"wideLineOneRow", 0x08000000, 1, 32, RESULT_OK, 0x20000000u},
        SizeCase{"justTooLarge", 1, 0x40000000, 32, RESULT_NO_MEMORY, 0},
        SizeCase{"largeSquare", 65536, 65536, 24, RESULT_NO_MEMORY, 0},
        SizeCase{"allHuge", 0x7FFFFFFF, 0x7FFFFFFF, 32, RESULT_NO_MEMORY, 0}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST_F(InfoTest, AnchorSlotIsReplacedAndFreed) {
    // The previous slot owns its drawing, or holds one of the host's, which
    // must survive the slot's release with what was parsed into it.
    for (bool previousHoldsHostDrawing : {false, true}) {
        SCOPED_TRACE(previousHoldsHostDrawing ? "previous slot holds a host drawing"
                                              : "previous slot owns its drawing");
        HostDrawing host;
        HostFile file(kWide);
        const int32_t blocksBefore = zdLiveBlocks();
        InfoCall call(file.handle());
        if (previousHoldsHostDrawing) call.request.callerDrawing = host.get();
        ASSERT_EQ(RESULT_OK, Info(&call.request));
        ASSERT_NE(nullptr, call.slot());
        EXPECT_EQ(previousHoldsHostDrawing ? 0 : 1, call.slot()->ownsDrawing);

        call.request.callerDrawing = nullptr;
        ASSERT_EQ(RESULT_OK, Info(&call.request));
        ASSERT_NE(nullptr, call.slot());
        EXPECT_EQ(1, call.slot()->ownsDrawing);
        EXPECT_EQ(2, ovLiveDrawings());  // the host's and the new slot's
        EXPECT_EQ(previousHoldsHostDrawing ? 1 : 0, ovShapeCount(host.get()));

        EXPECT_EQ(RESULT_OK, FreeData(call.anchor.slot, 0));
        EXPECT_EQ(1, ovLiveDrawings());
        if (!previousHoldsHostDrawing) {
            EXPECT_EQ(blocksBefore, zdLiveBlocks());
        }
    }
}

TEST_F(InfoTest, WithoutAnchorNothingStays) {
    HostFile file(kWide);
    InfoCall call(file.handle(), false);
    ASSERT_EQ(RESULT_OK, Info(&call.request));
    EXPECT_EQ(0, zdLiveBlocks());
    EXPECT_EQ(0, ovLiveDrawings());
}

TEST_F(InfoTest, HostDrawingIsParsedIntoAsItIs) {
    HostDrawing host;
    HostFile file(kWide);
    InfoCall call(file.handle(), false);
    call.request.callerDrawing = host.get();
    // Twice: neither initialised nor emptied, so the second parse adds to the first.
    ASSERT_EQ(RESULT_OK, Info(&call.request));
    ASSERT_EQ(RESULT_OK, Info(&call.request));
    EXPECT_EQ(2, ovShapeCountOfKind(host.get(), SHAPE_POLYLINE));
    EXPECT_EQ(2, ovLayerCount(host.get()));
    EXPECT_EQ(1, ovLiveDrawings());
}

enum InfoSource { WIDE, NOT_E00, COMPRESSED, NO_END_MARKER, HANDLE_ZERO, HANDLE_MINUS_ONE };

struct InfoFailure {
    const char* name;
    InfoSource source;
    const char* failOp;  // a kernel operation made to fail, or null
    int32_t failAlloc;   // the nth allocation of the call fails, or 0
    bool hostDrawing;    // parse into a drawing of the host's
    int32_t result;
};
void PrintTo(const InfoFailure& row, std::ostream* out) { *out << row.name; }

class InfoFailureTest : public BoundaryTest, public ::testing::WithParamInterface<InfoFailure> {};

std::string InfoText(InfoSource source) {
    switch (source) {
    case NOT_E00:
        return "HELLO WORLD\nEOS\n";
    case COMPRESSED:
        return "EXP  1 /data/packed.e00\nEOS\n";
    case NO_END_MARKER:
        return WithoutEndMarker(kWide);
    default:
        return kWide;
    }
}

// Every failure past the null tests: the previous slot is released, the
// anchor is null, the record untouched, and nothing the call made remains.
TEST_P(InfoFailureTest, LeavesNothingBehind) {
    const InfoFailure& c = GetParam();
    HostDrawing host;
    HostFile file(InfoText(c.source));
    HostFile previousFile(kWide);
    const int32_t blocksBefore = zdLiveBlocks();
    InfoCall previous(previousFile.handle());
    ASSERT_EQ(RESULT_OK, Info(&previous.request));

    FileHandle handle = file.handle();
    if (c.source == HANDLE_ZERO) handle = 0;
    if (c.source == HANDLE_MINUS_ONE) handle = -1;
    InfoCall call(handle);
    call.anchor.slot = previous.anchor.slot;
    if (c.hostDrawing) call.request.callerDrawing = host.get();
    const InfoRecord before = call.record;
    if (c.failOp) zdFailOp(c.failOp, 1, RESULT_BAD_ARGUMENT);
    if (c.failAlloc) zdFailAlloc(c.failAlloc);

    EXPECT_EQ(c.result, Info(&call.request));
    zdFaultReset();
    EXPECT_EQ(nullptr, call.anchor.slot);
    EXPECT_EQ(0, std::memcmp(&before, &call.record, sizeof before));
    EXPECT_EQ(1, ovLiveDrawings());  // only the host's
    EXPECT_EQ(2, zdOpenFiles());     // the host's handles stay open
    if (c.hostDrawing) {
        EXPECT_EQ(1, ovLayerCount(host.get()));  // what the parse added stays
    } else {
        EXPECT_EQ(blocksBefore, zdLiveBlocks());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, InfoFailureTest,
    ::testing::Values(
        InfoFailure{"handleZero", HANDLE_ZERO, nullptr, 0, false, RESULT_BAD_FILE},
        InfoFailure{"handleMinusOne", HANDLE_MINUS_ONE, nullptr, 0, false, RESULT_BAD_FILE},
        InfoFailure{"notE00", NOT_E00, nullptr, 0, false, RESULT_BAD_FORMAT},
        InfoFailure{"compressed", COMPRESSED, nullptr, 0, false, RESULT_BAD_FORMAT},
        InfoFailure{"noEndMarker", NO_END_MARKER, nullptr, 0, false, RESULT_BAD_FORMAT},
        InfoFailure{"slotAllocation", WIDE, nullptr, 1, false, RESULT_NO_MEMORY},
        InfoFailure{"drawingAllocation", WIDE, nullptr, 2, false, RESULT_NO_MEMORY},
        InfoFailure{"initDrawing", WIDE, "InitDrawing", 0, false, RESULT_BAD_ARGUMENT},
        InfoFailure{"layerRefused", WIDE, "AddLayer", 0, false, RESULT_BAD_ARGUMENT},
        InfoFailure{"noEndMarkerIntoHostDrawing", NO_END_MARKER, nullptr, 0, true,
                    RESULT_BAD_FORMAT}),
    [](const ::testing::TestParamInfo<InfoFailure>& info) { return info.param.name; });

struct NullCase {
    const char* name;
    bool nullRequest, nullInfo, nullPair;
};
void PrintTo(const NullCase& row, std::ostream* out) { *out << row.name; }

class InfoNullTest : public BoundaryTest, public ::testing::WithParamInterface<NullCase> {};

// Refused before anything is touched: the anchor keeps its slot.
TEST_P(InfoNullTest, RefusedBeforeTheAnchor) {
    const NullCase& c = GetParam();
    HostFile file(kWide);
    InfoCall call(file.handle());
    ASSERT_EQ(RESULT_OK, Info(&call.request));
    void* slot = call.anchor.slot;
    if (c.nullInfo) call.request.info = nullptr;
    if (c.nullPair) call.request.pair = nullptr;
    const InfoRecord before = call.record;
    const int32_t allocations = zdAllocCalls();

    EXPECT_EQ(RESULT_NULL_ARGUMENT, Info(c.nullRequest ? nullptr : &call.request));
    EXPECT_EQ(slot, call.anchor.slot);
    EXPECT_EQ(allocations, zdAllocCalls());
    EXPECT_EQ(0, std::memcmp(&before, &call.record, sizeof before));
    EXPECT_EQ(1, ovShapeCount(call.slot()->drawing));
    FreeData(call.anchor.slot, 0);
}

INSTANTIATE_TEST_SUITE_P(Nulls, InfoNullTest,
                         ::testing::Values(NullCase{"request", true, false, false},
                                           NullCase{"infoRecord", false, true, false},
                                           NullCase{"pairRecord", false, false, true}),
                         [](const ::testing::TestParamInfo<NullCase>& info) {
                             return info.param.name;
                         });

class ExportTest : public BoundaryTest {};

TEST_F(ExportTest, SaveIsNeverAvailable) {
    EXPECT_EQ(RESULT_NULL_ARGUMENT, Save(nullptr));
    // Not a readable address: the request must not be looked at.
    EXPECT_EQ(RESULT_SAVE_UNAVAILABLE, Save(reinterpret_cast<void*>(uintptr_t(16))));
}

TEST_F(ExportTest, FreeDataKeepsOrReleases) {
    // Kept: not even looked at.
    EXPECT_EQ(RESULT_OK, FreeData(reinterpret_cast<void*>(uintptr_t(16)), 1));
    EXPECT_EQ(RESULT_OK, FreeData(nullptr, 0));

    HostFile file(kWide);
    InfoCall call(file.handle());
    ASSERT_EQ(RESULT_OK, Info(&call.request));
    EXPECT_EQ(RESULT_OK, FreeData(call.anchor.slot, 1));
    EXPECT_EQ(1, ovLiveDrawings());
    EXPECT_EQ(RESULT_OK, FreeData(call.anchor.slot, 0));
    EXPECT_EQ(0, ovLiveDrawings());
    EXPECT_EQ(0, zdLiveBlocks());
}

}  // namespace
}  // namespace boundary
