// Shape descriptors and AddShape: what is copied, what is refused.
#include <memory>

#include <ostream>

#include "orvessa_fixtures.h"

namespace {

using ovtest::Drawing;
using ovtest::Pt;

// The buffer is as large as a path descriptor and filled with a marker byte, so a write outside
// the shared defaults shows up as a changed byte, whether it falls before them or in the geometry
// behind.
TEST(ShapeDescriptor, InitWritesOnlyTheSharedDefaults) {
    uint8_t bytes[sizeof(PathDescriptor)];
    std::memset(bytes, 0xAB, sizeof(bytes));
    ShapeDescriptor* descriptor = reinterpret_cast<ShapeDescriptor*>(bytes);
    ASSERT_EQ(RESULT_OK, InitShapeDescriptor(descriptor));
    EXPECT_EQ(1, descriptor->penWidth);
    EXPECT_EQ(1, descriptor->visible);
    for (int32_t word : descriptor->reserved16) EXPECT_EQ(0, word);
    // Size and kind are written by the caller afterwards; the geometry after
    // byte 32 is the caller's too.
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(0xAB, bytes[i]) << "byte " << i;
    // Only bytes 8 to 31 are left out of the two marker loops; the call may write there.
    for (size_t i = 32; i < sizeof(bytes); ++i) EXPECT_EQ(0xAB, bytes[i]) << "byte " << i;
    EXPECT_EQ(RESULT_NULL_ARGUMENT, InitShapeDescriptor(nullptr));
}

// Adds one shape of each kind, ruins or frees the source arrays, and only then reads the shapes
// back by index, so a kernel that kept a pointer instead of a copy would return wrong values.
TEST(AddShape, CopiesPointsTypesAndStyleWords) {
    Drawing drawing;
    {
        // Heap arrays the caller frees right after the call, as the filter does.
        std::unique_ptr<DrawingPoint[]> points(new DrawingPoint[3]);
        std::unique_ptr<uint8_t[]> types(new uint8_t[3]);
        for (int32_t i = 0; i < 3; ++i) {
            points[i] = Pt(i, 10 + i);
            points[i].z = 0.5 * i;
            // A non-zero word on each point makes the shape carry extra entries, so zw must come
            // back non-null even though the first point's z is 0.
            points[i].word = 7;
            types[i] = i == 0 ? PT_MOVETO_TYPE : PT_LINETO_TYPE;
        }
        types[2] |= PT_CLOSEFIGURE_BIT;
        PathDescriptor path;
        std::memset(&path, 0, sizeof(path));
        InitShapeDescriptor(&path.header);
        // A plain number where PathOf uses sizeof, so this call does not silently follow a change
        // in the struct's layout.
        path.header.size = 332;
        path.header.kind = SHAPE_PATH;
        path.points = points.get();
        path.pointCount = 3;
        path.types = types.get();
        path.style = 64;
        path.fillFlags = 0xE0;
        path.fillColor = 0x808080;
        ASSERT_EQ(RESULT_OK, AddShape(drawing.get(), 0, SHAPE_PATH, &path.header, 0));

        std::vector<DrawingPoint> line = {Pt(-1, -2), Pt(3, 4)};
        PolylineDescriptor polyline = ovtest::PolylineOf(line);
        ASSERT_EQ(RESULT_OK, AddShape(drawing.get(), 0, SHAPE_POLYLINE, &polyline.header, 0));
        // Overwrites the source points after the call; a kept pointer would now give 99 instead of
        // -1 and 4.
        line.assign(2, Pt(99, 99));

        PointDescriptor point = ovtest::PointAt(5.5, 6.5);
        // Gives the point shape a z to carry; without it PointAt leaves z at zero.
        point.z = 2.0;
        ASSERT_EQ(RESULT_OK, AddShape(drawing.get(), 0, SHAPE_POINT, &point.header, 0));
        // Freed memory may keep its old contents, so the arrays are spoiled before they are
        // released. Doubles made of 0xFF bytes are NaN, which compares equal to nothing.
        std::memset(points.get(), 0xFF, 3 * sizeof(DrawingPoint));
        std::memset(types.get(), 0xFF, 3);
    }
    ASSERT_EQ(3, ovShapeCount(drawing.get()));
    EXPECT_EQ(1, ovShapeCountOfKind(drawing.get(), SHAPE_PATH));
    EXPECT_EQ(1, ovShapeCountOfKind(drawing.get(), SHAPE_POLYLINE));
    EXPECT_EQ(1, ovShapeCountOfKind(drawing.get(), SHAPE_POINT));

    OvShapeInfo path;
    ASSERT_EQ(RESULT_OK, ovShapeAt(drawing.get(), 0, &path));
    EXPECT_EQ(SHAPE_PATH, path.kind);
    ASSERT_EQ(3, path.pointCount);
    ASSERT_NE(nullptr, path.zw);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(double(i), path.xy[i].x);
        EXPECT_EQ(10.0 + i, path.xy[i].y);
        EXPECT_EQ(0.5 * i, path.zw[i].z);
        EXPECT_EQ(7, path.zw[i].word);
    }
    ASSERT_NE(nullptr, path.types);
    // Plain numbers instead of the constants used above: 6 is a move, 2 a line, and 3 a line that
    // also closes the figure.
    EXPECT_EQ(6, path.types[0]);
    EXPECT_EQ(2, path.types[1]);
    EXPECT_EQ(3, path.types[2]);
    EXPECT_EQ(64, path.style);
    EXPECT_EQ(0xE0, path.fillFlags);
    EXPECT_EQ(0x808080, path.fillColor);

