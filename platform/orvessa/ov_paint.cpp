// PaintDrawing: maps the drawing's stored extent into its view rectangle and
// paints the shapes in the order they were added.
#include <cmath>

#include "ov_raster.h"
#include "ov_state.h"
#include "platform/zandrel/zandrel_ext.h"

namespace ov {

namespace {
// Keeps fixed-point rows and columns (1/256 pixel) well inside 32 bits.
constexpr int32_t kMaxCanvasSide = 1 << 22;

// Mapped coordinates beyond this are held here: far off every canvas, and
// small enough that differences of two of them never overflow.
constexpr double kFarAway = 1e300;

const Rgb kWhite = {255, 255, 255};

// Drawing units to picture pixels: one scale for both axes, y flipped so that
// north is up, the extent's centre on the view rectangle's centre. Hosts get
// the same record through ovViewMapping, so that what they say about a
// picture's placement is what was painted.
using Mapping = OvViewMapping;

bool MakeMapping(const DrawingHandle* drawing, Mapping& mapping) {
    const RECT& view = drawing->view;
    const double viewWidth = double(view.right) - double(view.left);
    const double viewHeight = double(view.bottom) - double(view.top);
    if (!(viewWidth > 0) || !(viewHeight > 0)) return false;
    const DrawingPoint& low = drawing->minimum;
    const DrawingPoint& high = drawing->maximum;
    const double width = high.x - low.x, height = high.y - low.y;
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0) return false;

    // A flat extent is scaled by its other side; a single spot stays 1:1.
    double scale = 1.0;
    if (width > 0 && height > 0) scale = std::fmin(viewWidth / width, viewHeight / height);
    else if (width > 0) scale = viewWidth / width;
    else if (height > 0) scale = viewHeight / height;
    if (!std::isfinite(scale) || !(scale > 0)) return false;

    mapping.centreX = low.x + width * 0.5;
    mapping.centreY = low.y + height * 0.5;
    mapping.originX = double(view.left) + viewWidth * 0.5;
    mapping.originY = double(view.top) + viewHeight * 0.5;
    mapping.scale = scale;
    return true;
}

double Hold(double value) {
    if (value > kFarAway) return kFarAway;
    if (value < -kFarAway) return -kFarAway;
    return value;
}

// False for a point that has no place on the picture (NaN or infinite).
bool MapPoint(const Mapping& mapping, const OvPointXY& point, double& x, double& y) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return false;
    x = Hold(mapping.originX + (point.x - mapping.centreX) * mapping.scale);
    y = Hold(mapping.originY - (point.y - mapping.centreY) * mapping.scale);
    return true;   // an overflow to infinity was held above
}

bool IsMoveTo(uint8_t type) { return (type & ~PT_CLOSEFIGURE_BIT) == PT_MOVETO_TYPE; }

struct Painter {
    Canvas canvas;
    Mapping mapping;
    PolygonFill fill;
    int32_t options;
    int32_t paintFlags;
};

// Every figure of the path is closed for filling, whether or not its last
// point says so; points with no place on the picture are left out.
bool FillPath(Painter& painter, const OvPointXY* points, const uint8_t* types, int32_t count,
              Rgb color, bool evenOdd) {
    PolygonFillBegin(painter.fill);
    bool open = false;
    double firstX = 0, firstY = 0, lastX = 0, lastY = 0;
    for (int32_t i = 0; i < count; ++i) {
        double x, y;
        const bool mapped = MapPoint(painter.mapping, points[i], x, y);
        if (IsMoveTo(types[i]) && open) {
            if (!PolygonFillAddEdge(painter.fill, painter.canvas, lastX, lastY, firstX, firstY))
                return false;
            open = false;
        }
        if (!mapped) continue;
        if (!open) {
            firstX = lastX = x;
            firstY = lastY = y;
            open = true;
            continue;
        }
        if (!PolygonFillAddEdge(painter.fill, painter.canvas, lastX, lastY, x, y)) return false;
        lastX = x;
        lastY = y;
    }
    if (open && !PolygonFillAddEdge(painter.fill, painter.canvas, lastX, lastY, firstX, firstY))
        return false;
    return PolygonFillPaint(painter.fill, painter.canvas, color, evenOdd);
}

// Lines between neighbours; a figure is closed only where a point carries
// the close bit. A point with no place on the picture breaks the outline.
void OutlinePath(Painter& painter, const OvPointXY* points, const uint8_t* types,
                 int32_t count, Rgb color) {
    int32_t figureStart = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (IsMoveTo(types[i])) figureStart = i;
        double x0, y0, x1, y1;
        if (i > figureStart && MapPoint(painter.mapping, points[i - 1], x0, y0) &&
            MapPoint(painter.mapping, points[i], x1, y1))
            DrawLine(painter.canvas, x0, y0, x1, y1, color);
        if ((types[i] & PT_CLOSEFIGURE_BIT) && i > figureStart &&
            MapPoint(painter.mapping, points[i], x0, y0) &&
            MapPoint(painter.mapping, points[figureStart], x1, y1))
            DrawLine(painter.canvas, x0, y0, x1, y1, color);
    }
}

