// Extent, default view, drawing options and fitting a raster size to the extent.
#include <cmath>

#include "ov_state.h"
#include "platform/zandrel/zandrel_ext.h"

namespace ov {

namespace {
// Larger rasters are refused by every host we serve; it also keeps every
// size the fitting gives well inside 32 bits.
constexpr int32_t kMaxViewSize = 65535;

// Rounds half up and gives 1 to 65535: 0.4 becomes 1 and 2.5 becomes 3.
int32_t ClampSize(double size) {
    if (!(size >= 1.0)) return 1;   // also NaN
    if (size >= double(kMaxViewSize)) return kMaxViewSize;
    return int32_t(std::floor(size + 0.5));
}

int32_t ClampSize(int32_t size) {
    if (size < 1) return 1;
    return size > kMaxViewSize ? kMaxViewSize : size;
}

void ZeroPoint(DrawingPoint* point) { std::memset(point, 0, sizeof(*point)); }
}  // namespace

// xy must already have room for count entries. A point that is not finite is still copied and just
// leaves the box alone, so xy[i] always matches points[i].
bool Extend(Bounds& bounds, OvPointXY* xy, const DrawingPoint* points, int32_t count) {
    uint32_t extra = 0;
    for (int32_t i = 0; i < count; ++i) {
        const DrawingPoint& point = points[i];
        // Bytes, not doubles, so that every NaN is kept as it came.
        std::memcpy(&xy[i].x, &point.x, sizeof point.x);
        std::memcpy(&xy[i].y, &point.y, sizeof point.y);
        uint32_t z[2];
        std::memcpy(z, &point.z, sizeof z);
        // Gathered over the bits and not the values, so a z of -0.0, whose sign bit is set, counts
        // as present and is kept.
        extra |= z[0] | z[1] | uint32_t(point.word);
        const double x = point.x, y = point.y;
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        // The first finite point replaces the zero box; comparing with it instead would pull in
        // the origin. (10, 20) and then (30, 5) give 10..30 by 5..20.
        if (!bounds.any) {
            bounds = Bounds{1, x, y, x, y};
            continue;
        }
        if (x < bounds.minX) bounds.minX = x;
        if (x > bounds.maxX) bounds.maxX = x;
        if (y < bounds.minY) bounds.minY = y;
        if (y > bounds.maxY) bounds.maxY = y;
    }
    return extra != 0;
}

// An empty box is all zero, so it is skipped or replaced, never compared: merging it would stretch
// the result to the origin.
void Extend(Bounds& bounds, const Bounds& other) {
    if (!other.any) return;
    if (!bounds.any) {
        bounds = other;
        return;
    }
    if (other.minX < bounds.minX) bounds.minX = other.minX;
    if (other.maxX > bounds.maxX) bounds.maxX = other.maxX;
    if (other.minY < bounds.minY) bounds.minY = other.minY;
    if (other.maxY > bounds.maxY) bounds.maxY = other.maxY;
}

}  // namespace ov

using ov::DrawingState;
using ov::StateOf;

// Reads the boxes AddShape keeps, and gives all zero corners with RESULT_OK when there is no
// finite point. The result goes only to the caller's two points; SetExtent is what stores an
// extent in the drawing.
ORVESSA_API int32_t E00_STDCALL ComputeExtent(DrawingHandle* drawing, int32_t layer,
                                              DrawingPoint* minimum, DrawingPoint* maximum,
                                              int32_t flags) {
    if (drawing == nullptr || minimum == nullptr || maximum == nullptr)
        return RESULT_NULL_ARGUMENT;
    int32_t fault = RESULT_OK;
    if (zdFaultCheck("ComputeExtent", &fault)) return fault;
    const DrawingState* state = StateOf(drawing);
    if (state == nullptr) return RESULT_BAD_HANDLE;
    if (layer < 0 || layer > state->layers.count) return RESULT_BAD_ARGUMENT;

    // Layer 0 asks for the whole drawing.
    const ov::Bounds& bounds = layer == 0 ? state->bounds : state->layers.data[layer - 1].bounds;
    const double minX = bounds.minX, minY = bounds.minY, maxX = bounds.maxX, maxY = bounds.maxY;
    ov::ZeroPoint(minimum);
    ov::ZeroPoint(maximum);
    minimum->x = minX;
    minimum->y = minY;
    maximum->x = maxX;
    maximum->y = maxY;
    return RESULT_OK;
}

ORVESSA_API int32_t E00_STDCALL SetExtent(DrawingHandle* drawing, const DrawingPoint* minimum,
                                          const DrawingPoint* maximum) {
    if (drawing == nullptr || minimum == nullptr || maximum == nullptr)
        return RESULT_NULL_ARGUMENT;
    int32_t fault = RESULT_OK;
    if (zdFaultCheck("SetExtent", &fault)) return fault;
    if (StateOf(drawing) == nullptr) return RESULT_BAD_HANDLE;
    drawing->minimum = *minimum;
    drawing->maximum = *maximum;
    return RESULT_OK;
}