    OvShapeInfo line;
    ASSERT_EQ(RESULT_OK, ovShapeAt(drawing.get(), 1, &line));
    EXPECT_EQ(SHAPE_POLYLINE, line.kind);
    ASSERT_EQ(2, line.pointCount);
    EXPECT_EQ(-1.0, line.xy[0].x);
    EXPECT_EQ(4.0, line.xy[1].y);
    // The points came from Pt with z and word zero, so no extra entries exist for this shape, and
    // a polyline has no type bytes.
    EXPECT_EQ(nullptr, line.zw);
    EXPECT_EQ(nullptr, line.types);
    EXPECT_EQ(64, line.style);

    OvShapeInfo point;
    ASSERT_EQ(RESULT_OK, ovShapeAt(drawing.get(), 2, &point));
    EXPECT_EQ(SHAPE_POINT, point.kind);
    // A point shape reads back through the same arrays as the others, as a geometry of exactly one
    // point.
    ASSERT_EQ(1, point.pointCount);
    EXPECT_EQ(5.5, point.xy[0].x);
    EXPECT_EQ(6.5, point.xy[0].y);
    ASSERT_NE(nullptr, point.zw);
    EXPECT_EQ(2.0, point.zw[0].z);
    EXPECT_EQ(64, point.style);
    EXPECT_EQ(3, point.markerSize);
    EXPECT_EQ(1007, point.marker);
    EXPECT_EQ(255, point.color);

    // With three shapes stored the valid indices are 0 to 2; the values just outside either end
    // are refused.
    EXPECT_EQ(RESULT_BAD_ARGUMENT, ovShapeAt(drawing.get(), 3, &point));
    EXPECT_EQ(RESULT_BAD_ARGUMENT, ovShapeAt(drawing.get(), -1, &point));
}

// Shape s has s % 17 + 1 points, 1 to 17 of them, 2667 in all. Uneven lengths make a wrong start
// offset visible, since x holds the shape's number and y the point's.
TEST(AddShape, ManyShapesKeepTheirOwnPointsInOrder) {
    Drawing drawing;
    // Enough points to make the kernel's storage grow several times.
    for (int32_t s = 0; s < 300; ++s) {
        std::vector<DrawingPoint> points;
        for (int32_t i = 0; i <= s % 17; ++i) points.push_back(Pt(s, i));
        ASSERT_EQ(RESULT_OK, ovtest::AddPolyline(drawing.get(), points));
    }
    for (int32_t s = 0; s < 300; ++s) {
        OvShapeInfo info;
        ASSERT_EQ(RESULT_OK, ovShapeAt(drawing.get(), s, &info));
        ASSERT_EQ(s % 17 + 1, info.pointCount);
        EXPECT_EQ(double(s), info.xy[0].x);
        // The last point pins the end of the range: shape 20 has 20 % 17 + 1 = 4 points, so its
        // last y is 3.
        EXPECT_EQ(double(s % 17), info.xy[info.pointCount - 1].y);
    }
}

