// Drawings, descriptors and surfaces for the vector kernel's tests, filled the
// way the filter fills them.
#ifndef TESTS_ORVESSA_FIXTURES_H
#define TESTS_ORVESSA_FIXTURES_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/orvessa/orvessa_ext.h"
#include "platform/zandrel/zandrel_ext.h"

namespace ovtest {

// A zero-filled handle, set up on construction and freed on destruction.
struct Drawing {
    DrawingHandle handle;
    Drawing() {
        // The memset comes first because it would wipe the revision. Both writes precede
        // InitDrawing, so the kernel is handed a record with no stray stack bytes.
        std::memset(&handle, 0, sizeof(handle));
        handle.revision = DRAWING_REVISION;
        // ASSERT_EQ cannot stand in a constructor because it returns from the function, so a
        // failed setup is recorded and the test runs on.
        EXPECT_EQ(RESULT_OK, InitDrawing(&handle));
    }
    ~Drawing() { FreeDrawing(&handle); }
    // A copy would hold the same handle bytes, and both destructors would hand them to
    // FreeDrawing.
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
    DrawingHandle* get() { return &handle; }
};

// At most 64 UTF-16 units are copied. A shorter name is followed by the zeros of the memset; one
// of 64 or more fills entries 0 to 63 and gets no terminator from the loop.
inline LayerDescriptor LayerNamed(const std::u16string& name) {
    LayerDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    descriptor.size = sizeof(LayerDescriptor);
    for (size_t i = 0; i < name.size() && i < 64; ++i) descriptor.name[i] = name[i];
    descriptor.word132 = 1;
    return descriptor;
}

// Leaves z and word zero, which the shape tests count on as a point that carries nothing extra.
inline DrawingPoint Pt(double x, double y) {
    DrawingPoint point;
    std::memset(&point, 0, sizeof(point));
    point.x = x;
    point.y = y;
    return point;
}

// The descriptor borrows the vector's storage, so the vector must outlive it and must not grow
// before AddShape has run. The non-const reference keeps temporaries from being passed.
inline PolylineDescriptor PolylineOf(std::vector<DrawingPoint>& points) {
    PolylineDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    InitShapeDescriptor(&descriptor.header);
    // InitShapeDescriptor leaves size and kind untouched, so each builder writes its own after the
    // call.
    descriptor.header.size = sizeof(PolylineDescriptor);
    descriptor.header.kind = SHAPE_POLYLINE;
    descriptor.points = points.data();
    descriptor.pointCount = int32_t(points.size());
    descriptor.style = 64;
    return descriptor;
}

// Borrows both arrays, as PolylineOf does. The count comes from points alone, so types needs at
// least as many entries.
inline PathDescriptor PathOf(std::vector<DrawingPoint>& points, std::vector<uint8_t>& types) {
    PathDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    InitShapeDescriptor(&descriptor.header);
    descriptor.header.size = sizeof(PathDescriptor);
    descriptor.header.kind = SHAPE_PATH;
    descriptor.points = points.data();
    descriptor.pointCount = int32_t(points.size());
    descriptor.types = types.data();
    descriptor.style = 64;
    // 0x80 asks for the fill, 0x40 for the outline and 0x20 for even-odd instead of non-zero
    // filling. The outline appears only if the drawing's paintFlags ask for it too.
    descriptor.fillFlags = 0xE0;
    descriptor.fillColor = 0x808080;
    return descriptor;
}

inline PointDescriptor PointAt(double x, double y) {
    PointDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    InitShapeDescriptor(&descriptor.header);
    descriptor.header.size = sizeof(PointDescriptor);
    descriptor.header.kind = SHAPE_POINT;
    descriptor.x = x;
    descriptor.y = y;
    descriptor.style = 64;
    // Three pixels across: at (5.5, 8.5) in a one-to-one 10 x 10 view it covers columns 4 to 6 of
    // the top three lines.
    descriptor.markerSize = 3;
    descriptor.marker = 1007;
    // Red sits in the low byte, so 255 is pure red and reads back from Surface::At as 0xFF0000.
    descriptor.color = 255;
    return descriptor;
}

// Rings as a path: each ring's first point a move, the others lines, the
// last one closing.
struct PathPoints {
    // Parallel arrays: entry i of types belongs to entry i of points.
    std::vector<DrawingPoint> points;
    std::vector<uint8_t> types;
    // Appends, so several calls build one path of several rings. The ring must not be empty:
    // types.back() would then touch the previous ring's last point or an empty vector.
    void Ring(const std::vector<DrawingPoint>& ring) {
        for (size_t i = 0; i < ring.size(); ++i) {
            points.push_back(ring[i]);
            types.push_back(i == 0 ? PT_MOVETO_TYPE : PT_LINETO_TYPE);
        }
        // Or-ed in, so the last point stays a line as well: 2 | 1 = 3, and a five-point ring gets
        // 6, 2, 2, 2, 3.
        types.back() |= PT_CLOSEFIGURE_BIT;
    }
};

// Counter-clockwise with y upwards, the start repeated as a fifth point: Square(2, 2, 4) runs (2,
// 2), (6, 2), (6, 6), (2, 6), (2, 2).
inline std::vector<DrawingPoint> Square(double left, double bottom, double side) {
    return {Pt(left, bottom), Pt(left + side, bottom), Pt(left + side, bottom + side),
            Pt(left, bottom + side), Pt(left, bottom)};
}

// fillColor has red in its low byte, the reverse of Surface::At: 0x3366CC given here is read back
// as 0xCC6633.
inline int32_t AddPath(DrawingHandle* drawing, PathPoints& path, int32_t fillColor = 0x808080) {
    PathDescriptor descriptor = PathOf(path.points, path.types);
    descriptor.fillColor = fillColor;
    return AddShape(drawing, 0, SHAPE_PATH, &descriptor.header, 0);
}

// Taken by value so that callers can pass a braced list. The copy dies on return, which works
// because AddShape keeps its own points.
inline int32_t AddPolyline(DrawingHandle* drawing, std::vector<DrawingPoint> points) {
    PolylineDescriptor descriptor = PolylineOf(points);
    return AddShape(drawing, 0, SHAPE_POLYLINE, &descriptor.header, 0);
}

inline int32_t AddPoint(DrawingHandle* drawing, double x, double y) {
    PointDescriptor descriptor = PointAt(x, y);
    return AddShape(drawing, 0, SHAPE_POINT, &descriptor.header, 0);
}

// The corners go through unordered and unchecked, so tests can pass reversed or NaN extents. A
// failed assertion leaves only this helper, not the calling test.
inline void SetExtentXY(DrawingHandle* drawing, double minX, double minY, double maxX,
                        double maxY) {
    DrawingPoint low = Pt(minX, minY), high = Pt(maxX, maxY);
    ASSERT_EQ(RESULT_OK, SetExtent(drawing, &low, &high));
}

// A black 24-bit bitmap with a drawing surface on it.
struct Surface {
    BitmapRecord bitmap;
    HDC dc = nullptr;
    Surface(int32_t width, int32_t height) {
        std::memset(&bitmap, 0, sizeof(bitmap));
        EXPECT_EQ(RESULT_OK, BitmapInit(&bitmap, sizeof(bitmap), width, height, 24));
        EXPECT_EQ(RESULT_OK, BitmapAllocate(&bitmap, 1));
        dc = BitmapCreateSurface(&bitmap);
        EXPECT_NE(nullptr, dc);
    }
    ~Surface() {
        // The surface goes before the bitmap it draws on. A test that releases dc itself must set
        // it to null, or it would be released twice here.
        if (dc) BitmapReleaseSurface(dc);
        BitmapFree(&bitmap);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // The colour at column x of the picture's line y (0 = top) as 0xRRGGBB.
    uint32_t At(int32_t x, int32_t y) const {
        // Rows lie bottom-up in memory: in a bitmap 10 high, y = 0 reads memory row 9. Pixels are
        // stored blue, green, red. Nothing checks the range, so x and y must lie inside the
        // bitmap.
        const uint8_t* p = bitmap.pixels + (bitmap.height - 1 - y) * bitmap.bytesPerLine + 3 * x;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    // The picture as rows of characters, top line first: '.' black, '#' grey,
    // 'W' white, 'R' red, '?' anything else.
    std::vector<std::string> Picture() const {
        std::vector<std::string> rows;
        for (int32_t y = 0; y < bitmap.height; ++y) {
            std::string row;
            for (int32_t x = 0; x < bitmap.width; ++x) {
                switch (At(x, y)) {
                case 0x000000: row += '.'; break;
                case 0x808080: row += '#'; break;
                case 0xFFFFFF: row += 'W'; break;
                case 0xFF0000: row += 'R'; break;
                default: row += '?'; break;
                }
            }
            rows.push_back(row);
        }
        return rows;
    }
    // Counts exact matches only; color is in At's 0xRRGGBB order, like the constants below.
    int32_t Count(uint32_t color) const {
        int32_t n = 0;
        for (int32_t y = 0; y < bitmap.height; ++y)
            for (int32_t x = 0; x < bitmap.width; ++x) n += At(x, y) == color;
        return n;
    }
};

constexpr uint32_t kBlack = 0x000000, kGrey = 0x808080, kWhite = 0xFFFFFF, kRed = 0xFF0000;

}  // namespace ovtest

#endif