// The default view is the extent as it stands now; a host can return to it
// after zooming. Painting always maps the stored extent.
ORVESSA_API int32_t E00_STDCALL ViewDefaultA(DrawingHandle* drawing, int32_t flags) {
    if (drawing == nullptr) return RESULT_NULL_ARGUMENT;
    int32_t fault = RESULT_OK;
    if (zdFaultCheck("ViewDefaultA", &fault)) return fault;
    DrawingState* state = StateOf(drawing);
    if (state == nullptr) return RESULT_BAD_HANDLE;
    state->defaultMinimum = drawing->minimum;
    state->defaultMaximum = drawing->maximum;
    return RESULT_OK;
}

// Sets the flag alone; the corners come from ViewDefaultA, and neither call checks that the other
// has been made.
ORVESSA_API int32_t E00_STDCALL ViewDefaultB(DrawingHandle* drawing, int32_t flags) {
    if (drawing == nullptr) return RESULT_NULL_ARGUMENT;
    int32_t fault = RESULT_OK;
    if (zdFaultCheck("ViewDefaultB", &fault)) return fault;
    DrawingState* state = StateOf(drawing);
    if (state == nullptr) return RESULT_BAD_HANDLE;
    state->hasDefaultView = 1;
    return RESULT_OK;
}

ORVESSA_API int32_t E00_STDCALL ApplyDrawingOption(DrawingHandle* drawing, int32_t option) {
    if (drawing == nullptr) return RESULT_NULL_ARGUMENT;
    int32_t fault = RESULT_OK;
    if (zdFaultCheck("ApplyDrawingOption", &fault)) return fault;
    DrawingState* state = StateOf(drawing);
    if (state == nullptr) return RESULT_BAD_HANDLE;
    state->options = option;
    return RESULT_OK;
}

ORVESSA_API int32_t ovOptions(const DrawingHandle* drawing) {
    const DrawingState* state = StateOf(drawing);
    return state ? state->options : 0;
}

// The corners are written even when the flag returned is 0, but not for a bad handle or a null
// pointer, so a result of 0 does not tell whether they were set.
ORVESSA_API int32_t ovDefaultView(const DrawingHandle* drawing, DrawingPoint* minimum,
                                  DrawingPoint* maximum) {
    const DrawingState* state = StateOf(drawing);
    if (state == nullptr || minimum == nullptr || maximum == nullptr) return 0;
    *minimum = state->defaultMinimum;
    *maximum = state->defaultMaximum;
    return state->hasDefaultView;
}

// Mode 2 keeps the width, mode 3 the height, and mode 0 fits inside the given box. For an extent
// of 200 by 100 and a box of 100 by 100, modes 0 and 2 give 100 by 50, mode 3 gives 200 by 100.
ORVESSA_API int32_t E00_STDCALL FitViewSize(DrawingHandle* drawing, int32_t mode,
                                            int32_t* width, int32_t* height) {
    if (drawing == nullptr || width == nullptr || height == nullptr) return RESULT_NULL_ARGUMENT;
    int32_t fault = RESULT_OK;
    if (zdFaultCheck("FitViewSize", &fault)) return fault;
    if (StateOf(drawing) == nullptr) return RESULT_BAD_HANDLE;
    if (mode != 0 && mode != 2 && mode != 3) return RESULT_BAD_ARGUMENT;

    // Both sizes are written back before the extent is looked at, so a flat extent still gets
    // clamped ones: 0 by 70000 becomes 1 by 65535.
    const int32_t w = ov::ClampSize(*width);
    const int32_t h = ov::ClampSize(*height);
    *width = w;
    *height = h;
    // Two finite corners far apart can still overflow to infinity here, so the differences are
    // tested and not the corners.
    const double extentWidth = drawing->maximum.x - drawing->minimum.x;
    const double extentHeight = drawing->maximum.y - drawing->minimum.y;
    // A flat or broken extent has no aspect to keep.
    if (!std::isfinite(extentWidth) || !std::isfinite(extentHeight) || !(extentWidth > 0) ||
        !(extentHeight > 0))
        return RESULT_OK;

    // Height per unit of width; it may overflow to infinity or reach 0 for
    // extreme extents, which the clamping absorbs.
    const double aspect = extentHeight / extentWidth;
    bool keepWidth = mode == 2;
    // The side that keeps its size is the one the extent fills first, so the other cannot outgrow
    // the box: a square extent in 100 by 50 has aspect 1 > 0.5, keeps the height and becomes 50
    // wide.
    if (mode == 0) keepWidth = aspect <= double(h) / double(w);
    if (keepWidth) *height = ov::ClampSize(double(w) * aspect);
    else *width = ov::ClampSize(double(h) / aspect);
    return RESULT_OK;
}
