// Row access: reading a bitmap's lines one at a time between RowsBegin and
// RowsEnd. Row 0 is memory row 0, the picture's bottom line.
#include <string.h>

#include "bitmap_registry.h"
#include "zandrel_ext.h"

using namespace zd;

// Mode 0 opens the rows for reading, the only access offered.
int32_t E00_STDCALL RowsBegin(BitmapRecord* bitmap, int32_t mode) {
    if (!bitmap) return RESULT_NULL_ARGUMENT;
    int32_t failure;
    if (zdFaultCheck("RowsBegin", &failure)) return failure;
    if (mode != 0) return RESULT_BAD_ARGUMENT;
    std::lock_guard<std::mutex> lock(BitmapMutex());
    BitmapEntry* entry = FindBitmap(bitmap);
    if (!entry || !entry->pixels || entry->rowsOpen) return RESULT_BAD_ARGUMENT;
    entry->rowsOpen = true;
    bitmap->state |= BITMAP_ROWS;
    return RESULT_OK;
}

int32_t E00_STDCALL RowGet(BitmapRecord* bitmap, void* buffer, int32_t row, int32_t byteCount) {
    if (!bitmap || !buffer) return RESULT_NULL_ARGUMENT;
    int32_t failure = RESULT_OK;
    if (zdFaultCheck("RowGet", &failure)) return failure;
    if (byteCount < 0) return RESULT_BAD_ARGUMENT;
    const uint8_t* line;
    int32_t n;
    {
        std::lock_guard<std::mutex> lock(BitmapMutex());
        const BitmapEntry* entry = FindBitmap(bitmap);
        if (!entry || !entry->pixels || !entry->rowsOpen) return RESULT_BAD_ARGUMENT;
        if (row < 0 || row >= entry->height) return RESULT_BAD_ARGUMENT;
        n = byteCount < entry->bytesPerLine ? byteCount : entry->bytesPerLine;
        line = entry->pixels + static_cast<size_t>(row) * entry->bytesPerLine;
    }
    // Copied outside the lock, as BitmapFill fills: the rows stay while
    // their owner reads them.
    memcpy(buffer, line, static_cast<size_t>(n));
    return RESULT_OK;
}

// Hands the caller's status back; the mode word has no meaning yet.
int32_t E00_STDCALL RowsEnd(BitmapRecord* bitmap, int32_t mode, int32_t status) {
    if (!bitmap) return RESULT_NULL_ARGUMENT;
    int32_t failure = RESULT_OK;
    if (zdFaultCheck("RowsEnd", &failure)) return failure;
    std::lock_guard<std::mutex> lock(BitmapMutex());
    BitmapEntry* entry = FindBitmap(bitmap);
    if (!entry || !entry->rowsOpen) return RESULT_BAD_ARGUMENT;
    entry->rowsOpen = false;
    bitmap->state &= ~BITMAP_ROWS;
    return status;
}
