// Raster loads: painting, conversion, palette and the row callback.
#include <cstring>

#include "harness.h"
#include "support/test_support.h"

namespace boundary {
namespace {

// A diagonal with a label near its top end: no two rows of a small raster
// look alike, and the picture is not symmetric top to bottom.
const std::string kDiagonal = ArcStream({{0, 0, 10, 10}}, {{8, 9}});

// A slot made by fltInfo, released when the test is done with it.
class SlotHolder {
public:
    explicit SlotHolder(const std::string& text) : file_(text), call_(file_.handle()) {
        result_ = Filter().info(&call_.request);
    }
    ~SlotHolder() { Filter().freeData(call_.anchor.slot, 0); }
    int32_t result() const { return result_; }
    FilterDataAnchor* anchor() { return &call_.anchor; }
    DrawingHandle* drawing() { return call_.slot()->drawing; }

private:
    HostFile file_;
    InfoCall call_;
    int32_t result_;
};

class RasterTest : public BoundaryTest {};

TEST_F(RasterTest, FromFile) {
    testsupport::TempFile file(kDiagonal);
    LoadCall call(file.c_str(), 16, 8, 24);
    ASSERT_EQ(RESULT_OK, Load(&call.request));
    ASSERT_EQ(8u, call.log.rows.size());
    EXPECT_EQ(48, call.log.bufferBytes);
    for (const RowSeen& row : call.log.rows) {
        EXPECT_EQ(&call.request, row.context);
        EXPECT_EQ(&call.target, row.target);
        EXPECT_EQ(1, row.count);
        EXPECT_EQ(call.log.rows[0].buffer, row.buffer);  // one buffer serves every row
    }
    EXPECT_EQ(0x7777, call.target.pairFirst);
    EXPECT_EQ(0x8888, call.target.pairSecond);
    // The drawing made for the load and the file are gone again.
    EXPECT_EQ(0, ovLiveDrawings());
    EXPECT_EQ(0, zdOpenFiles());
    EXPECT_EQ(0, zdLiveBlocks());
}

TEST_F(RasterTest, FileThatDoesNotParseIsNotPainted) {
    testsupport::TempFile file(WithoutEndMarker(kDiagonal));
    LoadCall call(file.c_str(), 16, 8, 24);
    EXPECT_EQ(RESULT_BAD_FORMAT, Load(&call.request));
    EXPECT_TRUE(call.log.rows.empty());
    EXPECT_EQ(0, call.target.pairFirst);
    EXPECT_EQ(0, ovLiveDrawings());
    EXPECT_EQ(0, zdOpenFiles());
}

bool HasRed(const RowLog& log) {
    for (const RowSeen& row : log.rows) {
        for (size_t i = 0; i + 2 < row.bytes.size(); i += 3) {
            if (row.bytes[i] == 0 && row.bytes[i + 1] == 0 && row.bytes[i + 2] == 0xFF) return true;
        }
    }
    return false;
}

// The load's option (1 hides label points) applies to a drawing parsed for
// the load; a slot's drawing is painted as the slot holds it, unpadded again.
TEST_F(RasterTest, OptionAppliesToTheFileOnly) {
    testsupport::TempFile file(kDiagonal);
    LoadCall plain(file.c_str(), 16, 16, 24);
    ASSERT_EQ(RESULT_OK, Load(&plain.request));
    ASSERT_TRUE(HasRed(plain.log));

    LoadCall hidden(file.c_str(), 16, 16, 24);
    hidden.request.optionFlag = 1;
    hidden.request.optionValue = 1;
    ASSERT_EQ(RESULT_OK, Load(&hidden.request));
    EXPECT_FALSE(HasRed(hidden.log));

    SlotHolder slot(kDiagonal);
    const DrawingPoint minimum = slot.drawing()->minimum;
    LoadCall fromSlot(MissingFileName(), 16, 16, 24, slot.anchor());
    fromSlot.request.optionFlag = 1;
    fromSlot.request.optionValue = 1;
    ASSERT_EQ(RESULT_OK, Load(&fromSlot.request));
    EXPECT_TRUE(HasRed(fromSlot.log));
    EXPECT_EQ(0, ovOptions(slot.drawing()));
    EXPECT_EQ(0, std::memcmp(&minimum, &slot.drawing()->minimum, sizeof minimum));
}

TEST_F(RasterTest, FromSlotWithoutTheFile) {
    SlotHolder slot(kDiagonal);
    ASSERT_EQ(RESULT_OK, slot.result());
    DrawingHandle* drawing = slot.drawing();
    const int32_t blocks = zdLiveBlocks();
    LoadCall call(MissingFileName(), 16, 8, 24, slot.anchor());
    ASSERT_EQ(RESULT_OK, Load(&call.request));
    EXPECT_EQ(8u, call.log.rows.size());
    EXPECT_EQ(drawing, slot.drawing());
    EXPECT_EQ(2, ovShapeCount(drawing));  // the arc and the label, untouched
    EXPECT_EQ(blocks, zdLiveBlocks());
    EXPECT_EQ(1, ovLiveDrawings());
    EXPECT_EQ(1, zdOpenFiles());  // the host's
}

struct RowCase {
    int32_t height;
    std::vector<int32_t> flags;
};

class RasterRowsTest : public BoundaryTest, public ::testing::WithParamInterface<RowCase> {};

// Index i carries the bitmap's row height - 1 - i: the picture's top line first.
TEST_P(RasterRowsTest, TopLineFirstWithFlags) {
    const RowCase& c = GetParam();
    SlotHolder slot(kDiagonal);
    ASSERT_EQ(RESULT_OK, slot.result());
    LoadCall call(MissingFileName(), 5, c.height, 24, slot.anchor());
    ASSERT_EQ(RESULT_OK, Load(&call.request));
    const auto painted = PaintedRows(slot.drawing(), 5, c.height);
    ASSERT_EQ(size_t(c.height), painted.size());
    if (c.height > 1) {
        ASSERT_NE(painted.front(), painted.back()) << "the picture shows no order";
    }

    ASSERT_EQ(c.flags.size(), call.log.rows.size());
    for (int32_t i = 0; i < c.height; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i, call.log.rows[i].index);
        EXPECT_EQ(c.flags[i], call.log.rows[i].flags);
        EXPECT_EQ(1, call.log.rows[i].count);
        EXPECT_EQ(painted[c.height - 1 - i], call.log.rows[i].bytes);
    }
}

void PrintTo(const RowCase& c, std::ostream* out) { *out << "height " << c.height; }

INSTANTIATE_TEST_SUITE_P(Heights, RasterRowsTest,
                         ::testing::Values(RowCase{1, {15}}, RowCase{2, {7, 11}},
                                           RowCase{3, {7, 3, 11}}, RowCase{5, {7, 3, 3, 3, 11}}));

// Sizes of 0 or less are the kernel's to refuse: the load answers what the
// kernel answers for such a bitmap, and no row is delivered.
TEST_F(RasterTest, EmptySizesMakeNoRows) {
    SlotHolder slot(kDiagonal);
    for (const RECT& size : {RECT{0, 0, 5, 0}, RECT{0, 0, 0, 5}, RECT{0, 0, -3, 4}}) {
        SCOPED_TRACE(std::to_string(size.right) + " x " + std::to_string(size.bottom));
        BitmapRecord probe;
        std::memset(&probe, 0, sizeof probe);
        BitmapInit(&probe, sizeof probe, size.right, size.bottom, 24);
        const int32_t allocated = BitmapAllocate(&probe, 1);
        BitmapFree(&probe);

        LoadCall call(MissingFileName(), size.right, size.bottom, 24, slot.anchor());
        EXPECT_EQ(allocated, Load(&call.request));
        EXPECT_TRUE(call.log.rows.empty());
    }
}

struct DepthCase {
    int32_t bitsPerPixel;
    int32_t bytesPerLine;  // of a 10-pixel row at that depth
    bool palette;
};

void PrintTo(const DepthCase& c, std::ostream* out) { *out << c.bitsPerPixel << " bits"; }

class RasterDepthTest : public BoundaryTest, public ::testing::WithParamInterface<DepthCase> {};

// Painted at 24 bits, delivered at the target's depth: the row buffer is as
// long as a converted row, and targets of 8 bits or fewer get the palette.
TEST_P(RasterDepthTest, ConvertedToTheTarget) {
    const DepthCase& c = GetParam();
    SlotHolder slot(kDiagonal);
    LoadCall call(MissingFileName(), 10, 6, c.bitsPerPixel, slot.anchor());
    ASSERT_EQ(RESULT_OK, Load(&call.request));
    ASSERT_EQ(6u, call.log.rows.size());
    EXPECT_EQ(c.bytesPerLine, call.log.bufferBytes);
    EXPECT_EQ(c.palette, call.target.palette != nullptr);
    EXPECT_EQ(c.bitsPerPixel, call.target.bitsPerPixel);
}

INSTANTIATE_TEST_SUITE_P(Depths, RasterDepthTest,
                         ::testing::Values(DepthCase{24, 32, false}, DepthCase{32, 40, false},
                                           DepthCase{16, 20, false}, DepthCase{8, 12, true},
                                           DepthCase{4, 8, true}, DepthCase{1, 4, true}),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                             return "bits" + std::to_string(info.param.bitsPerPixel);
                         });

