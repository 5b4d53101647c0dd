// Vector kernel: drawings, layers, shapes, extent, view fitting and painting.
#ifndef HOST_ORVESSA_H
#define HOST_ORVESSA_H

#include "abi.h"
#include "results.h"
#include "win32.h"

#if defined(ORVESSA_BUILD)
#define ORVESSA_API E00_EXTERN_C E00_EXPORT
#else
#define ORVESSA_API E00_EXTERN_C E00_IMPORT
#endif

// Shape kinds.
enum { SHAPE_POINT = 1, SHAPE_POLYLINE = 4, SHAPE_PATH = 13 };

// Point types of a path, after the Windows PolyDraw convention.
enum { PT_CLOSEFIGURE_BIT = 1, PT_LINETO_TYPE = 2, PT_MOVETO_TYPE = 6 };

// Drawing words, with the meaning this kernel gives them:
//  word 516 (paintFlags): bit 0 set asks PaintDrawing to outline the paths
//    whose fillFlags carry 0x40, in white unless their outline colour word
//    says otherwise; 0 paints their fill only. Other bits are ignored.
//  word 932 (revision): 0x2002 is the interface revision of this kernel
//    (revision 2, double coordinates); InitDrawing and EmptyDrawing accept
//    any value and never use it as a size or pointer.
enum { DRAWING_REVISION = 0x2002, DRAWING_PAINT_OUTLINES = 1 };

#pragma pack(push, 4)

typedef struct DrawingPoint {
    double x;
    double y;
    double z;
    int32_t word;
} DrawingPoint;

typedef struct DrawingHandle {
    uint32_t magic;            //   0 kernel: marks a drawing the kernel has set up
    void* state;               //   4 kernel: its own state, never touched by callers
    uint8_t reserved8[8];      //   8
    RECT view;                 //  16 the view rectangle painting maps the extent into
    uint8_t reserved32[484];   //  32
    int32_t paintFlags;        // 516
    uint8_t reserved520[32];   // 520
    DrawingPoint minimum;      // 552
    DrawingPoint maximum;      // 580
    uint8_t reserved608[324];  // 608
    int32_t revision;          // 932
    uint8_t reserved936[20];   // 936
} DrawingHandle;

typedef struct LayerDescriptor {
    int32_t size;              //   0 144
    uint16_t name[64];         //   4 0-terminated UTF-16
    int32_t word132;           // 132 1: visible
    int32_t word136;           // 136 0: no flags
    int32_t word140;           // 140 0: reserved
} LayerDescriptor;

// The part every shape descriptor begins with. InitShapeDescriptor only
// writes the defaults in bytes 8 to 31, which every kind has.
typedef struct ShapeDescriptor {
    int32_t size;              //   0
    int32_t kind;              //   4
    int32_t penWidth;          //   8 default 1
    int32_t visible;           //  12 default 1
    int32_t reserved16[4];     //  16
} ShapeDescriptor;

// Style words of a polyline: style (40) 64 = solid line, white.
typedef struct PolylineDescriptor {
    ShapeDescriptor header;    //   0 size 104, kind 4
    DrawingPoint* points;      //  32
    int32_t pointCount;        //  36
    int32_t style;             //  40
    uint8_t reserved44[60];
} PolylineDescriptor;

// Style words of a path: style (44) 64 = solid outline; fillFlags (108):
// bit 7 (0x80) fill, bit 6 (0x40) outline, bit 5 (0x20) even-odd rule
// (without it the fill follows the nonzero winding rule);
// words 112 and 116 are an outline colour override (0: none) and a hatch
// (0: solid); fillColor (120) the fill as 0x00BBGGRR.
typedef struct PathDescriptor {
    ShapeDescriptor header;    //   0 size 332, kind 13
    DrawingPoint* points;      //  32
    int32_t pointCount;        //  36
    uint8_t* types;            //  40 one PolyDraw type byte per point
    int32_t style;             //  44
    uint8_t reserved48[60];
    int32_t fillFlags;         // 108
    int32_t outlineColor;      // 112
    int32_t hatch;             // 116
    int32_t fillColor;         // 120
    uint8_t reserved124[208];
} PathDescriptor;

// Style words of a point: style (60) 64 = solid; word 64 reserved (0);
// markerSize (68) in pixels; marker (72) 1007 = filled square; color (76)
// as 0x00BBGGRR (255 = red).
typedef struct PointDescriptor {
    ShapeDescriptor header;    //   0 size 124, kind 1
    double x;                  //  32
    double y;                  //  40
    double z;                  //  48
    int32_t word56;            //  56
    int32_t style;             //  60
    int32_t word64;            //  64
    int32_t markerSize;        //  68
    int32_t marker;            //  72
    int32_t color;             //  76
    uint8_t reserved80[44];
} PointDescriptor;

#pragma pack(pop)

