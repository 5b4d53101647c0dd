// Extent, default view, drawing options and fitting a raster size to the extent.
#include <cmath>

#include "ov_state.h"
#include "platform/zandrel/zandrel_ext.h"

namespace ov {

namespace {
// Larger rasters are refused by every host we serve; it also keeps every
// size the fitting gives well inside 32 bits.
constexpr int32_t kMaxViewSize = 65535;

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

}  // namespace ov

using ov::DrawingState;
using ov::StateOf;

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

    // Layer 0 asks for the whole drawing. Points that are not finite would
    // turn the whole extent into NaN or infinity, so they do not count.
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int32_t s = 0; s < state->shapes.count; ++s) {
        const ov::Shape& shape = state->shapes.data[s];
        if (layer != 0 && shape.layer != layer) continue;
        const DrawingPoint* points = state->points.data + shape.firstPoint;
        for (int32_t i = 0; i < shape.pointCount; ++i) {
            const double x = points[i].x, y = points[i].y;
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            if (!any) {
                minX = maxX = x;
                minY = maxY = y;
                any = true;
                continue;
            }
            if (x < minX) minX = x;
            if (x > maxX) maxX = x;
            if (y < minY) minY = y;
            if (y > maxY) maxY = y;
        }
    }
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

ORVESSA_API int32_t ovDefaultView(const DrawingHandle* drawing, DrawingPoint* minimum,
                                  DrawingPoint* maximum) {
    const DrawingState* state = StateOf(drawing);
    if (state == nullptr || minimum == nullptr || maximum == nullptr) return 0;
    *minimum = state->defaultMinimum;
    *maximum = state->defaultMaximum;
    return state->hasDefaultView;
}

ORVESSA_API int32_t E00_STDCALL FitViewSize(DrawingHandle* drawing, int32_t mode,
                                            int32_t* width, int32_t* height) {
    if (drawing == nullptr || width == nullptr || height == nullptr) return RESULT_NULL_ARGUMENT;
    int32_t fault = RESULT_OK;
    if (zdFaultCheck("FitViewSize", &fault)) return fault;
    if (StateOf(drawing) == nullptr) return RESULT_BAD_HANDLE;
    if (mode != 0 && mode != 2 && mode != 3) return RESULT_BAD_ARGUMENT;

    const int32_t w = ov::ClampSize(*width);
    const int32_t h = ov::ClampSize(*height);
    *width = w;
    *height = h;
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
    if (mode == 0) keepWidth = aspect <= double(h) / double(w);
    if (keepWidth) *height = ov::ClampSize(double(w) * aspect);
    else *width = ov::ClampSize(double(h) / aspect);
    return RESULT_OK;
}
