// The raster path of a load: paint the drawing once at 24 bits, bring it to
// the target's depth, and hand it to the host one row at a time.
#include "e00.h"

namespace E00 {

namespace {

enum {
    BITMAP_RECORD_BYTES = sizeof(BitmapRecord),
    PAINT_BITS_PER_PIXEL = 24,
    CONVERT_METHOD = 2,
    PALETTE_MAX_BITS = 8
};

}  // namespace

int32_t DeliverRaster(const LoadRequest* request, DrawingHandle* drawing) {
    const int32_t width = request->width;
    const int32_t height = request->height;
    BitmapRecord* target = request->target;

    BitmapRecord bitmap;
    MemFill(&bitmap, 0, BITMAP_RECORD_BYTES);
    // The kernel's own answer, rather than what it makes of a record it refused.
    int32_t status = BitmapInit(&bitmap, BITMAP_RECORD_BYTES, width, height, PAINT_BITS_PER_PIXEL);
    if (status != RESULT_OK) return status;
    bitmap.userWord = target->userWord;
    status = BitmapAllocate(&bitmap, 1);
    if (status != RESULT_OK) return status;
    const int32_t targetBits = target->bitsPerPixel;
    bitmap.paletteBits = targetBits;
    HDC surface = BitmapCreateSurface(&bitmap);
    if (surface == nullptr) {
        BitmapFree(&bitmap);
        return RESULT_NO_MEMORY;
    }
    BitmapFill(&bitmap, 0);
    // The view rectangle and the paint word stay with the drawing, so a
    // slot's drawing keeps them for its next load.
    SetRect(&drawing->view, 0, 0, width, height);
    if (request->paintFlag == 1) drawing->paintFlags = 1;
    // A picture that was not painted, converted or given its palette is not
    // the drawing's: none of its rows go to the host.
    status = PaintDrawing(surface, drawing, 1);
    BitmapReleaseSurface(surface);

    target->pairFirst = request->pair->first;
    target->pairSecond = request->pair->second;
    // Converted in place: one bitmap serves the painting and the delivery.
    if (status == RESULT_OK && bitmap.bitsPerPixel != targetBits) {
        status = BitmapConvertColors(&bitmap, &bitmap, BITMAP_RECORD_BYTES, targetBits,
                                     CONVERT_METHOD, 0, 0, 0, 0, 0);
    }
    if (status == RESULT_OK && targetBits <= PALETTE_MAX_BITS)
        status = BitmapCopyPalette(target, bitmap.palette, bitmap.paletteBits);
    if (status == RESULT_OK)
        status = DeliverRows(&bitmap, request->context, target, request->callback, request->user);
    BitmapFree(&bitmap);
    return status;
}

int32_t DeliverRows(BitmapRecord* bitmap, void* context, BitmapRecord* target,
                    RowCallback callback, void* user) {
    // Sized after the conversion: a row is as long as the target's depth makes it.
    const int32_t bytesPerLine = bitmap->bytesPerLine;
    uint8_t* row = static_cast<uint8_t*>(MemAlloc(bytesPerLine, 1, E00_HERE));
    if (row == nullptr) return RESULT_NO_MEMORY;
    int32_t status = RowsBegin(bitmap, 0);
    if (status == RESULT_OK) {
        // Memory row 0 is the picture's bottom line; the host wants the top first.
        const int32_t height = bitmap->height;
        for (int32_t index = 0; index < height && status == RESULT_OK; ++index) {
            // A row that could not be had is never handed on as one.
            status = RowGet(bitmap, row, height - 1 - index, bytesPerLine);
            if (status != RESULT_OK) break;
            int32_t flags = ROW_ALWAYS;
            if (index == 0) flags |= ROW_FIRST;
            if (index == height - 1) flags |= ROW_LAST;
            status = callback(context, target, row, flags, index, 1, user);
        }
        status = RowsEnd(bitmap, 1, status);
    }
    MemFree(row, E00_HERE);
    return status;
}

}  // namespace E00
