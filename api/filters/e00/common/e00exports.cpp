// The filter's four exports and the slot that keeps a parsed drawing with the
// host between fltInfo and later loads.
#include <cstring>

#include "e00.h"

// On Windows the module-definition file names the exports, undecorated;
// dllexport would export the decorated stdcall names beside them.
#if defined(_WIN32)
#define E00_FILTER_API E00_EXTERN_C
#else
#define E00_FILTER_API E00_EXTERN_C E00_EXPORT
#endif

namespace E00 {

namespace {

enum {
    DRAWING_BYTES = sizeof(DrawingHandle),
    DEFAULT_WIDTH = 400,
    DEFAULT_HEIGHT = 400,
    DEFAULT_BITS_PER_PIXEL = 24,
    INFO_RECORD_TAG = 336,
    INFO_EXTENT_WORD = 64
};

// A slot holding either the caller's drawing (not owned) or a fresh
// initialised one of its own. On failure nothing stays allocated.
int32_t CreateSlot(DrawingHandle* callerDrawing, DrawingSlot** created) {
    DrawingSlot* slot = static_cast<DrawingSlot*>(MemAlloc(1, sizeof(DrawingSlot), E00_HERE));
    if (slot == nullptr) return RESULT_NO_MEMORY;
    if (callerDrawing != nullptr) {
        // The host's drawing is used as it is: the parse adds to what it holds.
        slot->drawing = callerDrawing;
        slot->ownsDrawing = 0;
        *created = slot;
        return RESULT_OK;
    }
    DrawingHandle* drawing = static_cast<DrawingHandle*>(MemAlloc(1, DRAWING_BYTES, E00_HERE));
    if (drawing == nullptr) {
        MemFree(slot, E00_HERE);
        return RESULT_NO_MEMORY;
    }
    drawing->revision = DRAWING_REVISION;
    const int32_t status = InitDrawing(drawing);
    if (status != RESULT_OK) {
        // The kernel refused the drawing, so it holds no kernel state to free.
        MemFree(drawing, E00_HERE);
        MemFree(slot, E00_HERE);
        return status;
    }
    slot->drawing = drawing;
    slot->ownsDrawing = 1;
    *created = slot;
    return RESULT_OK;
}

// The depths a bitmap can have. Rows of any other would be sized by the
// kernel's idea of it, not by the host's.
bool IsBitmapDepth(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32:
        return true;
    default:
        return false;
    }
}

// Bytes per line padded to 4 bytes, times the height. Computed wide so that a
// size beyond 32 bits is refused instead of reported wrapped.
bool RasterByteSize(int32_t width, int32_t height, int32_t bitsPerPixel, uint32_t* byteSize) {
    const uint64_t bits = uint64_t(uint32_t(bitsPerPixel)) * uint32_t(width);
    const uint64_t bytesPerLine = 4 * ((bits + 31) / 32);
    if (bytesPerLine > UINT32_MAX) return false;
    const uint64_t total = bytesPerLine * uint32_t(height);
    if (total > UINT32_MAX) return false;
    *byteSize = uint32_t(total);
    return true;
}

// Parses the host's file into the slot's drawing and fills the info record.
// The record is written only once everything has succeeded.
int32_t DescribeFile(const InfoRequest* request, CE00Reader& reader, DrawingHandle* drawing) {
    int32_t status = AttachFile(reader, request->file, false);
    if (status != RESULT_OK) return status;
    status = ParseStream(drawing, reader);
    if (status != RESULT_OK) return status;
    PadExtent(drawing);
    // The extent reported is the padded one, whatever the option and the
    // view fitting do to the drawing afterwards.
    DrawingPoint minimum;
    DrawingPoint maximum;
    std::memcpy(&minimum, &drawing->minimum, sizeof minimum);
    std::memcpy(&maximum, &drawing->maximum, sizeof maximum);

    int32_t width = request->width > 0 ? request->width : DEFAULT_WIDTH;
    int32_t height = request->height > 0 ? request->height : DEFAULT_HEIGHT;
    const int32_t bitsPerPixel =
        request->bitsPerPixel > 0 ? request->bitsPerPixel : DEFAULT_BITS_PER_PIXEL;
    // Without the option or the fitting the record would describe another raster.
    if (request->optionFlag != 0) status = ApplyDrawingOption(drawing, request->optionValue);
    if (status != RESULT_OK) return status;
    // Unsigned, so that a negative mode is an unknown one and fits like mode 0.
    switch (uint32_t(request->viewMode)) {
    case 1:
        break;  // the requested size stands
    case 2:
        status = FitViewSize(drawing, 2, &width, &height);
        break;
    case 3:
        status = FitViewSize(drawing, 3, &width, &height);
        break;
    default:
        status = FitViewSize(drawing, 0, &width, &height);
        break;
    }
    if (status != RESULT_OK) return status;
    uint32_t byteSize = 0;
    if (!RasterByteSize(width, height, bitsPerPixel, &byteSize)) return RESULT_NO_MEMORY;

    InfoRecord* info = request->info;
    info->extentValid = 1;
    info->extentWord = INFO_EXTENT_WORD;
    std::memcpy(&info->minimum, &minimum, sizeof minimum);
    std::memcpy(&info->maximum, &maximum, sizeof maximum);
    info->word2264 = -1;
    info->recordTag = INFO_RECORD_TAG;
    info->word1092 = 1;
    info->word1096 = 1;
    info->width = width;
    info->height = height;
    info->pairFirst = request->pair->first;
    info->pairSecond = request->pair->second;
    info->bitsPerPixel = bitsPerPixel;
    info->byteSize = byteSize;
    return RESULT_OK;
}

// Parses the opened file into the drawing. The option and the padding apply
// even when the parse fails, so a host drawing gets them either way.
int32_t ParseIntoDrawing(const LoadRequest* request, CE00Reader& reader, DrawingHandle* drawing) {
    int32_t status = ParseStream(drawing, reader);
    if (request->optionFlag != 0) {
        const int32_t option = ApplyDrawingOption(drawing, request->optionValue);
        if (status == RESULT_OK) status = option;
    }
    PadExtent(drawing);
    return status;
}

// Replaces the host drawing's content with the file's. Its revision word holds
// the kernel's value only while we work on it.
int32_t LoadHostDrawing(const LoadRequest* request, CE00Reader& reader) {
    DrawingHandle* drawing = request->targetDrawing;
    const int32_t revision = drawing->revision;
    drawing->revision = DRAWING_REVISION;
    // A drawing that keeps its old content would mix it with the file's.
    int32_t status = EmptyDrawing(drawing);
    if (status == RESULT_OK) status = ParseIntoDrawing(request, reader, drawing);
    drawing->revision = revision;
    return status;
}

// Parses the file into a drawing of our own, delivers it as a raster and frees it.
int32_t LoadRasterFromFile(const LoadRequest* request, CE00Reader& reader) {
    DrawingHandle* drawing = static_cast<DrawingHandle*>(MemAlloc(DRAWING_BYTES, 1, E00_HERE));
    if (drawing == nullptr) return RESULT_NO_MEMORY;
    MemFill(drawing, 0, DRAWING_BYTES);
    drawing->revision = DRAWING_REVISION;
    InitDrawing(drawing);
    EmptyDrawing(drawing);
    int32_t status = ParseIntoDrawing(request, reader, drawing);
    if (status == RESULT_OK) status = DeliverRaster(request, drawing);
    FreeDrawing(drawing);
    MemFree(drawing, E00_HERE);
    return status;
}

// The records a raster load reads or writes through must exist.
bool HasRasterRecords(const LoadRequest* request) {
    return request->target != nullptr && request->callback != nullptr &&
           request->pair != nullptr;
}

}  // namespace

