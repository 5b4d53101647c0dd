// The vector kernel's extra API for hosts and tests: reading a drawing back.
// The filter never includes this header.
#ifndef PLATFORM_ORVESSA_EXT_H
#define PLATFORM_ORVESSA_EXT_H

#include <string.h>

#include "../../host/orvessa.h"

#pragma pack(push, 4)

// A shape's points as the kernel keeps them: x and y for every point, and z
// and the word beside them only for a shape where some point has either
// (nearly every drawing has none, and they would be 12 of every 28 bytes).
typedef struct OvPointXY {
    double x;
    double y;
} OvPointXY;

typedef struct OvPointZW {
    double z;
    int32_t word;
} OvPointZW;

typedef struct OvShapeInfo {
    int32_t kind;                 // SHAPE_POINT, SHAPE_POLYLINE or SHAPE_PATH
    int32_t layer;                // the layer handle it went to
    int32_t pointCount;
    const OvPointXY* xy;          // pointCount points (one for SHAPE_POINT)
    const OvPointZW* zw;          // pointCount entries, or null: every z and word is 0
    const uint8_t* types;         // paths only, else null
    int32_t style;                // the kind's style word (40, 44 or 60)
    int32_t fillFlags;            // paths: word 108
    int32_t fillColor;            // paths: word 120
    int32_t color;                // points: word 76
    int32_t markerSize;           // points: word 68
    int32_t marker;               // points: word 72
} OvShapeInfo;

#pragma pack(pop)

#ifdef __cplusplus
E00_SIZE_IS(OvPointXY, 16);
E00_FIELD_AT(OvPointXY, y, 8);
E00_SIZE_IS(OvPointZW, 12);
E00_FIELD_AT(OvPointZW, word, 8);
E00_SIZE_IS(OvShapeInfo, 48);
E00_FIELD_AT(OvShapeInfo, pointCount, 8);
E00_FIELD_AT(OvShapeInfo, xy, 12);
E00_FIELD_AT(OvShapeInfo, zw, 16);
E00_FIELD_AT(OvShapeInfo, types, 20);
E00_FIELD_AT(OvShapeInfo, style, 24);
E00_FIELD_AT(OvShapeInfo, marker, 44);
#endif

// Point index of a shape as it was given, z and word included. Bytes are
// copied, not doubles: an x87 load would quiet a signalling NaN.
static inline DrawingPoint ovShapePoint(const OvShapeInfo* shape, int32_t index) {
    DrawingPoint point;
    memset(&point, 0, sizeof point);
    memcpy(&point.x, &shape->xy[index].x, sizeof point.x);
    memcpy(&point.y, &shape->xy[index].y, sizeof point.y);
    if (shape->zw) {
        memcpy(&point.z, &shape->zw[index].z, sizeof point.z);
        point.word = shape->zw[index].word;
    }
    return point;
}

ORVESSA_API int32_t ovLiveDrawings(void);   // drawings whose state is not yet freed
ORVESSA_API int32_t ovLayerCount(const DrawingHandle* drawing);
// Copies the name of the layer at index (0 for the first added) as UTF-8
// into name (capacity bytes, 0-terminated); a name that does not fit ends
// before the first character that does not fit whole.
ORVESSA_API int32_t ovLayerName(const DrawingHandle* drawing, int32_t index, char* name,
                                int32_t capacity);
ORVESSA_API int32_t ovActiveLayer(const DrawingHandle* drawing);   // handle, 0 when none
ORVESSA_API int32_t ovShapeCount(const DrawingHandle* drawing);
ORVESSA_API int32_t ovShapeCountOfKind(const DrawingHandle* drawing, int32_t kind);
// RESULT_OK and the shape in file order; the pointers point into the
// drawing's own storage and stay valid until the drawing changes.
ORVESSA_API int32_t ovShapeAt(const DrawingHandle* drawing, int32_t index, OvShapeInfo* info);
ORVESSA_API int32_t ovOptions(const DrawingHandle* drawing);      // the last ApplyDrawingOption
// The default view ViewDefaultA stored and whether ViewDefaultB marked it;
// 0 when the drawing has none.
ORVESSA_API int32_t ovDefaultView(const DrawingHandle* drawing, DrawingPoint* minimum,
                                  DrawingPoint* maximum);

// ApplyDrawingOption's bits.
enum { OPTION_HIDE_POINTS = 1, OPTION_HIDE_FILLS = 2 };

// Where PaintDrawing puts the drawing, for the extent and view rectangle it
// holds now: the point (x, y) lands at picture coordinates
//   column = originX + (x - centreX) * scale,  row = originY - (y - centreY) * scale,
// rows counted downwards from the picture's top edge, pixel (i, j) covering
// [i, i+1) x [j, j+1). All doubles, so the layout is the same on every target.
typedef struct OvViewMapping {
    double centreX;   // the extent's centre, drawing units
    double centreY;
    double originX;   // the view rectangle's centre, pixels
    double originY;
    double scale;     // pixels per drawing unit, both axes
} OvViewMapping;

// RESULT_OK and the mapping; RESULT_BAD_ARGUMENT when the extent or the view
// gives none, and PaintDrawing then paints nothing.
ORVESSA_API int32_t ovViewMapping(const DrawingHandle* drawing, OvViewMapping* mapping);

#ifdef __cplusplus
E00_SIZE_IS(OvViewMapping, 40);
E00_FIELD_AT(OvViewMapping, centreY, 8);
E00_FIELD_AT(OvViewMapping, originX, 16);
E00_FIELD_AT(OvViewMapping, originY, 24);
E00_FIELD_AT(OvViewMapping, scale, 32);
#endif

#endif