void DrawPolyline(Painter& painter, const OvPointXY* points, int32_t count) {
    for (int32_t i = 1; i < count; ++i) {
        double x0, y0, x1, y1;
        if (MapPoint(painter.mapping, points[i - 1], x0, y0) &&
            MapPoint(painter.mapping, points[i], x1, y1))
            DrawLine(painter.canvas, x0, y0, x1, y1, kWhite);
    }
}

// A filled square of size pixels on the pixel the point falls in.
void DrawMarker(Painter& painter, const OvPointXY& point, int32_t size, Rgb color) {
    double x, y;
    if (!MapPoint(painter.mapping, point, x, y)) return;
    const double margin = 2.0 * kMaxCanvasSide;   // far enough to miss any canvas
    if (x < -margin || y < -margin || x > margin || y > margin) return;
    if (size < 1) size = 1;
    if (size > 255) size = 255;
    const int32_t column = FloorToInt(x), row = FloorToInt(y);
    const int32_t left = column - (size - 1) / 2, top = row - (size - 1) / 2;
    FillRect(painter.canvas, left, top, left + size, top + size, color);
}

int32_t PaintShape(Painter& painter, const DrawingState& state, const Shape& shape) {
    const OvPointXY* points = state.xy.data + shape.firstPoint;
    switch (shape.kind) {
    case SHAPE_PATH: {
        const uint8_t* types = state.types.data + shape.firstType;
        if ((shape.fillFlags & FILL_SOLID) && !(painter.options & OPTION_HIDE_FILLS) &&
            !FillPath(painter, points, types, shape.pointCount, RgbFromColorRef(shape.fillColor),
                      (shape.fillFlags & FILL_EVEN_ODD) != 0))
            return RESULT_NO_MEMORY;
        if ((painter.paintFlags & DRAWING_PAINT_OUTLINES) && (shape.fillFlags & FILL_OUTLINE)) {
            const Rgb color =
                shape.outlineColor != 0 ? RgbFromColorRef(shape.outlineColor) : kWhite;
            OutlinePath(painter, points, types, shape.pointCount, color);
        }
        return RESULT_OK;
    }
    case SHAPE_POLYLINE:
        DrawPolyline(painter, points, shape.pointCount);
        return RESULT_OK;
    case SHAPE_POINT:
        if (!(painter.options & OPTION_HIDE_POINTS) && shape.pointCount == 1)
            DrawMarker(painter, points[0], shape.markerSize, RgbFromColorRef(shape.color));
        return RESULT_OK;
    default:
        return RESULT_OK;
    }
}

}  // namespace

}  // namespace ov

ORVESSA_API int32_t ovViewMapping(const DrawingHandle* drawing, OvViewMapping* mapping) {
    if (drawing == nullptr || mapping == nullptr) return RESULT_NULL_ARGUMENT;
    if (ov::StateOf(drawing) == nullptr) return RESULT_BAD_HANDLE;
    if (!ov::MakeMapping(drawing, *mapping)) return RESULT_BAD_ARGUMENT;
    return RESULT_OK;
}

ORVESSA_API int32_t E00_STDCALL PaintDrawing(HDC surface, DrawingHandle* drawing,
                                             int32_t flags) {
    if (drawing == nullptr) return RESULT_NULL_ARGUMENT;
    int32_t fault = RESULT_OK;
    if (zdFaultCheck("PaintDrawing", &fault)) return fault;
    const ov::DrawingState* state = ov::StateOf(drawing);
    if (state == nullptr) return RESULT_BAD_HANDLE;
    ZdSurfaceView view;
    const int32_t viewed = zdSurfaceView(surface, &view);
    if (viewed != RESULT_OK) return viewed;
    if (view.pixels == nullptr || (view.bitsPerPixel != 24 && view.bitsPerPixel != 32))
        return RESULT_BAD_FORMAT;
    if (view.width < 1 || view.height < 1 || view.width > ov::kMaxCanvasSide ||
        view.height > ov::kMaxCanvasSide)
        return RESULT_BAD_ARGUMENT;

    ov::Painter painter;
    painter.canvas = {view.pixels, view.width, view.height, view.bytesPerLine,
                      view.bitsPerPixel / 8};
    painter.options = state->options;
    painter.paintFlags = drawing->paintFlags;
    // No usable extent or view: nothing lands on the picture.
    if (!ov::MakeMapping(drawing, painter.mapping)) return RESULT_OK;

    ov::PolygonFillInit(painter.fill);
    int32_t result = RESULT_OK;
    for (int32_t i = 0; i < state->shapes.count && result == RESULT_OK; ++i) {
        result = ov::PaintShape(painter, *state, state->shapes.data[i]);
    }
    ov::PolygonFillRelease(painter.fill);
    return result;
}