void ReleaseSlot(DrawingSlot* slot) {
    if (slot == nullptr) return;
    if (slot->ownsDrawing != 0) {
        FreeDrawing(slot->drawing);
        MemFree(slot->drawing, E00_HERE);
        slot->drawing = nullptr;
    }
    MemFree(slot, E00_HERE);
}

}  // namespace E00

using namespace E00;

E00_FILTER_API int32_t E00_STDCALL fltInfo(InfoRequest* request) {
    if (request == nullptr) return RESULT_NULL_ARGUMENT;
    // Tested before the anchor is touched: a request that cannot be answered
    // leaves the host's slot where it was.
    if (request->info == nullptr || request->pair == nullptr) return RESULT_NULL_ARGUMENT;
    // 0 asks for the default depth.
    if (request->bitsPerPixel != 0 && !IsBitmapDepth(request->bitsPerPixel))
        return RESULT_BAD_ARGUMENT;
    CE00Reader reader;
    FilterDataAnchor* anchor = request->anchor;
    if (anchor != nullptr && anchor->slot != nullptr) {
        ReleaseSlot(static_cast<DrawingSlot*>(anchor->slot));
        anchor->slot = nullptr;
    }
    DrawingSlot* slot = nullptr;
    int32_t status = CreateSlot(request->callerDrawing, &slot);
    if (status != RESULT_OK) return status;
    status = DescribeFile(request, reader, slot->drawing);
    if (status == RESULT_OK && anchor != nullptr) {
        anchor->slot = slot;  // the slot and its drawing now stay with the host
    } else {
        ReleaseSlot(slot);
    }
    // The host's handle is not ours: releasing leaves it open where reading stopped.
    ReleaseFile(reader);
    return status;
}

