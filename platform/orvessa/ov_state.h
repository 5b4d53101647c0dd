// The vector kernel's private drawing state, hung off DrawingHandle::state.
#ifndef PLATFORM_ORVESSA_OV_STATE_H
#define PLATFORM_ORVESSA_OV_STATE_H

#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "orvessa_ext.h"

namespace ov {

// DrawingHandle::magic of a drawing this kernel has set up, and the state's
// own mark, so that a stale or foreign pointer in a caller's handle is less
// likely to be taken for ours.
constexpr uint32_t kDrawingMagic = 0x4F565244u;   // "DRVO"
constexpr uint32_t kStateMagic = 0x4F565354u;     // "TSVO"

// A growable array of plain records on malloc: no exceptions, and a failed
// growth leaves the contents as they were.
template <typename T>
struct Array {
    static_assert(std::is_trivially_copyable<T>::value, "Array holds plain records only");
    T* data;
    int32_t count;
    int32_t capacity;
};

template <typename T>
void ArrayInit(Array<T>& array) {
    array.data = nullptr;
    array.count = 0;
    array.capacity = 0;
}

template <typename T>
void ArrayRelease(Array<T>& array) {
    std::free(array.data);
    ArrayInit(array);
}

// Room for extra more elements. False (contents unchanged) when the total
// would not fit the address space or the allocation fails.
template <typename T>
bool ArrayReserve(Array<T>& array, int32_t extra) {
    if (extra < 0) return false;
    const int64_t needed = int64_t(array.count) + extra;
    if (needed <= array.capacity) return true;
    if (needed > INT32_MAX || uint64_t(needed) * sizeof(T) > SIZE_MAX / 2) return false;
    int64_t grown = array.capacity < 16 ? 16 : int64_t(array.capacity) * 2;
    if (grown < needed) grown = needed;
    if (grown > INT32_MAX || uint64_t(grown) * sizeof(T) > SIZE_MAX / 2) grown = needed;
    void* block = std::realloc(array.data, size_t(grown) * sizeof(T));
    if (block == nullptr) return false;
    array.data = static_cast<T*>(block);
    array.capacity = int32_t(grown);
    return true;
}

constexpr int32_t kLayerNameUnits = 64;

// The finite points' bounding box, kept up to date as shapes are added, so
// that ComputeExtent does not walk every point again. Points that are not
// finite would turn the whole extent into NaN or infinity: they do not count.
struct Bounds {
    int32_t any;   // 0: no finite point yet, and the box is all zero
    double minX, minY, maxX, maxY;
};

// Copies the x and y of count points to xy and adds them to the box, in one
// walk; true when some point has a z or word that is not all zero bits, so
// that the caller keeps those too.
bool Extend(Bounds& bounds, OvPointXY* xy, const DrawingPoint* points, int32_t count);
// Adds another box to it.
void Extend(Bounds& bounds, const Bounds& other);

struct Layer {
    uint16_t name[kLayerNameUnits + 1];   // always 0-terminated
    int32_t visible;                      // descriptor word 132
    int32_t flags;                        // descriptor word 136
    Bounds bounds;                        // of its shapes
};

// One shape; its points and type bytes live in the drawing's pools, so that
// thousands of small shapes cost no allocation each.
struct Shape {
    int32_t kind;
    int32_t layer;          // the handle it went to, 0 when there was no layer
    int32_t firstPoint;     // index into DrawingState::xy
    int32_t pointCount;
    int32_t firstZw;        // index into DrawingState::zw, -1: every z and word is 0
    int32_t firstType;      // index into DrawingState::types (paths only)
    int32_t visible;
    int32_t style;
    int32_t fillFlags;
    int32_t outlineColor;
    int32_t hatch;
    int32_t fillColor;
    int32_t color;
    int32_t markerSize;
    int32_t marker;
};

struct DrawingState {
    uint32_t magic;
    Array<Layer> layers;          // handle = index + 1
    Array<Shape> shapes;          // insertion order is painting order
    Array<OvPointXY> xy;          // every shape's points
    Array<OvPointZW> zw;          // z and word of the shapes that have any
    Array<uint8_t> types;
    int32_t activeLayer;          // 0: none
    int32_t options;              // the last ApplyDrawingOption
    int32_t hasDefaultView;
    Bounds bounds;                // of every shape, on a layer or not
    DrawingPoint defaultMinimum;
    DrawingPoint defaultMaximum;
};

// Path fill flag bits.
enum { FILL_SOLID = 0x80, FILL_OUTLINE = 0x40, FILL_EVEN_ODD = 0x20 };

// The state of a drawing this kernel set up, or null.
inline DrawingState* StateOf(const DrawingHandle* drawing) {
    if (drawing == nullptr || drawing->magic != kDrawingMagic || drawing->state == nullptr)
        return nullptr;
    DrawingState* state = static_cast<DrawingState*>(drawing->state);
    return state->magic == kStateMagic ? state : nullptr;
}

// Drops every layer and shape; the pools keep their storage for reuse.
void ClearContent(DrawingState& state);

}  // namespace ov

#endif