struct RasterFailure {
    const char* name;
    const char* failOp;     // made to fail with RESULT_IO_ERROR (a surface gives 0)
    bool failRowBuffer;     // the load's last allocation, the row buffer, fails
    int32_t stopIndex;      // the callback answers RESULT_BAD_ARGUMENT at this index
    int32_t result;
    size_t rows;            // callbacks made
    bool pairWritten;
};
void PrintTo(const RasterFailure& row, std::ostream* out) { *out << row.name; }

class RasterFailureTest : public BoundaryTest,
                          public ::testing::WithParamInterface<RasterFailure> {};

// Each failure from a slot and from a file: the drawing made for a file load
// is freed, a slot's stays, and nothing else is left.
TEST_P(RasterFailureTest, StopsCleanly) {
    const RasterFailure& c = GetParam();
    testsupport::TempFile file(kDiagonal);
    for (bool fromSlot : {true, false}) {
        SCOPED_TRACE(fromSlot ? "from a slot" : "from the file");
        SlotHolder slot(kDiagonal);
        FilterDataAnchor* anchor = fromSlot ? slot.anchor() : nullptr;
        int32_t allocations = 0;
        if (c.failRowBuffer) {
            LoadCall dry(file.c_str(), 8, 5, 24, anchor);
            const int32_t start = zdAllocCalls();
            ASSERT_EQ(RESULT_OK, Load(&dry.request));
            allocations = zdAllocCalls() - start;
        }
        const int32_t blocks = zdLiveBlocks();
        LoadCall call(file.c_str(), 8, 5, 24, anchor);
        call.log.stopIndex = c.stopIndex;
        call.log.stopResult = RESULT_BAD_ARGUMENT;
        if (c.failOp) zdFailOp(c.failOp, 1, RESULT_IO_ERROR);
        if (c.failRowBuffer) zdFailAlloc(allocations);

        EXPECT_EQ(c.result, Load(&call.request));
        zdFaultReset();
        EXPECT_EQ(c.rows, call.log.rows.size());
        EXPECT_EQ(c.pairWritten ? 0x7777 : 0, call.target.pairFirst);
        EXPECT_EQ(c.pairWritten ? 0x8888 : 0, call.target.pairSecond);
        EXPECT_EQ(blocks, zdLiveBlocks());
        EXPECT_EQ(1, ovLiveDrawings());  // the slot's
        EXPECT_EQ(1, zdOpenFiles());     // the slot's host file
        EXPECT_EQ(0, zdLiveSurfaces());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RasterFailureTest,
    ::testing::Values(
        RasterFailure{"allocate", "BitmapAllocate", false, -1, RESULT_IO_ERROR, 0, false},
        RasterFailure{"surface", "BitmapCreateSurface", false, -1, RESULT_NO_MEMORY, 0, false},
        RasterFailure{"rowBuffer", nullptr, true, -1, RESULT_NO_MEMORY, 0, true},
        RasterFailure{"rowsBegin", "RowsBegin", false, -1, RESULT_IO_ERROR, 0, true},
        // RowsEnd gets the callback's answer and its own answer is the result.
        RasterFailure{"callbackStopsOnSecondRow", nullptr, false, 1, RESULT_BAD_ARGUMENT, 2,
                      true}),
    [](const ::testing::TestParamInfo<RasterFailure>& info) { return info.param.name; });

struct PaintCase {
    const char* name;
    int32_t paintFlag;
    int32_t wordBefore, wordAfter;
};
void PrintTo(const PaintCase& row, std::ostream* out) { *out << row.name; }

class RasterPaintFlagTest : public BoundaryTest, public ::testing::WithParamInterface<PaintCase> {};

// Only a paint flag of exactly 1 sets the word, and it stays with the slot.
TEST_P(RasterPaintFlagTest, SetsWord516) {
    const PaintCase& c = GetParam();
    SlotHolder slot(kDiagonal);
    slot.drawing()->paintFlags = c.wordBefore;
    LoadCall call(MissingFileName(), 4, 4, 24, slot.anchor());
    call.request.paintFlag = c.paintFlag;
    ASSERT_EQ(RESULT_OK, Load(&call.request));
    EXPECT_EQ(c.wordAfter, slot.drawing()->paintFlags);
}

INSTANTIATE_TEST_SUITE_P(Flags, RasterPaintFlagTest,
                         ::testing::Values(PaintCase{"zeroKeeps", 0, 6, 6},
                                           PaintCase{"twoKeeps", 2, 6, 6},
                                           PaintCase{"oneSets", 1, 6, 1},
                                           PaintCase{"oneSetsFromZero", 1, 0, 1}),
                         [](const ::testing::TestParamInfo<PaintCase>& info) {
                             return info.param.name;
                         });

TEST_F(RasterTest, SlotKeepsTheLastViewRectangle) {
    SlotHolder slot(kDiagonal);
    for (const RECT& size : {RECT{0, 0, 37, 23}, RECT{0, 0, 5, 9}}) {
        LoadCall call(MissingFileName(), size.right, size.bottom, 24, slot.anchor());
        ASSERT_EQ(RESULT_OK, Load(&call.request));
        const RECT& view = slot.drawing()->view;
        EXPECT_EQ(0, view.left);
        EXPECT_EQ(0, view.top);
        EXPECT_EQ(size.right, view.right);
        EXPECT_EQ(size.bottom, view.bottom);
    }
}

}  // namespace
}  // namespace boundary
