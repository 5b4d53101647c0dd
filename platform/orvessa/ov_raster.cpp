// Spans, lines, rectangles and the scanline polygon fill.
#include "ov_raster.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {
// Geometry is clipped to the canvas grown by this margin, so that clipped
// edges and lines end safely outside every pixel centre.
constexpr double kMargin = 2.0;

constexpr int32_t kFixedShift = 8;                  // 1/256 pixel
constexpr int64_t kFixedOne = int64_t(1) << kFixedShift;
constexpr int64_t kFixedHalf = kFixedOne / 2;

// Exact for clipped values: the painter refuses canvases whose fixed-point
// coordinates would not fit 32 bits.
int32_t ToFixed(double value) { return FloorToInt(value * double(kFixedOne) + 0.5); }

// floor(numerator / denominator) for a positive denominator.
int64_t FloorDiv(int64_t numerator, int64_t denominator) {
    int64_t quotient = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0) --quotient;
    return quotient;
}

// The first pixel (row or column) whose centre is at or after the fixed value.
int64_t FirstCentreAtOrAfter(int64_t fixed) {
    return (fixed - kFixedHalf + kFixedOne - 1) >> kFixedShift;
}

uint8_t* PixelAt(const Canvas& canvas, int32_t x, int32_t y) {
    const int32_t memoryRow = canvas.height - 1 - y;
    return canvas.pixels + ptrdiff_t(memoryRow) * canvas.bytesPerLine +
           ptrdiff_t(x) * canvas.bytesPerPixel;
}

void FillSpan(const Canvas& canvas, int32_t y, int64_t left, int64_t right, Rgb color) {
    if (y < 0 || y >= canvas.height) return;
    if (left < 0) left = 0;
    if (right > canvas.width) right = canvas.width;
    if (left >= right) return;
    uint8_t* pixel = PixelAt(canvas, int32_t(left), y);
    for (int64_t x = left; x < right; ++x) {
        pixel[0] = color.blue;
        pixel[1] = color.green;
        pixel[2] = color.red;
        pixel += canvas.bytesPerPixel;
    }
}

void PlotPixel(const Canvas& canvas, int32_t x, int32_t y, Rgb color) {
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
    uint8_t* pixel = PixelAt(canvas, x, y);
    pixel[0] = color.blue;
    pixel[1] = color.green;
    pixel[2] = color.red;
}

struct Window {
    double left, top, right, bottom;
};

Window ClipWindow(const Canvas& canvas) {
    return {-kMargin, -kMargin, canvas.width + kMargin, canvas.height + kMargin};
}

struct Spot {
    double x, y;
};

// Far beyond any canvas, yet differences of two such values stay finite.
constexpr double kFar = 1e300;

double Hold(double value) { return value > kFar ? kFar : (value < -kFar ? -kFar : value); }

// Where the segment a-b meets the vertical line x == value (which lies
// between the ends), interpolated from the end nearer to it: the far end of
// an edge may be 1e300 pixels away, and a parameter measured from there
// would round the whole visible part away.
Spot CrossX(Spot a, Spot b, double value) {
    const Spot& near = std::fabs(a.x - value) <= std::fabs(b.x - value) ? a : b;
    if (near.x == value) return {value, near.y};
    const double slope = (b.y - a.y) / (b.x - a.x);
    return {value, Hold(near.y + (value - near.x) * slope)};
}

Spot CrossY(Spot a, Spot b, double value) {
    const Spot& near = std::fabs(a.y - value) <= std::fabs(b.y - value) ? a : b;
    if (near.y == value) return {near.x, value};
    const double slope = (b.x - a.x) / (b.y - a.y);
    return {Hold(near.x + (value - near.y) * slope), value};
}

double Clamp(double value, double low, double high) {
    return value < low ? low : (value > high ? high : value);
}
}  // namespace

