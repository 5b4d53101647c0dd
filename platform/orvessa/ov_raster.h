// The painter's pixel work: spans, lines, markers and polygon filling into a
// 24- or 32-bit bottom-up BGR surface.
//
// Coordinates are picture pixels as doubles: x to the right, y downwards,
// pixel (i, j) covering [i, i+1) x [j, j+1), its centre at (i + 0.5, j + 0.5).
// Callers hand in finite values of any size; everything is clipped in double
// precision before it becomes an integer, and the fill works in fixed point
// (1/256 pixel) so that every build gives the same pixels.
#ifndef PLATFORM_ORVESSA_OV_RASTER_H
#define PLATFORM_ORVESSA_OV_RASTER_H

#include <stdint.h>

#include "ov_state.h"

namespace ov {

struct Canvas {
    uint8_t* pixels;        // memory row 0 is the picture's bottom line
    int32_t width;
    int32_t height;
    int32_t bytesPerLine;
    int32_t bytesPerPixel;  // 3 or 4, blue first
};

struct Rgb {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
};

Rgb RgbFromColorRef(int32_t color);   // 0x00BBGGRR

// int32_t(std::floor(value)) without the library call the 32-bit build makes
// for floor: the painter takes it for every edge and line end. Exact for
// values strictly inside the int32_t range, which clipped values are.
inline int32_t FloorToInt(double value) {
    const int32_t truncated = int32_t(value);
    return double(truncated) > value ? truncated - 1 : truncated;
}

// The half-open rectangle [left, right) x [top, bottom), clipped to the canvas.
void FillRect(const Canvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
              Rgb color);

// A 1-pixel line with both end pixels set.
void DrawLine(const Canvas& canvas, double x0, double y0, double x1, double y1, Rgb color);

// One scanline polygon fill: edges are collected, then painted in one sweep
// over an edge table and an active edge list. The storage is kept between
// polygons of one painting.
struct FillEdge {
    int32_t rowStart;   // first picture row whose centre the edge crosses
    int32_t rowEnd;     // one past the last
    int32_t winding;    // +1 downwards, -1 upwards
    int32_t pad;
    int64_t x;          // crossing at the current row, 1/256 pixel, rounded down
    int64_t remainder;  // exact fraction of x, in units of 1/dy
    int64_t step;       // x change per row, whole part
    int64_t stepRemainder;
    int64_t dy;
};

struct PolygonFill {
    Array<FillEdge> edges;
    Array<int32_t> order;    // edge indices by first row
    Array<int32_t> counts;   // per row of the polygon, for ordering
    Array<int32_t> active;   // edge indices crossing the current row
    int32_t firstRow;
    int32_t endRow;
};

void PolygonFillInit(PolygonFill& fill);
void PolygonFillRelease(PolygonFill& fill);
void PolygonFillBegin(PolygonFill& fill);
// False when memory ran out; the polygon is then not painted.
bool PolygonFillAddEdge(PolygonFill& fill, const Canvas& canvas, double x0, double y0, double x1,
                        double y1);
bool PolygonFillPaint(PolygonFill& fill, const Canvas& canvas, Rgb color, bool evenOdd);

}  // namespace ov

#endif
