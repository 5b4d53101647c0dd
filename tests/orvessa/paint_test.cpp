// PaintDrawing into a small 24-bit surface, checked pixel by pixel.
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <ostream>

#include "orvessa_fixtures.h"

namespace {

using ovtest::Drawing;
using ovtest::PathPoints;
using ovtest::Pt;
using ovtest::Square;
using ovtest::Surface;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A drawing whose extent is (minX, minY) - (maxX, maxY), viewed through the
// whole surface.
void Frame(Drawing& drawing, const Surface& surface, double minX, double minY, double maxX,
           double maxY) {
    ovtest::SetExtentXY(drawing.get(), minX, minY, maxX, maxY);
    SetRect(&drawing.handle.view, 0, 0, surface.bitmap.width, surface.bitmap.height);
}

struct PictureCase {
    const char* label;
    std::vector<uint8_t> types;   // of the square (2, 2) - (6, 6), counter-clockwise
    std::vector<std::string> expected;
};
// Named by its label in test output, not dumped byte by byte.
std::ostream& operator<<(std::ostream& out, const PictureCase& c) { return out << c.label; }

class PathPicture : public ::testing::TestWithParam<PictureCase> {};

// The fill always closes a figure; the outline only where a point says so.
TEST_P(PathPicture, FillAndOutline) {
    const PictureCase& c = GetParam();
    Surface surface(8, 8);
    Drawing drawing;
    Frame(drawing, surface, 0, 0, 8, 8);
    PathPoints path;
    path.points = Square(2, 2, 4);
    path.points.resize(c.types.size());
    path.types = c.types;
    ASSERT_EQ(RESULT_OK, ovtest::AddPath(drawing.get(), path));
    drawing.handle.paintFlags = DRAWING_PAINT_OUTLINES;
    ASSERT_EQ(RESULT_OK, PaintDrawing(surface.dc, drawing.get(), 1));
    EXPECT_EQ(c.expected, surface.Picture());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathPicture,
    ::testing::Values(PictureCase{"closedRing",
                                  {6, 2, 2, 2, 3},
                                  {"........",
                                   "........",
                                   "..WWWWW.",
                                   "..W###W.",
                                   "..W###W.",
                                   "..W###W.",
                                   "..WWWWW.",
                                   "........"}},
                      // Four corners, no way back to the start: three sides.
                      PictureCase{"openFigure",
                                  {6, 2, 2, 2},
                                  {"........",
                                   "........",
                                   "..WWWWW.",
                                   "..####W.",
                                   "..####W.",
                                   "..####W.",
                                   "..WWWWW.",
                                   "........"}},
                      // The close bit draws the side back to the figure's start.
                      PictureCase{"closeBitWithoutClosingPoint",
                                  {6, 2, 2, 3},
                                  {"........",
                                   "........",
                                   "..WWWWW.",
                                   "..W###W.",
                                   "..W###W.",
                                   "..W###W.",
                                   "..WWWWW.",
                                   "........"}}),
    [](const ::testing::TestParamInfo<PictureCase>& info) {
        return std::string(info.param.label);
    });

struct StyleCase {
    const char* label;
    int32_t fillFlags;
    int32_t paintFlags;
    int32_t options;
    int32_t grey, outline;   // pixel counts on the 20 x 20 surface
    int32_t outlineColor = 0;
};
std::ostream& operator<<(std::ostream& out, const StyleCase& c) { return out << c.label; }

class PathStyles : public ::testing::TestWithParam<StyleCase> {};

// Two rings of the same orientation, 16 and 8 pixels wide, outlined along
// their drawn edges.
TEST_P(PathStyles, FillOutlineAndHoleFollowTheWords) {
    const StyleCase& c = GetParam();
    Surface surface(20, 20);
    Drawing drawing;
    Frame(drawing, surface, 0, 0, 10, 10);
    PathPoints path;
    path.Ring(Square(1, 1, 8));
    path.Ring(Square(3, 3, 4));
    PathDescriptor descriptor = ovtest::PathOf(path.points, path.types);
    descriptor.fillFlags = c.fillFlags;
    descriptor.outlineColor = c.outlineColor;
    ASSERT_EQ(RESULT_OK, AddShape(drawing.get(), 0, SHAPE_PATH, &descriptor.header, 0));
    drawing.handle.paintFlags = c.paintFlags;
    ASSERT_EQ(RESULT_OK, ApplyDrawingOption(drawing.get(), c.options));
    ASSERT_EQ(RESULT_OK, PaintDrawing(surface.dc, drawing.get(), 1));
    EXPECT_EQ(c.grey, surface.Count(ovtest::kGrey));
    const uint32_t outline = c.outlineColor == 0 ? ovtest::kWhite : ovtest::kRed;
    EXPECT_EQ(c.outline, surface.Count(outline));
    EXPECT_EQ(400 - c.grey - c.outline, surface.Count(ovtest::kBlack));
    if (c.grey == 192) {
        EXPECT_EQ(ovtest::kBlack, surface.At(10, 10)) << "the inner ring is a hole";
        EXPECT_EQ(ovtest::kGrey, surface.At(4, 10));
    }
}

// Outer ring: pixels 2..17 filled, outline on columns and rows 2 and 18
// (64 pixels, 31 of them over the fill); inner ring: hole 6..13, outline on
// 6 and 14 (32 pixels, 17 of them over the fill).
INSTANTIATE_TEST_SUITE_P(
    Cases, PathStyles,
    ::testing::Values(StyleCase{"evenOddFill", 0xA0, 0, 0, 192, 0},
                      StyleCase{"nonZeroFillsTheHole", 0x80, 0, 0, 256, 0},
                      StyleCase{"outlined", 0xE0, 1, 0, 192 - 31 - 17, 96},
                      StyleCase{"outlineNeedsPaintFlag", 0xE0, 2, 0, 192, 0},
                      StyleCase{"outlineNeedsStyleBit", 0xA0, 1, 0, 192, 0},
                      StyleCase{"fillsHidden", 0xE0, 1, 2, 0, 96},
                      StyleCase{"noFillBit", 0x60, 0, 0, 0, 0},
                      StyleCase{"outlineColourOverride", 0xE0, 1, 0, 144, 96, 0x0000FF}),
    [](const ::testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.label); });

