// Shapes: descriptor defaults, copying shapes in, and reading them back.
#include "ov_state.h"
#include "platform/zandrel/zandrel_ext.h"

namespace ov {

namespace {
constexpr int32_t kPointDescriptorSize = 124;
constexpr int32_t kPolylineDescriptorSize = 104;
constexpr int32_t kPathDescriptorSize = 332;

// AddShape compares this with the size the caller wrote in the descriptor, before the descriptor
// is cast to its kind's own struct and fields past the shared part are read.
int32_t DescriptorSizeOf(int32_t kind) {
    switch (kind) {
    case SHAPE_POINT: return kPointDescriptorSize;
    case SHAPE_POLYLINE: return kPolylineDescriptorSize;
    case SHAPE_PATH: return kPathDescriptorSize;
    default: return -1;
    }
}

// The geometry a descriptor hands over; nothing is read through the pointers
// until the counts have been checked and the room to copy them reserved.
struct Geometry {
    const DrawingPoint* points;
    int32_t pointCount;
    const uint8_t* types;   // paths only
};

// An empty shape is valid, and its arrays may then be null. A path of 3 points without type bytes
// is refused, while one of 0 points passes.
int32_t CheckGeometry(const Geometry& geometry, int32_t kind) {
    if (geometry.pointCount < 0) return RESULT_BAD_ARGUMENT;
    if (geometry.pointCount > 0 && geometry.points == nullptr) return RESULT_BAD_ARGUMENT;
    if (kind == SHAPE_PATH && geometry.pointCount > 0 && geometry.types == nullptr)
        return RESULT_BAD_ARGUMENT;
    return RESULT_OK;
}

// The index of element inside the pool's storage, -1 when it lies elsewhere.
template <typename T>
int32_t IndexInPool(const Array<T>& pool, const T* element) {
    if (element == nullptr || pool.data == nullptr) return -1;
    // Compared as integers, because ordering pointers into unrelated arrays has no specified
    // result in C++, and element may point anywhere in the caller's memory.
    const uintptr_t at = reinterpret_cast<uintptr_t>(element);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(pool.data);
    const uintptr_t end = begin + uintptr_t(pool.count) * sizeof(T);
    if (at < begin || at >= end) return -1;
    return int32_t((at - begin) / sizeof(T));
}

// Whether at lies anywhere in the pool's storage, used or not.
template <typename T>
bool InsidePool(const Array<T>& pool, const void* at) {
    if (at == nullptr || pool.data == nullptr) return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(at);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(pool.data);
    // Subtracting after the lower bound check keeps the difference from wrapping, and no end
    // address has to be computed.
    return address >= begin && address - begin < uintptr_t(pool.capacity) * sizeof(T);
}

// Expects shape.kind to be set already and the rest zeroed: only the fields the descriptor's kind
// has are written, so a polyline keeps markerSize and fillFlags at 0.
void CopyStyle(Shape& shape, const ShapeDescriptor* descriptor) {
    shape.visible = descriptor->visible;
    switch (shape.kind) {
    case SHAPE_POLYLINE: {
        const PolylineDescriptor* line = reinterpret_cast<const PolylineDescriptor*>(descriptor);
        shape.style = line->style;
        break;
    }
    case SHAPE_PATH: {
        const PathDescriptor* path = reinterpret_cast<const PathDescriptor*>(descriptor);
        shape.style = path->style;
        shape.fillFlags = path->fillFlags;
        shape.outlineColor = path->outlineColor;
        shape.hatch = path->hatch;
        shape.fillColor = path->fillColor;
        break;
    }
    case SHAPE_POINT: {
        const PointDescriptor* point = reinterpret_cast<const PointDescriptor*>(descriptor);
        shape.style = point->style;
        shape.markerSize = point->markerSize;
        shape.marker = point->marker;
        shape.color = point->color;
        break;
    }
    }
}
}  // namespace

}  // namespace ov

using ov::DrawingState;
using ov::StateOf;