#ifdef __cplusplus
E00_SIZE_IS(DrawingPoint, 28);
E00_FIELD_AT(DrawingPoint, y, 8);
E00_FIELD_AT(DrawingPoint, z, 16);
E00_FIELD_AT(DrawingPoint, word, 24);
E00_SIZE_IS(DrawingHandle, 956);
E00_FIELD_AT(DrawingHandle, view, 16);
E00_FIELD_AT(DrawingHandle, paintFlags, 516);
E00_FIELD_AT(DrawingHandle, minimum, 552);
E00_FIELD_AT(DrawingHandle, maximum, 580);
E00_FIELD_AT(DrawingHandle, revision, 932);
E00_SIZE_IS(LayerDescriptor, 144);
E00_FIELD_AT(LayerDescriptor, name, 4);
E00_FIELD_AT(LayerDescriptor, word132, 132);
E00_FIELD_AT(LayerDescriptor, word136, 136);
E00_FIELD_AT(LayerDescriptor, word140, 140);
E00_SIZE_IS(ShapeDescriptor, 32);
E00_SIZE_IS(PolylineDescriptor, 104);
E00_FIELD_AT(PolylineDescriptor, points, 32);
E00_FIELD_AT(PolylineDescriptor, pointCount, 36);
E00_FIELD_AT(PolylineDescriptor, style, 40);
E00_SIZE_IS(PathDescriptor, 332);
E00_FIELD_AT(PathDescriptor, points, 32);
E00_FIELD_AT(PathDescriptor, pointCount, 36);
E00_FIELD_AT(PathDescriptor, types, 40);
E00_FIELD_AT(PathDescriptor, style, 44);
E00_FIELD_AT(PathDescriptor, fillFlags, 108);
E00_FIELD_AT(PathDescriptor, outlineColor, 112);
E00_FIELD_AT(PathDescriptor, hatch, 116);
E00_FIELD_AT(PathDescriptor, fillColor, 120);
E00_SIZE_IS(PointDescriptor, 124);
E00_FIELD_AT(PointDescriptor, x, 32);
E00_FIELD_AT(PointDescriptor, y, 40);
E00_FIELD_AT(PointDescriptor, z, 48);
E00_FIELD_AT(PointDescriptor, style, 60);
E00_FIELD_AT(PointDescriptor, word64, 64);
E00_FIELD_AT(PointDescriptor, markerSize, 68);
E00_FIELD_AT(PointDescriptor, marker, 72);
E00_FIELD_AT(PointDescriptor, color, 76);
#endif

// A layer handle as AddLayer gives it back.
typedef int32_t LayerHandle;

ORVESSA_API int32_t E00_STDCALL InitDrawing(DrawingHandle* drawing);
ORVESSA_API int32_t E00_STDCALL EmptyDrawing(DrawingHandle* drawing);
// Releases the kernel's state; the caller then frees the 956 bytes.
ORVESSA_API int32_t E00_STDCALL FreeDrawing(DrawingHandle* drawing);
ORVESSA_API int32_t E00_STDCALL AddLayer(DrawingHandle* drawing,
                                         const LayerDescriptor* descriptor,
                                         LayerHandle* layer, int32_t flags);
ORVESSA_API int32_t E00_STDCALL SetActiveLayer(DrawingHandle* drawing,
                                               const LayerHandle* layer);
ORVESSA_API int32_t E00_STDCALL InitShapeDescriptor(ShapeDescriptor* descriptor);
// layer 0 is the active layer. The kernel copies what it keeps.
ORVESSA_API int32_t E00_STDCALL AddShape(DrawingHandle* drawing, int32_t layer, int32_t kind,
                                         const ShapeDescriptor* descriptor, int32_t flags);
// The bounding box of every shape's finite points; an empty drawing gives zeros.
ORVESSA_API int32_t E00_STDCALL ComputeExtent(DrawingHandle* drawing, int32_t layer,
                                              DrawingPoint* minimum, DrawingPoint* maximum,
                                              int32_t flags);
ORVESSA_API int32_t E00_STDCALL SetExtent(DrawingHandle* drawing, const DrawingPoint* minimum,
                                          const DrawingPoint* maximum);
ORVESSA_API int32_t E00_STDCALL ViewDefaultA(DrawingHandle* drawing, int32_t flags);
ORVESSA_API int32_t E00_STDCALL ViewDefaultB(DrawingHandle* drawing, int32_t flags);
// Option bits: 1 hides label points, 2 hides path fills; others are ignored.
ORVESSA_API int32_t E00_STDCALL ApplyDrawingOption(DrawingHandle* drawing, int32_t option);
// Modes: 0 fit inside width x height keeping the extent's aspect, 2 keep the
// width, 3 keep the height. Never below 1 pixel.
ORVESSA_API int32_t E00_STDCALL FitViewSize(DrawingHandle* drawing, int32_t mode,
                                            int32_t* width, int32_t* height);
// Paints the drawing's extent into its view rectangle, one scale for x and y,
// north up, centred, on whatever the surface holds.
ORVESSA_API int32_t E00_STDCALL PaintDrawing(HDC surface, DrawingHandle* drawing,
                                             int32_t flags);

#endif
