// The imaging kernel's extra API for hosts and tests: accounting, fault
// injection, surface access for the vector kernel, file progress.
// The filter never includes this header.
#ifndef PLATFORM_ZANDREL_EXT_H
#define PLATFORM_ZANDREL_EXT_H

#include "../../host/zandrel.h"

// --- Accounting -----------------------------------------------------------
ZANDREL_API int32_t zdLiveBlocks(void);     // blocks from MemAlloc/MemRealloc not yet freed
ZANDREL_API int64_t zdLiveBytes(void);
ZANDREL_API int64_t zdPeakBytes(void);      // since the last zdResetPeak
ZANDREL_API void zdResetPeak(void);
// Bytes of the system's memory the blocks' store holds (slabs, large blocks,
// tracking records, what it keeps for reuse); -1 while blocks come from the C
// library's malloc (under the sanitizers and valgrind, or ZD_SYSTEM_HEAP=1).
ZANDREL_API int64_t zdHeldBytes(void);
ZANDREL_API int32_t zdLiveObjects(void);    // objects registered with TrackNew
ZANDREL_API int32_t zdTrackErrors(void);    // double registrations, unregistered deletes
ZANDREL_API int32_t zdMemErrors(void);      // frees of unknown blocks, bad reallocs
ZANDREL_API void zdClearErrors(void);       // both error counters back to 0 (tests that provoke them)
ZANDREL_API int32_t zdOpenFiles(void);
ZANDREL_API int32_t zdLiveBitmaps(void);    // bitmaps holding pixel storage or a palette
ZANDREL_API int32_t zdLiveSurfaces(void);

typedef void (*ZdBlockVisitor)(void* context, const void* block, int32_t size, int32_t line,
                               const char* file);
ZANDREL_API void zdForEachLiveBlock(ZdBlockVisitor visitor, void* context);
typedef void (*ZdObjectVisitor)(void* context, const void* object, int32_t kind, int32_t line,
                                const char* file);
ZANDREL_API void zdForEachLiveObject(ZdObjectVisitor visitor, void* context);

// --- Fault injection ------------------------------------------------------
// Counting starts at the call; n is 1-based; 0 switches the fault off.
ZANDREL_API void zdFaultReset(void);                    // every fault off, counters 0
ZANDREL_API void zdFailAlloc(int32_t n);                // the nth MemAlloc/MemRealloc answers null
ZANDREL_API int32_t zdAllocCalls(void);                 // MemAlloc + MemRealloc calls since reset
// The nth FileRead answers result; with sticky nonzero every later one does too.
ZANDREL_API void zdFailRead(int32_t n, int32_t result, int32_t sticky);
ZANDREL_API int32_t zdReadCalls(void);
// The nth call of the named operation fails with result, doing nothing else
// (BitmapCreateSurface gives 0). Named operations: TrackNew, BitmapInit,
// BitmapAllocate, BitmapFill, BitmapCreateSurface, BitmapConvertColors,
// BitmapCopyPalette, RowsBegin, RowGet, RowsEnd; of the vector kernel
// InitDrawing, EmptyDrawing, AddLayer, SetActiveLayer, InitShapeDescriptor,
// AddShape, ComputeExtent, SetExtent, ViewDefaultA, ViewDefaultB,
// ApplyDrawingOption, FitViewSize, PaintDrawing.
ZANDREL_API void zdFailOp(const char* operation, int32_t n, int32_t result);
ZANDREL_API int32_t zdOpCalls(const char* operation);
// For kernel operations: counts a call of the operation and tells whether it
// is to fail now, writing the result to give.
ZANDREL_API int32_t zdFaultCheck(const char* operation, int32_t* result);

// --- Surfaces -------------------------------------------------------------
typedef struct ZdSurfaceView {
    uint8_t* pixels;       // memory row 0 is the picture's bottom line
    int32_t width;
    int32_t height;
    int32_t bytesPerLine;
    int32_t bitsPerPixel;  // 24: B, G, R
} ZdSurfaceView;
// RESULT_OK and the view for a live surface; RESULT_BAD_HANDLE otherwise.
ZANDREL_API int32_t zdSurfaceView(HDC surface, ZdSurfaceView* view);

// --- Files ----------------------------------------------------------------
ZANDREL_API int64_t zdFileSize(FileHandle file);       // -1 for a bad handle
ZANDREL_API int64_t zdFilePosition(FileHandle file);   // bytes consumed so far; -1 for a bad handle
// Serves bytes from memory through an ordinary handle (FileClose ends it).
// The bytes are copied.
ZANDREL_API FileHandle zdOpenMemory(const void* bytes, int32_t size);

#endif