ORVESSA_API int32_t E00_STDCALL InitShapeDescriptor(ShapeDescriptor* descriptor) {
    if (descriptor == nullptr) return RESULT_NULL_ARGUMENT;
    int32_t fault = RESULT_OK;
    if (zdFaultCheck("InitShapeDescriptor", &fault)) return fault;
    // Only the part every kind shares: the caller writes size and kind after
    // this, so the descriptor's size cannot be trusted here.
    descriptor->penWidth = 1;
    descriptor->visible = 1;
    for (int32_t& word : descriptor->reserved16) word = 0;
    return RESULT_OK;
}

ORVESSA_API int32_t E00_STDCALL AddShape(DrawingHandle* drawing, int32_t layer, int32_t kind,
                                         const ShapeDescriptor* descriptor, int32_t flags) {
    if (drawing == nullptr || descriptor == nullptr) return RESULT_NULL_ARGUMENT;
    int32_t fault = RESULT_OK;
    if (zdFaultCheck("AddShape", &fault)) return fault;
    DrawingState* state = StateOf(drawing);
    if (state == nullptr) return RESULT_BAD_HANDLE;
    if (descriptor->kind != kind || descriptor->size != ov::DescriptorSizeOf(kind))
        return RESULT_BAD_FORMAT;
    // With no active layer this stays 0, and the shape then counts towards the drawing's bounds
    // only.
    if (layer == 0) layer = state->activeLayer;
    else if (layer < 0 || layer > state->layers.count) return RESULT_BAD_ARGUMENT;

    ov::Geometry geometry = {nullptr, 0, nullptr};
    // Declared out here because geometry.points refers to it until the points are copied further
    // down.
    DrawingPoint single;
    if (kind == SHAPE_POINT) {
        const PointDescriptor* point = reinterpret_cast<const PointDescriptor*>(descriptor);
        single.x = point->x;
        single.y = point->y;
        single.z = point->z;
        single.word = point->word56;
        geometry.points = &single;
        geometry.pointCount = 1;
    } else if (kind == SHAPE_POLYLINE) {
        const PolylineDescriptor* line = reinterpret_cast<const PolylineDescriptor*>(descriptor);
        geometry.points = line->points;
        geometry.pointCount = line->pointCount;
    } else {
        const PathDescriptor* path = reinterpret_cast<const PathDescriptor*>(descriptor);
        geometry.points = path->points;
        geometry.pointCount = path->pointCount;
        geometry.types = path->types;
    }
    const int32_t checked = ov::CheckGeometry(geometry, kind);
    if (checked != RESULT_OK) return checked;

    // The kernel's own point storage holds no DrawingPoint records: a caller
    // pointing into it would be read past its end, and moved while reading.
    if (ov::InsidePool(state->xy, geometry.points) || ov::InsidePool(state->zw, geometry.points))
        return RESULT_BAD_ARGUMENT;

    // Reserve everything first, so that a failure leaves the drawing as it was.
    // Type bytes read back from this very drawing move when the pool grows.
    const int32_t typeCount = kind == SHAPE_PATH ? geometry.pointCount : 0;
    // Kept as an index because ArrayReserve may move the block: bytes at offset 40 of the old
    // block are found again at offset 40 of the new one.
    const int32_t typesFrom = ov::IndexInPool(state->types, geometry.types);
    // ArrayReserve raises only the capacity, so an early return after some pools have grown leaves
    // the counts, and with them the contents, unchanged.
    if (!ov::ArrayReserve(state->shapes, 1) ||
        !ov::ArrayReserve(state->xy, geometry.pointCount) ||
        !ov::ArrayReserve(state->types, typeCount))
        return RESULT_NO_MEMORY;
    if (typesFrom >= 0) geometry.types = state->types.data + typesFrom;

    // x and y go past the pool's end, counted only once nothing can fail.
    ov::Bounds added = {0, 0, 0, 0, 0};
    // added starts empty and so collects this shape's box alone, which is merged below into the
    // drawing's box and the layer's.
    const bool extra = ov::Extend(added, state->xy.data + state->xy.count, geometry.points,
                                  geometry.pointCount);
    if (extra) {
        // Known to be needed only after the walk over the points. Failing here still changes
        // nothing visible: the coordinates just written lie past xy.count, and the next shape
        // overwrites them.
        if (!ov::ArrayReserve(state->zw, geometry.pointCount)) return RESULT_NO_MEMORY;
        OvPointZW* zw = state->zw.data + state->zw.count;
        for (int32_t i = 0; i < geometry.pointCount; ++i) {
            std::memcpy(&zw[i].z, &geometry.points[i].z, sizeof zw[i].z);
            zw[i].word = geometry.points[i].word;
        }
    }

    ov::Shape& shape = state->shapes.data[state->shapes.count];
    // The slot is raw memory from realloc or holds a dropped shape, and CopyStyle writes only some
    // of the fields.
    std::memset(&shape, 0, sizeof(shape));
    shape.kind = kind;
    shape.layer = layer;
    shape.firstPoint = state->xy.count;
    shape.pointCount = geometry.pointCount;
    // -1 marks a shape whose z and word are all zero bits and which takes no room in zw, so
    // firstZw cannot be derived from firstPoint.
    shape.firstZw = extra ? state->zw.count : -1;
    shape.firstType = state->types.count;
    ov::CopyStyle(shape, descriptor);
    // Skipped at 0, since types is null for points and polylines and memcpy must not be given a
    // null pointer.
    if (typeCount > 0)
        std::memcpy(state->types.data + state->types.count, geometry.types, size_t(typeCount));
    ov::Extend(state->bounds, added);
    if (layer > 0) ov::Extend(state->layers.data[layer - 1].bounds, added);
    // The counts move last, because the shape's first indices are the old counts: with 10 points
    // in the pool, a shape of 4 gets firstPoint 10 and xy.count becomes 14.
    state->xy.count += geometry.pointCount;
    if (extra) state->zw.count += geometry.pointCount;
    state->types.count += typeCount;
    state->shapes.count += 1;
    return RESULT_OK;
}