TEST(Paint, PointsAndPolylinesAndShapeOrder) {
    Surface surface(10, 10);
    Drawing drawing;
    Frame(drawing, surface, 0, 0, 10, 10);
    PathPoints path;
    path.Ring(Square(0, 0, 10));
    ASSERT_EQ(RESULT_OK, ovtest::AddPath(drawing.get(), path));
    // Later shapes paint over earlier ones.
    ASSERT_EQ(RESULT_OK, ovtest::AddPolyline(drawing.get(), {Pt(0.5, 1.5), Pt(9.5, 1.5)}));
    ASSERT_EQ(RESULT_OK, ovtest::AddPoint(drawing.get(), 5.5, 8.5));
    ASSERT_EQ(RESULT_OK, PaintDrawing(surface.dc, drawing.get(), 1));
    const std::vector<std::string> expected = {
        "####RRR###",
        "####RRR###",
        "####RRR###",
        "##########",
        "##########",
        "##########",
        "##########",
        "##########",
        "WWWWWWWWWW",
        "##########",
    };
    EXPECT_EQ(expected, surface.Picture());

    // Option 1 hides the label points; nothing else changes.
    Surface hidden(10, 10);
    ASSERT_EQ(RESULT_OK, ApplyDrawingOption(drawing.get(), 1));
    ASSERT_EQ(RESULT_OK, PaintDrawing(hidden.dc, drawing.get(), 1));
    EXPECT_EQ(0, hidden.Count(ovtest::kRed));
    EXPECT_EQ(90, hidden.Count(ovtest::kGrey));
}

TEST(Paint, NorthIsUpInBottomUpMemory) {
    Surface surface(10, 10);
    Drawing drawing;
    Frame(drawing, surface, 0, 0, 10, 10);
    ASSERT_EQ(RESULT_OK, ovtest::AddPoint(drawing.get(), 5.5, 9.5));   // top of the extent
    ASSERT_EQ(RESULT_OK, PaintDrawing(surface.dc, drawing.get(), 1));
    // Memory row 9 holds the picture's top line; the marker covers its top two.
    const BitmapRecord& bitmap = surface.bitmap;
    for (int32_t memoryRow = 0; memoryRow < 10; ++memoryRow) {
        const uint8_t* pixel = bitmap.pixels + memoryRow * bitmap.bytesPerLine + 3 * 5;
        const bool red = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 255;
        EXPECT_EQ(memoryRow >= 8, red) << "memory row " << memoryRow;
    }
}