// Each round reads shape number round and appends a copy of it, passing the drawing's own type
// array back as the source. AddShape must cope with its input moving while it makes room.
TEST(AddShape, CopiesTypesReadBackFromTheSameDrawing) {
    Drawing drawing;
    ovtest::PathPoints path;
    std::vector<DrawingPoint> ring;
    for (int32_t i = 0; i < 40; ++i) ring.push_back(Pt(i, -i));
    path.Ring(ring);
    ASSERT_EQ(RESULT_OK, ovtest::AddPath(drawing.get(), path));
    // Each copy doubles the stored type bytes, so their storage moves while
    // the source array still points into it.
    for (int32_t round = 0; round < 6; ++round) {
        OvShapeInfo info;
        // Fetched anew in each round, because the pointers in an older info may be stale once
        // AddShape has grown the storage.
        ASSERT_EQ(RESULT_OK, ovShapeAt(drawing.get(), round, &info));
        std::vector<DrawingPoint> points;
        // Coordinates are kept apart from z and word, so whole records have to be rebuilt point by
        // point. These are the test's own copy; only the types alias the drawing.
        for (int32_t i = 0; i < info.pointCount; ++i) points.push_back(ovShapePoint(&info, i));
        // Exists only to satisfy PathOf's reference parameter; the empty array's pointer is
        // replaced before AddShape sees it.
        std::vector<uint8_t> unused;
        PathDescriptor descriptor = ovtest::PathOf(points, unused);
        descriptor.types = const_cast<uint8_t*>(info.types);
        ASSERT_EQ(RESULT_OK, AddShape(drawing.get(), 0, SHAPE_PATH, &descriptor.header, 0));
    }
    OvShapeInfo last;
    // One original and six copies make seven shapes, so the last has index 6. It has passed
    // through every round, and damage in any of them would carry over to it.
    ASSERT_EQ(RESULT_OK, ovShapeAt(drawing.get(), 6, &last));
    ASSERT_EQ(40, last.pointCount);
    for (int32_t i = 0; i < 40; ++i) {
        EXPECT_EQ(double(-i), last.xy[i].y);
        EXPECT_EQ(path.types[size_t(i)], last.types[i]) << i;
    }

    // The kept x and y are no DrawingPoint records: handed back as if they
    // were, they are refused instead of read past their end.
    PolylineDescriptor line = ovtest::PolylineOf(ring);
    // The count stays at the ring's 40, but the entries are bare x and y pairs, smaller than the
    // DrawingPoint records the descriptor promises.
    line.points = reinterpret_cast<DrawingPoint*>(const_cast<OvPointXY*>(last.xy));
    EXPECT_EQ(RESULT_BAD_ARGUMENT, AddShape(drawing.get(), 0, SHAPE_POLYLINE, &line.header, 0));
    // Still the seven from before: the refused call added nothing.
    EXPECT_EQ(7, ovShapeCount(drawing.get()));
}

// z and the word are kept only for the shapes that carry any; every shape
// must still give back exactly the bytes it was given, beside shapes that
// carry none.
struct ExtraCase {
    const char* label;
    // Raw bits rather than a double, so that a negative zero or a particular NaN can be written
    // down and handed over exactly.
    uint64_t zBits;   // of the middle point; the others carry nothing
    int32_t word;
    bool kept;        // whether the shape has entries of its own
};
std::ostream& operator<<(std::ostream& out, const ExtraCase& c) { return out << c.label; }

class ExtraWords : public ::testing::TestWithParam<ExtraCase> {};

// Four polylines of three points each. Shape 2 is the one under test; shapes 1 and 3 carry
// nothing, so entries leaking over from a neighbour would show up in them.
TEST_P(ExtraWords, AreKeptBitForBitBesideShapesWithout) {
    const ExtraCase& c = GetParam();
    Drawing drawing;
    std::vector<std::vector<DrawingPoint>> given(4);
    for (size_t s = 0; s < given.size(); ++s)
        for (int32_t i = 0; i < 3; ++i) given[s].push_back(Pt(double(s), i));
    // Shape 0 carries a z of its own, so that the others' entries do not
    // begin at the start of the kernel's storage.
    given[0][0].z = 1.5;
    // Copied as bytes, because passing a signalling NaN through a floating-point register can turn
    // it into a quiet one on some processors.
    std::memcpy(&given[2][1].z, &c.zBits, sizeof c.zBits);
    given[2][1].word = c.word;
    for (std::vector<DrawingPoint>& points : given)
        ASSERT_EQ(RESULT_OK, ovtest::AddPolyline(drawing.get(), points));

    // Shape 0 has its own z, shape 2 follows the case, and the other two must report no entries.
    const bool kept[] = {true, false, c.kept, false};
    for (int32_t s = 0; s < 4; ++s) {
        OvShapeInfo info;
        ASSERT_EQ(RESULT_OK, ovShapeAt(drawing.get(), s, &info));
        EXPECT_EQ(kept[s], info.zw != nullptr) << "shape " << s;
        ASSERT_EQ(3, info.pointCount);
        for (int32_t i = 0; i < 3; ++i) {
            // Joins the stored x and y with z and word, or with zeros where the shape has no
            // entries.
            const DrawingPoint back = ovShapePoint(&info, i);
            // Compared as bytes, since == would take -0.0 for 0.0 and would reject a NaN that came
            // back intact.
            EXPECT_EQ(0, std::memcmp(&back, &given[size_t(s)][size_t(i)], sizeof back))
                << "shape " << s << " point " << i;
        }
    }
}

