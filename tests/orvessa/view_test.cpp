// Extent, stored extent and view fitting.
#include <limits>

#include <ostream>

#include "orvessa_fixtures.h"

namespace {

using ovtest::Drawing;
using ovtest::Pt;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ExtentCase {
    const char* label;
    std::vector<DrawingPoint> points;   // one polyline
    double minX, minY, maxX, maxY;
};
// Named by its label in test output, not dumped byte by byte.
std::ostream& operator<<(std::ostream& out, const ExtentCase& c) { return out << c.label; }

class Extent : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(Extent, BoundsTheFinitePoints) {
    const ExtentCase& c = GetParam();
    Drawing drawing;
    std::vector<DrawingPoint> points = c.points;
    ASSERT_EQ(RESULT_OK, ovtest::AddPolyline(drawing.get(), points));
    DrawingPoint low, high;
    std::memset(&low, 0x55, sizeof(low));
    std::memset(&high, 0x55, sizeof(high));
    ASSERT_EQ(RESULT_OK, ComputeExtent(drawing.get(), 0, &low, &high, 0));
    EXPECT_EQ(c.minX, low.x);
    EXPECT_EQ(c.minY, low.y);
    EXPECT_EQ(c.maxX, high.x);
    EXPECT_EQ(c.maxY, high.y);
    EXPECT_EQ(0.0, low.z);
    EXPECT_EQ(0.0, high.z);
    EXPECT_EQ(0, low.word);
    EXPECT_EQ(0, high.word);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Extent,
    ::testing::Values(
        ExtentCase{"plain", {Pt(3, -1), Pt(-2, 5), Pt(1, 1)}, -2, -1, 3, 5},
        ExtentCase{"single", {Pt(7, 8)}, 7, 8, 7, 8},
        ExtentCase{"nanSkipped", {Pt(kNaN, 100), Pt(1, 2), Pt(4, kNaN), Pt(2, 3)}, 1, 2, 2, 3},
        ExtentCase{"infinitySkipped", {Pt(-kInf, 0), Pt(1, 1), Pt(0, kInf), Pt(2, 2)}, 1, 1, 2, 2},
        // A first point that does not count must not seed the box.
        ExtentCase{"firstNotFinite", {Pt(kNaN, kNaN), Pt(-5, 9)}, -5, 9, -5, 9},
        ExtentCase{"noneFinite", {Pt(kNaN, 0), Pt(kInf, 1)}, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<ExtentCase>& info) { return std::string(info.param.label); });

TEST(ExtentOfDrawing, CoversEveryKindAndIsZeroWhenEmpty) {
    Drawing drawing;
    DrawingPoint low = Pt(9, 9), high = Pt(9, 9);
    ASSERT_EQ(RESULT_OK, ComputeExtent(drawing.get(), 0, &low, &high, 0));
    EXPECT_EQ(0.0, low.x);
    EXPECT_EQ(0.0, high.y);

    ovtest::PathPoints path;
    path.Ring(ovtest::Square(0, 0, 10));
    ASSERT_EQ(RESULT_OK, ovtest::AddPath(drawing.get(), path));
    ASSERT_EQ(RESULT_OK, ovtest::AddPolyline(drawing.get(), {Pt(-3, 4), Pt(2, 2)}));
    ASSERT_EQ(RESULT_OK, ovtest::AddPoint(drawing.get(), 5, 20));
    ASSERT_EQ(RESULT_OK, ComputeExtent(drawing.get(), 0, &low, &high, 0));
    EXPECT_EQ(-3.0, low.x);
    EXPECT_EQ(0.0, low.y);
    EXPECT_EQ(10.0, high.x);
    EXPECT_EQ(20.0, high.y);

    // ComputeExtent only answers; SetExtent stores.
    EXPECT_EQ(0.0, drawing.handle.maximum.y);
    ASSERT_EQ(RESULT_OK, SetExtent(drawing.get(), &low, &high));
    EXPECT_EQ(-3.0, drawing.handle.minimum.x);
    EXPECT_EQ(20.0, drawing.handle.maximum.y);
    EXPECT_EQ(RESULT_OK, ViewDefaultA(drawing.get(), 0));
    EXPECT_EQ(RESULT_OK, ViewDefaultB(drawing.get(), 0));
    EXPECT_EQ(20.0, drawing.handle.maximum.y);

    // Emptied, the drawing bounds nothing, and its next shape alone after that.
    ASSERT_EQ(RESULT_OK, EmptyDrawing(drawing.get()));
    ASSERT_EQ(RESULT_OK, ComputeExtent(drawing.get(), 0, &low, &high, 0));
    EXPECT_EQ(0.0, low.x);
    EXPECT_EQ(0.0, high.y);
    ASSERT_EQ(RESULT_OK, ovtest::AddPoint(drawing.get(), 50, 60));
    ASSERT_EQ(RESULT_OK, ComputeExtent(drawing.get(), 0, &low, &high, 0));
    EXPECT_EQ(50.0, low.x);
    EXPECT_EQ(60.0, high.y);
}

TEST(ExtentOfDrawing, ANonZeroLayerBoundsOnlyItsShapes) {
    Drawing drawing;
    LayerDescriptor layer = ovtest::LayerNamed(u"L");
    LayerHandle first = 0, second = 0;
    ASSERT_EQ(RESULT_OK, AddLayer(drawing.get(), &layer, &first, 0));
    ASSERT_EQ(RESULT_OK, AddLayer(drawing.get(), &layer, &second, 0));
    PointDescriptor point = ovtest::PointAt(1, 2);
    ASSERT_EQ(RESULT_OK, AddShape(drawing.get(), first, SHAPE_POINT, &point.header, 0));
    point.x = 30;
    point.y = -4;
    ASSERT_EQ(RESULT_OK, AddShape(drawing.get(), second, SHAPE_POINT, &point.header, 0));
    DrawingPoint low, high;
    ASSERT_EQ(RESULT_OK, ComputeExtent(drawing.get(), second, &low, &high, 0));
    EXPECT_EQ(30.0, low.x);
    EXPECT_EQ(-4.0, high.y);
    ASSERT_EQ(RESULT_OK, ComputeExtent(drawing.get(), 0, &low, &high, 0));
    EXPECT_EQ(1.0, low.x);
    EXPECT_EQ(2.0, high.y);
    EXPECT_EQ(RESULT_BAD_ARGUMENT, ComputeExtent(drawing.get(), 3, &low, &high, 0));
}

TEST(ExtentOfDrawing, FaultAndBadArguments) {
    Drawing drawing;
    DrawingPoint low, high;
    zdFailOp("ComputeExtent", 1, RESULT_NO_MEMORY);
    EXPECT_EQ(RESULT_NO_MEMORY, ComputeExtent(drawing.get(), 0, &low, &high, 0));
    EXPECT_EQ(RESULT_OK, ComputeExtent(drawing.get(), 0, &low, &high, 0));
    EXPECT_EQ(RESULT_NULL_ARGUMENT, ComputeExtent(drawing.get(), 0, nullptr, &high, 0));
    EXPECT_EQ(RESULT_NULL_ARGUMENT, SetExtent(drawing.get(), &low, nullptr));
}

struct FitCase {
    const char* label;
    double minX, minY, maxX, maxY;
    int32_t mode;
    int32_t width, height;                 // in
    int32_t fittedWidth, fittedHeight;     // out
};
std::ostream& operator<<(std::ostream& out, const FitCase& c) { return out << c.label; }

class FitView : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitView, AdjustsTheSize) {
    const FitCase& c = GetParam();
    Drawing drawing;
    ovtest::SetExtentXY(drawing.get(), c.minX, c.minY, c.maxX, c.maxY);
    int32_t width = c.width, height = c.height;
    FitViewSize(drawing.get(), c.mode, &width, &height);
    EXPECT_EQ(c.fittedWidth, width);
    EXPECT_EQ(c.fittedHeight, height);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitView,
    ::testing::Values(
        // Extent 200 x 100 (wide) and 100 x 400 (tall).
        FitCase{"insideWide", 0, 0, 200, 100, 0, 400, 400, 400, 200},
        FitCase{"insideTall", 0, 0, 100, 400, 0, 400, 400, 100, 400},
        FitCase{"insideWideInTallBox", 0, 0, 200, 100, 0, 100, 400, 100, 50},
        FitCase{"keepWidth", 0, 0, 200, 100, 2, 300, 7, 300, 150},
        FitCase{"keepHeight", 0, 0, 200, 100, 3, 7, 300, 600, 300},
        FitCase{"rounds", 0, 0, 3, 1, 2, 100, 1, 100, 33},
        FitCase{"neverBelowOne", 0, 0, 1000, 1, 2, 10, 10, 10, 1},
        FitCase{"clampedHigh", 0, 0, 1, 1000, 2, 1000, 1, 1000, 65535},
        FitCase{"inputRaisedToOne", 0, 0, 200, 100, 3, -4, 0, 2, 1},
        // Nothing to keep the aspect of: the size stays, at least 1.
        FitCase{"zeroWidth", 5, 0, 5, 100, 0, 400, 300, 400, 300},
        FitCase{"zeroHeight", 0, 5, 100, 5, 2, 400, 300, 400, 300},
        FitCase{"zeroBoth", 0, 0, 0, 0, 3, 0, 300, 1, 300},
        FitCase{"nanExtent", 0, 0, kNaN, 100, 0, 400, 300, 400, 300},
        FitCase{"overflowingExtent", -1.7e308, 0, 1.7e308, 1, 2, 400, 300, 400, 300},
        FitCase{"reversedExtent", 10, 10, 0, 0, 2, 400, 300, 400, 300},
        FitCase{"unknownMode", 0, 0, 200, 100, 1, 0, 300, 0, 300},
        FitCase{"negativeMode", 0, 0, 200, 100, -1, 400, 400, 400, 400}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.label); });

TEST(FitViewArguments, NullSizeIsRefused) {
    Drawing drawing;
    int32_t size = 10;
    EXPECT_EQ(RESULT_NULL_ARGUMENT, FitViewSize(drawing.get(), 0, nullptr, &size));
    EXPECT_EQ(RESULT_NULL_ARGUMENT, FitViewSize(drawing.get(), 0, &size, nullptr));
    EXPECT_EQ(10, size);
}

}  // namespace