struct MappingCase {
    const char* label;
    RECT view;
    double minX, minY, maxX, maxY;
    double x, y;                 // a one-pixel marker here
    int32_t column, row;         // lands on this pixel, row 0 at the top
};
std::ostream& operator<<(std::ostream& out, const MappingCase& c) { return out << c.label; }

class Mapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(Mapping, OneScaleCentredInTheViewRectangle) {
    const MappingCase& c = GetParam();
    Surface surface(20, 20);
    Drawing drawing;
    ovtest::SetExtentXY(drawing.get(), c.minX, c.minY, c.maxX, c.maxY);
    drawing.handle.view = c.view;
    PointDescriptor point = ovtest::PointAt(c.x, c.y);
    point.markerSize = 1;
    ASSERT_EQ(RESULT_OK, AddShape(drawing.get(), 0, SHAPE_POINT, &point.header, 0));
    ASSERT_EQ(RESULT_OK, PaintDrawing(surface.dc, drawing.get(), 1));
    EXPECT_EQ(1, surface.Count(ovtest::kRed));
    EXPECT_EQ(ovtest::kRed, surface.At(c.column, c.row));

    // The mapping hosts are given for placing the picture puts the point in
    // the pixel it was painted in.
    OvViewMapping mapping;
    ASSERT_EQ(RESULT_OK, ovViewMapping(drawing.get(), &mapping));
    EXPECT_EQ(c.column, int(std::floor(mapping.originX + (c.x - mapping.centreX) * mapping.scale)));
    EXPECT_EQ(c.row, int(std::floor(mapping.originY - (c.y - mapping.centreY) * mapping.scale)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mapping,
    ::testing::Values(
        MappingCase{"identity", {0, 0, 20, 20}, 0, 0, 20, 20, 3.5, 16.5, 3, 3},
        MappingCase{"scaled", {0, 0, 20, 20}, 0, 0, 2, 2, 0.05, 0.05, 0, 19},
        // A wide extent in a square view: 20 x 10 pixels, rows 5..14.
        MappingCase{"centredVertically", {0, 0, 20, 20}, 0, 0, 40, 20, 0.5, 19.5, 0, 5},
        MappingCase{"centredHorizontally", {0, 0, 20, 20}, 0, 0, 10, 20, 0.25, 0.25, 5, 19},
        MappingCase{"offsetView", {10, 4, 20, 14}, 0, 0, 10, 10, 0.5, 9.5, 10, 4},
        // A single spot keeps scale 1 around the view's centre.
        MappingCase{"flatExtent", {0, 0, 20, 20}, 7, 7, 7, 7, 7, 7, 10, 10},
        MappingCase{"flatWidth", {0, 0, 20, 20}, 3, 0, 3, 10, 3, 9.9, 10, 0}),
    [](const ::testing::TestParamInfo<MappingCase>& info) {
        return std::string(info.param.label);
    });

// Coordinates far outside the surface must clip to what the true geometry
// shows, and points that are not finite must drop out without harm.
TEST(Paint, HugeAndNonFiniteCoordinates) {
    // A wedge from the left edge towards a vertex far away along the
    // diagonal: pixels with column - row between -7 and 2, column 2 or more.
    auto paintWedge = [](double far, bool withNaN, Surface& surface) {
        Drawing drawing;
        Frame(drawing, surface, 0, 0, 10, 10);
        PathPoints path;
        std::vector<DrawingPoint> ring = {Pt(2.3, 10), Pt(2.3 + far, 10 - far), Pt(2.3, 0)};
        if (withNaN) ring.insert(ring.begin() + 1, Pt(kNaN, 5));
        path.Ring(ring);
        ASSERT_EQ(RESULT_OK, ovtest::AddPath(drawing.get(), path));
        ASSERT_EQ(RESULT_OK, ovtest::AddPolyline(drawing.get(), {Pt(kInf, 0), Pt(0, kNaN)}));
        ASSERT_EQ(RESULT_OK, ovtest::AddPoint(drawing.get(), kNaN, 1));
        ASSERT_EQ(RESULT_OK, ovtest::AddPoint(drawing.get(), 1e300, -1e300));
        ASSERT_EQ(RESULT_OK, PaintDrawing(surface.dc, drawing.get(), 1));
    };
    Surface near(10, 10);
    paintWedge(1e6, false, near);
    for (int32_t row = 0; row < 10; ++row)
        for (int32_t column = 0; column < 10; ++column) {
            const bool inside = column >= 2 && column - row <= 2 && column - row >= -7;
            EXPECT_EQ(inside ? ovtest::kGrey : ovtest::kBlack, near.At(column, row))
                << "column " << column << ", row " << row;
        }
    const double fars[] = {1e300, 1.7e308};
    for (double far : fars) {
        Surface surface(10, 10);
        paintWedge(far, true, surface);
        EXPECT_EQ(near.Picture(), surface.Picture()) << "far vertex at " << far;
    }
}

// Fills and lines work in integers once clipped, so a scene gives the same
// bytes on every build; this checksum holds for all of them.
TEST(Paint, SceneChecksumIsTheSameOnEveryBuild) {
    Surface surface(64, 48);
    Drawing drawing;
    ovtest::SetExtentXY(drawing.get(), -1.3, -0.7, 1.1, 0.9);
    SetRect(&drawing.handle.view, 3, 5, 61, 45);
    drawing.handle.paintFlags = DRAWING_PAINT_OUTLINES;
    // Literal coordinates only: the test's own arithmetic must not differ
    // between builds either.
    PathPoints star;   // a pentagram: its centre is a hole under even-odd
    star.Ring({Pt(-0.4000, 0.6500), Pt(-0.7233, -0.3450), Pt(0.1231, 0.2700),
               Pt(-0.9231, 0.2700), Pt(-0.0767, -0.3450), Pt(-0.4000, 0.6500)});
    ASSERT_EQ(RESULT_OK, ovtest::AddPath(drawing.get(), star, 0x3366CC));
    PathPoints disc;
    disc.Ring({Pt(0.9800, -0.1000), Pt(0.9874, 0.2257), Pt(0.8030, 0.4200), Pt(0.5946, 0.4206),
               Pt(0.4081, 0.4306), Pt(0.1884, 0.3544), Pt(0.0910, 0.0605), Pt(0.1740, -0.2315),
               Pt(0.2679, -0.4546), Pt(0.3869, -0.7101), Pt(0.6091, -0.7905),
               Pt(0.7855, -0.5840), Pt(0.8741, -0.3413), Pt(0.9800, -0.1000)});
    ASSERT_EQ(RESULT_OK, ovtest::AddPath(drawing.get(), disc));
    ASSERT_EQ(RESULT_OK, ovtest::AddPolyline(drawing.get(),
                                             {Pt(-1.3, -0.7), Pt(1.1, 0.31), Pt(-0.2, 0.9),
                                              Pt(-0.21, -0.69)}));
    ASSERT_EQ(RESULT_OK, ovtest::AddPoint(drawing.get(), 0.05, 0.33));
    ASSERT_EQ(RESULT_OK, PaintDrawing(surface.dc, drawing.get(), 1));

    uint32_t hash = 2166136261u;
    const BitmapRecord& bitmap = surface.bitmap;
    for (int32_t i = 0; i < bitmap.bytesPerLine * bitmap.height; ++i)
        hash = (hash ^ bitmap.pixels[i]) * 16777619u;
    EXPECT_GT(surface.Count(0xCC6633), 50);   // the star's own colour ('?')
    std::string picture;
    for (const std::string& row : surface.Picture()) picture += row + "\n";
    EXPECT_EQ(825844353u, hash) << "picture:\n" << picture;
}

TEST(Paint, RefusesBadSurfacesAndPaintsNothingWithoutAnExtent) {
    Drawing drawing;
    ASSERT_EQ(RESULT_OK, ovtest::AddPoint(drawing.get(), 0, 0));
    EXPECT_EQ(RESULT_BAD_HANDLE, PaintDrawing(nullptr, drawing.get(), 1));
    {
        Surface released(4, 4);
        HDC dc = released.dc;
        ASSERT_EQ(RESULT_OK, BitmapReleaseSurface(dc));
        released.dc = nullptr;
        EXPECT_EQ(RESULT_BAD_HANDLE, PaintDrawing(dc, drawing.get(), 1));
    }
    Surface surface(4, 4);
    EXPECT_EQ(RESULT_NULL_ARGUMENT, PaintDrawing(surface.dc, nullptr, 1));
    DrawingHandle zero;
    std::memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(RESULT_BAD_HANDLE, PaintDrawing(surface.dc, &zero, 1));

    // An empty view rectangle, or an extent that is not finite: nothing lands.
    const double extents[][4] = {{0, 0, 4, 4}, {0, 0, kNaN, 4}, {4, 4, 0, 0}};
    for (const auto& e : extents) {
        ovtest::SetExtentXY(drawing.get(), e[0], e[1], e[2], e[3]);
        SetRect(&drawing.handle.view, 0, 0, e[2] == 4 ? 0 : 4, 4);
        EXPECT_EQ(RESULT_OK, PaintDrawing(surface.dc, drawing.get(), 1));
        OvViewMapping mapping;
        EXPECT_EQ(RESULT_BAD_ARGUMENT, ovViewMapping(drawing.get(), &mapping));
    }
    EXPECT_EQ(16, surface.Count(ovtest::kBlack));
    OvViewMapping mapping;
    EXPECT_EQ(RESULT_BAD_HANDLE, ovViewMapping(&zero, &mapping));
}

// Drawings of different threads share nothing: each thread paints the same
// picture as a painting alone would.
TEST(Paint, ThreadsPaintTheirOwnDrawings) {
    auto paint = [](std::vector<uint8_t>* pixels) {
        Surface surface(24, 24);
        Drawing drawing;
        Frame(drawing, surface, 0, 0, 12, 12);
        for (int32_t k = 0; k < 200; ++k) {
            PathPoints path;
            path.Ring(Square(k % 10, k / 20, 2.5));
            ASSERT_EQ(RESULT_OK, ovtest::AddPath(drawing.get(), path, 0x808080 + k));
        }
        drawing.handle.paintFlags = DRAWING_PAINT_OUTLINES;
        ASSERT_EQ(RESULT_OK, PaintDrawing(surface.dc, drawing.get(), 1));
        const BitmapRecord& bitmap = surface.bitmap;
        pixels->assign(bitmap.pixels, bitmap.pixels + bitmap.byteSize);
    };
    std::vector<uint8_t> alone;
    paint(&alone);
    std::vector<std::vector<uint8_t>> pictures(4);
    std::vector<std::thread> threads;
    for (auto& picture : pictures) threads.emplace_back(paint, &picture);
    for (std::thread& thread : threads) thread.join();
    for (const auto& picture : pictures) EXPECT_TRUE(alone == picture);
    EXPECT_EQ(0, ovLiveDrawings());
}

// A polygon of 200000 edges and 3000 small ones at 1000 x 1000: a fill that
// tested every pixel against every edge would take minutes.
TEST(Paint, LargeDrawingPaintsInLinearTime) {
    Surface surface(1000, 1000);
    Drawing drawing;
    Frame(drawing, surface, 0, 0, 1000, 1000);
    PathPoints big;
    std::vector<DrawingPoint> ring;
    for (int32_t i = 0; i <= 200000; ++i) {
        const double angle = i * 2 * 3.141592653589793 / 200000;
        const double radius = 300 + 150 * std::sin(angle * 37);
        ring.push_back(Pt(500 + radius * std::cos(angle), 500 + radius * std::sin(angle)));
    }
    big.Ring(ring);
    ASSERT_EQ(RESULT_OK, ovtest::AddPath(drawing.get(), big));
    for (int32_t k = 0; k < 3000; ++k) {
        PathPoints small;
        small.Ring(Square(k % 60 * 16.0 + 3, k / 60 * 19.0 + 2, 9));
        ASSERT_EQ(RESULT_OK, ovtest::AddPath(drawing.get(), small));
    }
    drawing.handle.paintFlags = DRAWING_PAINT_OUTLINES;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RESULT_OK, PaintDrawing(surface.dc, drawing.get(), 1));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    EXPECT_GT(surface.Count(ovtest::kGrey), 200000);
}

}  // namespace