E00_FILTER_API int32_t E00_STDCALL fltLoad(LoadRequest* request) {
    if (request == nullptr) return RESULT_NULL_ARGUMENT;
    CE00Reader reader;
    DrawingSlot* slot =
        request->anchor != nullptr ? static_cast<DrawingSlot*>(request->anchor->slot) : nullptr;
    // The host already holds the parsed drawing: there is nothing to fill.
    if (slot != nullptr && request->targetKind == TARGET_DRAWING) return RESULT_OK;
    switch (request->targetKind) {
    case TARGET_RASTER:
        if (!HasRasterRecords(request)) return RESULT_NULL_ARGUMENT;
        if (!IsBitmapDepth(request->target->bitsPerPixel)) return RESULT_BAD_ARGUMENT;
        break;
    case TARGET_DRAWING:
        if (request->targetDrawing == nullptr) return RESULT_NULL_ARGUMENT;
        break;
    default:
        return RESULT_BAD_FORMAT;
    }
    // A slot's drawing is painted as the slot holds it, without the file.
    if (slot != nullptr) return DeliverRaster(request, slot->drawing);

    const FileHandle file = FileOpen(request->fileName, 0, FILE_OPEN_READ);
    if (file == 0 || file == -1) return RESULT_BAD_FILE;
    int32_t status = AttachFile(reader, file, true);
    if (status != RESULT_OK) {
        FileClose(file);  // the reader did not take it
        return status;
    }
    if (request->targetKind == TARGET_DRAWING) {
        status = LoadHostDrawing(request, reader);
    } else {
        status = LoadRasterFromFile(request, reader);
    }
    ReleaseFile(reader);  // closes the file we opened
    return status;
}

E00_FILTER_API int32_t E00_STDCALL fltSave(void* request) {
    // Saving is not offered; the request is never read.
    return request != nullptr ? RESULT_SAVE_UNAVAILABLE : RESULT_NULL_ARGUMENT;
}

E00_FILTER_API int32_t E00_STDCALL fltFreeData(void* slot, int32_t keep) {
    if (keep != 0) return RESULT_OK;
    ReleaseSlot(static_cast<DrawingSlot*>(slot));
    return RESULT_OK;
}