Rgb RgbFromColorRef(int32_t color) {
    const uint32_t bits = uint32_t(color);
    return {uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
}

void FillRect(const Canvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
              Rgb color) {
    if (top < 0) top = 0;
    if (bottom > canvas.height) bottom = canvas.height;
    for (int32_t y = top; y < bottom; ++y) FillSpan(canvas, y, left, right, color);
}

void DrawLine(const Canvas& canvas, double x0, double y0, double x1, double y1, Rgb color) {
    const Window window = ClipWindow(canvas);
    Spot a = {x0, y0}, b = {x1, y1};
    // One bound at a time: an end outside it moves to where the line meets it.
    if ((a.x < window.left && b.x < window.left) || (a.x > window.right && b.x > window.right))
        return;
    if (a.x < window.left) a = CrossX(a, b, window.left);
    else if (a.x > window.right) a = CrossX(a, b, window.right);
    if (b.x < window.left) b = CrossX(a, b, window.left);
    else if (b.x > window.right) b = CrossX(a, b, window.right);
    if ((a.y < window.top && b.y < window.top) || (a.y > window.bottom && b.y > window.bottom))
        return;
    if (a.y < window.top) a = CrossY(a, b, window.top);
    else if (a.y > window.bottom) a = CrossY(a, b, window.bottom);
    if (b.y < window.top) b = CrossY(a, b, window.top);
    else if (b.y > window.bottom) b = CrossY(a, b, window.bottom);
    // A line that passes a corner outside can land beyond the other bound
    // after the second cut; the clamps keep it on the window's edge.
    const double ax = Clamp(a.x, window.left, window.right);
    const double ay = Clamp(a.y, window.top, window.bottom);
    const double bx = Clamp(b.x, window.left, window.right);
    const double by = Clamp(b.y, window.top, window.bottom);

    int32_t x = FloorToInt(ax), y = FloorToInt(ay);
    const int32_t xEnd = FloorToInt(bx), yEnd = FloorToInt(by);
    const int32_t stepX = x < xEnd ? 1 : -1, stepY = y < yEnd ? 1 : -1;
    const int32_t spanX = x < xEnd ? xEnd - x : x - xEnd;
    const int32_t spanY = y < yEnd ? yEnd - y : y - yEnd;
    int32_t error = spanX - spanY;
    for (;;) {
        PlotPixel(canvas, x, y, color);
        if (x == xEnd && y == yEnd) break;
        const int32_t twice = 2 * error;
        if (twice > -spanY) {
            error -= spanY;
            x += stepX;
        }
        if (twice < spanX) {
            error += spanX;
            y += stepY;
        }
    }
}

void PolygonFillInit(PolygonFill& fill) {
    ArrayInit(fill.edges);
    ArrayInit(fill.order);
    ArrayInit(fill.counts);
    ArrayInit(fill.active);
    fill.firstRow = 0;
    fill.endRow = 0;
}

void PolygonFillRelease(PolygonFill& fill) {
    ArrayRelease(fill.edges);
    ArrayRelease(fill.order);
    ArrayRelease(fill.counts);
    ArrayRelease(fill.active);
}

void PolygonFillBegin(PolygonFill& fill) {
    fill.edges.count = 0;
    fill.firstRow = INT32_MAX;
    fill.endRow = INT32_MIN;
}

namespace {
// An edge in fixed point, already inside the clip window.
bool AddFixedEdge(PolygonFill& fill, const Canvas& canvas, int64_t xa, int64_t ya, int64_t xb,
                  int64_t yb) {
    if (ya == yb) return true;   // crosses no row centre once, so never counted
    int32_t winding = 1;
    if (ya > yb) {
        std::swap(xa, xb);
        std::swap(ya, yb);
        winding = -1;
    }
    // Rows whose centre c satisfies ya <= c < yb: a vertex shared by two
    // edges is counted once, which keeps the crossing count right.
    int64_t rowStart = FirstCentreAtOrAfter(ya);
    int64_t rowEnd = FirstCentreAtOrAfter(yb);
    if (rowStart < 0) rowStart = 0;
    if (rowEnd > canvas.height) rowEnd = canvas.height;
    if (rowStart >= rowEnd) return true;
    if (!ArrayReserve(fill.edges, 1)) return false;

    FillEdge& edge = fill.edges.data[fill.edges.count++];
    edge.rowStart = int32_t(rowStart);
    edge.rowEnd = int32_t(rowEnd);
    edge.winding = winding;
    edge.pad = 0;
    edge.dy = yb - ya;
    const int64_t dx = xb - xa;
    const int64_t along = (rowStart * kFixedOne + kFixedHalf - ya) * dx;
    const int64_t whole = FloorDiv(along, edge.dy);
    edge.x = xa + whole;
    edge.remainder = along - whole * edge.dy;
    edge.step = FloorDiv(dx * kFixedOne, edge.dy);
    edge.stepRemainder = dx * kFixedOne - edge.step * edge.dy;
    if (edge.rowStart < fill.firstRow) fill.firstRow = edge.rowStart;
    if (edge.rowEnd > fill.endRow) fill.endRow = edge.rowEnd;
    return true;
}

// Sorts the active edges by crossing. They barely change order from row to
// row, so insertion sort is linear; an order scrambled by many crossing
// edges falls back to std::sort.
void SortActive(PolygonFill& fill) {
    int32_t* active = fill.active.data;
    const int32_t count = fill.active.count;
    const FillEdge* edges = fill.edges.data;
    int64_t budget = 4 * int64_t(count) + 32;
    for (int32_t i = 1; i < count; ++i) {
        const int32_t moving = active[i];
        const int64_t x = edges[moving].x;
        int32_t j = i;
        while (j > 0 && edges[active[j - 1]].x > x) {
            active[j] = active[j - 1];
            --j;
            if (--budget == 0) {
                active[j] = moving;
                std::sort(active, active + count,
                          [edges](int32_t a, int32_t b) { return edges[a].x < edges[b].x; });
                return;
            }
        }
        active[j] = moving;
    }
}
}  // namespace

bool PolygonFillAddEdge(PolygonFill& fill, const Canvas& canvas, double x0, double y0, double x1,
                        double y1) {
    const Window window = ClipWindow(canvas);
    // Above or below every row: no crossing. Horizontal: none either.
    if ((y0 <= window.top && y1 <= window.top) || (y0 >= window.bottom && y1 >= window.bottom) ||
        y0 == y1)
        return true;
    // Keep the part inside the rows' band.
    Spot a = {x0, y0}, b = {x1, y1};
    if (a.y < window.top) a = CrossY(a, b, window.top);
    else if (a.y > window.bottom) a = CrossY(a, b, window.bottom);
    if (b.y < window.top) b = CrossY(a, b, window.top);
    else if (b.y > window.bottom) b = CrossY(a, b, window.bottom);

    // Parts left or right of the window become vertical edges on its side:
    // they still cross the same rows, to the left or right of every pixel,
    // so the crossing parity of every pixel stays as it was. Unclipped ends
    // stay exact, so that edges sharing a vertex meet in the same spot.
    Spot along[4];
    int32_t count = 0;
    along[count++] = a;
    const bool leftFirst = a.x < b.x;
    for (int32_t i = 0; i < 2; ++i) {
        const double bound = (i == 0) == leftFirst ? window.left : window.right;
        if ((a.x < bound && b.x > bound) || (a.x > bound && b.x < bound))
            along[count++] = CrossX(a, b, bound);
    }
    along[count++] = b;
    int64_t previousX = ToFixed(Clamp(along[0].x, window.left, window.right));
    int64_t previousY = ToFixed(Clamp(along[0].y, window.top, window.bottom));
    for (int32_t i = 1; i < count; ++i) {
        const int64_t fx = ToFixed(Clamp(along[i].x, window.left, window.right));
        const int64_t fy = ToFixed(Clamp(along[i].y, window.top, window.bottom));
        if (!AddFixedEdge(fill, canvas, previousX, previousY, fx, fy)) return false;
        previousX = fx;
        previousY = fy;
    }
    return true;
}

bool PolygonFillPaint(PolygonFill& fill, const Canvas& canvas, Rgb color, bool evenOdd) {
    const int32_t edgeCount = fill.edges.count;
    if (edgeCount == 0) return true;
    const int32_t rows = fill.endRow - fill.firstRow;
    FillEdge* edges = fill.edges.data;

    // Edge table: edge indices ordered by first row (a counting sort over the
    // polygon's own rows, so the cost follows its size, not the canvas's).
    fill.counts.count = 0;
    fill.order.count = 0;
    fill.active.count = 0;
    if (!ArrayReserve(fill.counts, rows + 1) || !ArrayReserve(fill.order, edgeCount) ||
        !ArrayReserve(fill.active, edgeCount))
        return false;
    int32_t* counts = fill.counts.data;
    std::memset(counts, 0, size_t(rows + 1) * sizeof(int32_t));
    for (int32_t i = 0; i < edgeCount; ++i) ++counts[edges[i].rowStart - fill.firstRow + 1];
    for (int32_t r = 0; r < rows; ++r) counts[r + 1] += counts[r];
    int32_t* order = fill.order.data;
    for (int32_t i = 0; i < edgeCount; ++i) order[counts[edges[i].rowStart - fill.firstRow]++] = i;

    int32_t* active = fill.active.data;
    int32_t next = 0;
    for (int32_t row = fill.firstRow; row < fill.endRow; ++row) {
        int32_t kept = 0;
        for (int32_t i = 0; i < fill.active.count; ++i)
            if (edges[active[i]].rowEnd > row) active[kept++] = active[i];
        while (next < edgeCount && edges[order[next]].rowStart == row)
            active[kept++] = order[next++];
        fill.active.count = kept;
        if (kept == 0) {
            if (next >= edgeCount) break;
            row = edges[order[next]].rowStart - 1;   // skip rows no edge crosses
            continue;
        }
        SortActive(fill);

        if (evenOdd) {
            for (int32_t i = 0; i + 1 < kept; i += 2)
                FillSpan(canvas, row, FirstCentreAtOrAfter(edges[active[i]].x),
                         FirstCentreAtOrAfter(edges[active[i + 1]].x), color);
        } else {
            int32_t winding = 0;
            int64_t spanStart = 0;
            for (int32_t i = 0; i < kept; ++i) {
                const int32_t before = winding;
                winding += edges[active[i]].winding;
                if (before == 0 && winding != 0) spanStart = edges[active[i]].x;
                if (before != 0 && winding == 0)
                    FillSpan(canvas, row, FirstCentreAtOrAfter(spanStart),
                             FirstCentreAtOrAfter(edges[active[i]].x), color);
            }
        }

        for (int32_t i = 0; i < kept; ++i) {
            FillEdge& edge = edges[active[i]];
            edge.x += edge.step;
            edge.remainder += edge.stepRemainder;
            if (edge.remainder >= edge.dy) {
                edge.remainder -= edge.dy;
                edge.x += 1;
            }
        }
    }
    return true;
}

}  // namespace ov