// Whether entries are kept depends on the bits, not the value: negative zero equals 0.0 and still
// has to be kept, as does the tiny number whose only set bit is the lowest. 0x4000000000000000 is
// 2.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtraWords,
    ::testing::Values(ExtraCase{"none", 0, 0, false},
                      ExtraCase{"wordOnly", 0, -1, true},
                      ExtraCase{"zOnly", 0x4000000000000000ull, 0, true},
                      ExtraCase{"negativeZero", 0x8000000000000000ull, 0, true},
                      ExtraCase{"lowBitsOfZ", 1, 0, true},
                      ExtraCase{"signallingNan", 0x7FF0000000000001ull, 0, true}),
    [](const ::testing::TestParamInfo<ExtraCase>& info) {
        // The label becomes part of the test's name, so it must be unique in its suite and made of
        // characters gtest accepts there, which excludes spaces.
        return std::string(info.param.label);
    });

// The kind is given twice, as AddShape's argument and inside the descriptor, and the size once;
// each case breaks the agreement between them.
struct DescriptorCase {
    const char* label;
    int32_t kind;            // AddShape's argument
    int32_t descriptorKind;
    int32_t size;
};
// Named by its label in test output, not dumped byte by byte.
std::ostream& operator<<(std::ostream& out, const DescriptorCase& c) { return out << c.label; }

class DescriptorMismatch : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorMismatch, IsRefusedAsBadFormat) {
    const DescriptorCase& c = GetParam();
    Drawing drawing;
    // 400 bytes exceed the 332 of a path, so no size claimed here reaches past the buffer. Zero
    // geometry means no points and null arrays, which a polyline or path may have, so for those
    // only the header can cause the refusal.
    std::vector<uint8_t> bytes(400, 0);   // room for every kind, zero geometry
    ShapeDescriptor* descriptor = reinterpret_cast<ShapeDescriptor*>(bytes.data());
    InitShapeDescriptor(descriptor);
    // Written after InitShapeDescriptor, which leaves both fields as the caller had them.
    descriptor->kind = c.descriptorKind;
    descriptor->size = c.size;
    EXPECT_EQ(RESULT_BAD_FORMAT, AddShape(drawing.get(), 0, c.kind, descriptor, 0));
    EXPECT_EQ(0, ovShapeCount(drawing.get()));
}

// A path takes 332 and a polyline 104. In kindDisagrees the size fits the argument, so only the
// descriptor's kind is off; in unknownKind both kinds agree on 2 and are still refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorMismatch,
    ::testing::Values(DescriptorCase{"polylineAsPathSize", SHAPE_POLYLINE, SHAPE_POLYLINE, 332},
                      DescriptorCase{"pathAsPolylineSize", SHAPE_PATH, SHAPE_PATH, 104},
                      DescriptorCase{"pointAsPolylineSize", SHAPE_POINT, SHAPE_POINT, 104},
                      DescriptorCase{"pointSizeZero", SHAPE_POINT, SHAPE_POINT, 0},
                      DescriptorCase{"kindDisagrees", SHAPE_POLYLINE, SHAPE_PATH, 104},
                      DescriptorCase{"unknownKind", 2, 2, 104}),
    [](const ::testing::TestParamInfo<DescriptorCase>& info) {
        return std::string(info.param.label);
    });

struct GeometryCase {
    const char* label;
    int32_t kind;
    int32_t count;
    // Whether a real one-element array or a null pointer is passed; the same goes for types.
    bool points;
    bool types;
    int32_t expected;
};
std::ostream& operator<<(std::ostream& out, const GeometryCase& c) { return out << c.label; }