ORVESSA_API int32_t ovShapeCount(const DrawingHandle* drawing) {
    const DrawingState* state = StateOf(drawing);
    return state ? state->shapes.count : 0;
}

ORVESSA_API int32_t ovShapeCountOfKind(const DrawingHandle* drawing, int32_t kind) {
    const DrawingState* state = StateOf(drawing);
    if (state == nullptr) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < state->shapes.count; ++i)
        if (state->shapes.data[i].kind == kind) ++count;
    return count;
}

// Hands out pointers straight into the drawing's pools instead of copies. A later AddShape may
// move a pool and leave them dangling, so they have to be used before the drawing changes.
ORVESSA_API int32_t ovShapeAt(const DrawingHandle* drawing, int32_t index, OvShapeInfo* info) {
    if (info == nullptr) return RESULT_NULL_ARGUMENT;
    // Cleared before the checks, so that a bad handle or index leaves null pointers and zero
    // counts rather than old values.
    std::memset(info, 0, sizeof(*info));
    const DrawingState* state = StateOf(drawing);
    if (state == nullptr) return RESULT_BAD_HANDLE;
    if (index < 0 || index >= state->shapes.count) return RESULT_BAD_ARGUMENT;
    const ov::Shape& shape = state->shapes.data[index];
    info->kind = shape.kind;
    info->layer = shape.layer;
    info->pointCount = shape.pointCount;
    info->xy = shape.pointCount > 0 ? state->xy.data + shape.firstPoint : nullptr;
    // Null with points present means that each z and word is 0, as AddShape stored none.
    info->zw = shape.pointCount > 0 && shape.firstZw >= 0 ? state->zw.data + shape.firstZw
                                                          : nullptr;
    info->types = shape.kind == SHAPE_PATH && shape.pointCount > 0
                      ? state->types.data + shape.firstType
                      : nullptr;
    info->style = shape.style;
    info->fillFlags = shape.fillFlags;
    info->fillColor = shape.fillColor;
    info->color = shape.color;
    info->markerSize = shape.markerSize;
    info->marker = shape.marker;
    return RESULT_OK;
}
