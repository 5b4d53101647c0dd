// Bitmap records: geometry, pixel storage, filling, palettes and release.
// Storage comes from malloc, apart from MemAlloc's accounting: bitmaps are
// counted on their own (zdLiveBitmaps).
#include <stdlib.h>
#include <string.h>

#include "bitmap_registry.h"
#include "internal.h"
#include "pointer_table.h"
#include "zandrel_ext.h"

namespace zd {

namespace {
constexpr int64_t kMaxBitmapBytes = int64_t(1) << 30;

std::mutex g_mutex;
PointerTable<BitmapEntry> g_bitmaps;  // keys: records holding pixels or a palette
}  // namespace

bool BitmapGeometry(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t* bytesPerLine,
                    int32_t* byteSize) {
    switch (bitsPerPixel) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return false;
    }
    if (width <= 0 || height <= 0) return false;
    int64_t line = 4 * ((static_cast<int64_t>(bitsPerPixel) * width + 31) / 32);
    int64_t total = line * height;
    if (total > kMaxBitmapBytes) return false;
    *bytesPerLine = static_cast<int32_t>(line);
    *byteSize = static_cast<int32_t>(total);
    return true;
}

std::mutex& BitmapMutex() { return g_mutex; }

BitmapEntry* FindBitmap(const BitmapRecord* bitmap) { return g_bitmaps.Find(bitmap); }

BitmapEntry* BitmapEntryFor(const BitmapRecord* bitmap) {
    if (BitmapEntry* entry = g_bitmaps.Find(bitmap)) return entry;
    BitmapEntry empty;
    memset(&empty, 0, sizeof empty);
    return g_bitmaps.Insert(bitmap, empty) ? g_bitmaps.Find(bitmap) : nullptr;
}

void ForgetIfEmpty(const BitmapRecord* bitmap) {
    BitmapEntry* entry = g_bitmaps.Find(bitmap);
    if (entry && !entry->pixels && !entry->palette) g_bitmaps.Remove(bitmap);
}

const BitmapEntry* PaletteOwner(const RgbQuad* palette) {
    const BitmapEntry* owner = nullptr;
    g_bitmaps.ForEach([&](const void*, const BitmapEntry& entry) {
        if (entry.palette == palette) owner = &entry;
    });
    return owner;
}

}  // namespace zd

using namespace zd;

int32_t E00_STDCALL BitmapInit(BitmapRecord* bitmap, int32_t recordSize, int32_t width,
                               int32_t height, int32_t bitsPerPixel) {
    if (!bitmap) return RESULT_NULL_ARGUMENT;
    int32_t failure = RESULT_OK;
    if (zdFaultCheck("BitmapInit", &failure)) return failure;
    if (recordSize != static_cast<int32_t>(sizeof(BitmapRecord))) return RESULT_BAD_ARGUMENT;
    std::lock_guard<std::mutex> lock(BitmapMutex());
    // Re-describing a record that holds storage would lose the storage.
    if (FindBitmap(bitmap)) return RESULT_BAD_ARGUMENT;
    bitmap->size = recordSize;
    bitmap->state = 0;
    bitmap->pixels = nullptr;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->colorsUsed = 0;
    bitmap->surfaces = 0;
    bitmap->paletteBits = 0;
    bitmap->palette = nullptr;
    if (!BitmapGeometry(width, height, bitsPerPixel, &bitmap->bytesPerLine, &bitmap->byteSize)) {
        bitmap->bytesPerLine = 0;
        bitmap->byteSize = 0;
        bitmap->state = BITMAP_INVALID;
        return RESULT_BAD_ARGUMENT;
    }
    return RESULT_OK;
}

// Storage always starts zeroed, whatever zeroFill says, so that nothing a
// host sees depends on what malloc left behind.
int32_t E00_STDCALL BitmapAllocate(BitmapRecord* bitmap, int32_t zeroFill) {
    if (!bitmap) return RESULT_NULL_ARGUMENT;
    int32_t failure;
    if (zdFaultCheck("BitmapAllocate", &failure)) return failure;
    std::lock_guard<std::mutex> lock(BitmapMutex());
    BitmapEntry* existing = FindBitmap(bitmap);
    if (existing && existing->pixels) return RESULT_BAD_ARGUMENT;
    int32_t bytesPerLine, byteSize;
    if ((bitmap->state & BITMAP_INVALID) ||
        !BitmapGeometry(bitmap->width, bitmap->height, bitmap->bitsPerPixel, &bytesPerLine, &byteSize))
        return RESULT_BAD_ARGUMENT;
    uint8_t* pixels = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(byteSize)));
    if (!pixels) return RESULT_NO_MEMORY;
    BitmapEntry* entry = BitmapEntryFor(bitmap);
    if (!entry) {
        free(pixels);
        return RESULT_NO_MEMORY;
    }
    entry->pixels = pixels;
    entry->width = bitmap->width;
    entry->height = bitmap->height;
    entry->bitsPerPixel = bitmap->bitsPerPixel;
    entry->bytesPerLine = bytesPerLine;
    entry->byteSize = byteSize;
    entry->rowsOpen = false;
    bitmap->pixels = pixels;
    bitmap->bytesPerLine = bytesPerLine;
    bitmap->byteSize = byteSize;
    bitmap->state = (bitmap->state & ~BITMAP_ROWS) | BITMAP_STORAGE;
    return RESULT_OK;
}

