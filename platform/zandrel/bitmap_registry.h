// The records that hold kernel storage, and what they hold. The entry, not
// the caller's record, is the truth about a bitmap's pixels and geometry, so
// a record whose fields were overwritten can never send the kernel past the
// end of its storage. One mutex guards the bitmap and surface registries.
#ifndef PLATFORM_ZANDREL_BITMAP_REGISTRY_H
#define PLATFORM_ZANDREL_BITMAP_REGISTRY_H

#include <mutex>

#include "../../host/zandrel.h"

namespace zd {

// BitmapRecord.state bits.
enum {
    BITMAP_STORAGE = 1,  // pixels are the kernel's
    BITMAP_ROWS = 2,     // between RowsBegin and RowsEnd
    BITMAP_INVALID = 4   // BitmapInit found a size that does not fit
};

struct BitmapEntry {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t bytesPerLine;
    int32_t byteSize;
    RgbQuad* palette;
    int32_t paletteEntries;
    int32_t colorsUsed;
    int32_t surfaces;
    bool rowsOpen;
};

// Bytes per line and total bytes for a supported depth, or false when the
// bitmap is empty, the depth unsupported or the size beyond the kernel's limit.
bool BitmapGeometry(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t* bytesPerLine,
                    int32_t* byteSize);

std::mutex& BitmapMutex();
// The rest under BitmapMutex().
BitmapEntry* FindBitmap(const BitmapRecord* bitmap);
// Finds or adds the record's entry (zeroed when new); null when the registry cannot grow.
BitmapEntry* BitmapEntryFor(const BitmapRecord* bitmap);
// Removes the entry once it holds neither pixels nor a palette.
void ForgetIfEmpty(const BitmapRecord* bitmap);
// Ends every surface still painting into the bitmap.
void EndSurfacesOf(const BitmapRecord* bitmap);
// The entry whose palette this is, or null for a palette the kernel does not own.
const BitmapEntry* PaletteOwner(const RgbQuad* palette);

}  // namespace zd

#endif