class Geometry : public ::testing::TestWithParam<GeometryCase> {};

// The arrays given are one point long: a count beyond that must be refused
// before anything is read (the sanitizer builds see a read past it).
TEST_P(Geometry, CountsAndArraysAreCheckedBeforeReading) {
    const GeometryCase& c = GetParam();
    Drawing drawing;
    DrawingPoint one = Pt(1, 1);
    uint8_t type = PT_MOVETO_TYPE;
    // A path descriptor serves both kinds because it is the larger; the size field tells AddShape
    // which layout to expect.
    PathDescriptor path;
    std::memset(&path, 0, sizeof(path));
    InitShapeDescriptor(&path.header);
    path.header.kind = c.kind;
    path.header.size = c.kind == SHAPE_PATH ? 332 : 104;
    // Points and count sit at the same offsets in both descriptors.
    path.points = c.points ? &one : nullptr;
    path.pointCount = c.count;
    // A polyline is given no type array, so the types column has no effect on its cases.
    if (c.kind == SHAPE_PATH) path.types = c.types ? &type : nullptr;
    EXPECT_EQ(c.expected, AddShape(drawing.get(), 0, c.kind, &path.header, 0));
    // A refused shape must leave the count at 0, not a half-added entry.
    EXPECT_EQ(c.expected == RESULT_OK ? 1 : 0, ovShapeCount(drawing.get()));
    if (c.expected == RESULT_OK) {
        OvShapeInfo info;
        ASSERT_EQ(RESULT_OK, ovShapeAt(drawing.get(), 0, &info));
        EXPECT_EQ(c.count, info.pointCount);
    }
}

// An empty shape needs no arrays, but any other count needs points, and a path needs types as
// well. INT32_MAX is a valid positive count with arrays present, so it is refused for its size,
// with a different code from the malformed cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, Geometry,
    ::testing::Values(
        GeometryCase{"polylineEmpty", SHAPE_POLYLINE, 0, false, false, RESULT_OK},
        GeometryCase{"pathEmpty", SHAPE_PATH, 0, false, false, RESULT_OK},
        GeometryCase{"polylineOnePoint", SHAPE_POLYLINE, 1, true, false, RESULT_OK},
        GeometryCase{"polylineNegative", SHAPE_POLYLINE, -1, true, false, RESULT_BAD_ARGUMENT},
        GeometryCase{"pathNegative", SHAPE_PATH, -5, true, true, RESULT_BAD_ARGUMENT},
        GeometryCase{"polylineNullPoints", SHAPE_POLYLINE, 3, false, false, RESULT_BAD_ARGUMENT},
        GeometryCase{"pathNullPoints", SHAPE_PATH, 3, false, true, RESULT_BAD_ARGUMENT},
        GeometryCase{"pathNullTypes", SHAPE_PATH, 1, true, false, RESULT_BAD_ARGUMENT},
        // More bytes than the address space holds: refused, never read.
        GeometryCase{"polylineHuge", SHAPE_POLYLINE, INT32_MAX, true, false, RESULT_NO_MEMORY},
        GeometryCase{"pathHuge", SHAPE_PATH, INT32_MAX, true, true, RESULT_NO_MEMORY}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) {
        return std::string(info.param.label);
    });

TEST(AddShape, InjectedFaultAddsNothing) {
    Drawing drawing;
    // Makes the second AddShape call fail and leaves the first and third alone, which puts a
    // failure between two successes.
    zdFailOp("AddShape", 2, RESULT_NO_MEMORY);
    EXPECT_EQ(RESULT_OK, ovtest::AddPoint(drawing.get(), 0, 0));
    EXPECT_EQ(RESULT_NO_MEMORY, ovtest::AddPoint(drawing.get(), 1, 1));
    EXPECT_EQ(RESULT_OK, ovtest::AddPoint(drawing.get(), 2, 2));
    ASSERT_EQ(2, ovShapeCount(drawing.get()));
    OvShapeInfo info;
    ASSERT_EQ(RESULT_OK, ovShapeAt(drawing.get(), 1, &info));
    // Index 1 holds the third point, with x = 2: the failed call left neither a gap nor stray
    // coordinates behind.
    EXPECT_EQ(2.0, info.xy[0].x);
    EXPECT_EQ(RESULT_NULL_ARGUMENT, AddShape(drawing.get(), 0, SHAPE_POINT, nullptr, 0));
}

}  // namespace