// The value is a pixel: 0x00RRGGBB at 24 and 32 bits, an RGB 5-5-5 word at
// 16, a palette index below. Padding bytes end up zero.
int32_t E00_STDCALL BitmapFill(BitmapRecord* bitmap, int32_t value) {
    if (!bitmap) return RESULT_NULL_ARGUMENT;
    int32_t failure = RESULT_OK;
    if (zdFaultCheck("BitmapFill", &failure)) return failure;
    // The registry's lock only for finding the storage: filling megabytes
    // under it held up every other thread's bitmaps. The storage stays while
    // the caller, who owns the record, is in here.
    BitmapEntry found;
    {
        std::lock_guard<std::mutex> lock(BitmapMutex());
        const BitmapEntry* entry = FindBitmap(bitmap);
        if (!entry || !entry->pixels) return RESULT_BAD_ARGUMENT;
        found = *entry;
    }
    const BitmapEntry* entry = &found;
    uint32_t v = static_cast<uint32_t>(value);
    const uint8_t pixel[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), 0};
    uint8_t* first = entry->pixels;
    int32_t used;  // bytes of a line that hold pixels
    switch (entry->bitsPerPixel) {
        case 1: case 4: case 8: {
            int32_t bits = entry->bitsPerPixel;
            uint32_t index = v & ((1u << bits) - 1);
            uint8_t byte = 0;
            for (int32_t b = 0; b < 8; b += bits) byte = static_cast<uint8_t>(byte << bits | index);
            used = (entry->width * bits + 7) / 8;
            memset(first, byte, static_cast<size_t>(used));
            // A last byte only partly covered keeps its unused low bits zero.
            int32_t tailBits = (entry->width * bits) % 8;
            if (tailBits) first[used - 1] = static_cast<uint8_t>(byte & (0xFF << (8 - tailBits)));
            break;
        }
        default: {
            int32_t bytes = entry->bitsPerPixel / 8;
            used = entry->width * bytes;
            for (int32_t x = 0; x < entry->width; ++x) memcpy(first + x * bytes, pixel, bytes);
            break;
        }
    }
    memset(first + used, 0, static_cast<size_t>(entry->bytesPerLine - used));
    for (int32_t y = 1; y < entry->height; ++y)
        memcpy(first + y * entry->bytesPerLine, first, static_cast<size_t>(entry->bytesPerLine));
    return RESULT_OK;
}

int32_t E00_STDCALL BitmapCopyPalette(BitmapRecord* target, RgbQuad* palette, int32_t paletteBits) {
    if (!target || !palette) return RESULT_NULL_ARGUMENT;
    int32_t failure = RESULT_OK;
    if (zdFaultCheck("BitmapCopyPalette", &failure)) return failure;
    if (paletteBits < 1 || paletteBits > 8) return RESULT_BAD_ARGUMENT;
    int32_t entries = 1 << paletteBits;
    std::lock_guard<std::mutex> lock(BitmapMutex());
    // A palette of ours is known to its length; a host's own is trusted.
    int32_t colorsUsed = entries;
    if (const BitmapEntry* owner = PaletteOwner(palette)) {
        if (owner->paletteEntries < entries) return RESULT_BAD_ARGUMENT;
        colorsUsed = owner->colorsUsed < entries ? owner->colorsUsed : entries;
    }
    RgbQuad* copy = static_cast<RgbQuad*>(malloc(sizeof(RgbQuad) * static_cast<size_t>(entries)));
    if (!copy) return RESULT_NO_MEMORY;
    memcpy(copy, palette, sizeof(RgbQuad) * static_cast<size_t>(entries));
    BitmapEntry* entry = BitmapEntryFor(target);
    if (!entry) {
        free(copy);
        return RESULT_NO_MEMORY;
    }
    free(entry->palette);
    entry->palette = copy;
    entry->paletteEntries = entries;
    entry->colorsUsed = colorsUsed;
    target->palette = copy;
    target->colorsUsed = colorsUsed;
    return RESULT_OK;
}

int32_t E00_STDCALL BitmapFree(BitmapRecord* bitmap) {
    if (!bitmap) return RESULT_NULL_ARGUMENT;
    uint8_t* pixels = nullptr;
    RgbQuad* palette = nullptr;
    {
        std::lock_guard<std::mutex> lock(BitmapMutex());
        if (BitmapEntry* entry = FindBitmap(bitmap)) {
            // No surface may outlive the pixels it paints into.
            EndSurfacesOf(bitmap);
            pixels = entry->pixels;
            palette = entry->palette;
            entry->pixels = nullptr;
            entry->palette = nullptr;
            ForgetIfEmpty(bitmap);
        }
    }
    // Whatever the fields held, only registered storage is ever freed.
    free(pixels);
    free(palette);
    bitmap->pixels = nullptr;
    bitmap->palette = nullptr;
    bitmap->state = 0;
    bitmap->colorsUsed = 0;
    bitmap->surfaces = 0;
    return RESULT_OK;
}

int32_t zdLiveBitmaps(void) {
    std::lock_guard<std::mutex> lock(BitmapMutex());
    return g_bitmaps.Count();
}
