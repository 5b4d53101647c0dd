// Colour conversion of a 24-bit bitmap to 1, 4, 8, 16, 24 or 32 bits per
// pixel, in place or into another record. The pixels are converted outside
// the registry's lock (a record is used by one thread at a time), then the
// new storage replaces the old in one step.
#include <stdlib.h>
#include <string.h>

#include "bitmap_registry.h"
#include "palettes.h"
#include "zandrel_ext.h"

namespace zd {

namespace {

// The only method: an exact palette when the image allows, else a fixed one.
constexpr int32_t kMethodExactOrFixed = 2;

struct Converted {
    uint8_t* pixels = nullptr;
    RgbQuad* palette = nullptr;  // 2^bits entries, below 16 bits only
    int32_t paletteEntries = 0;
    int32_t colorsUsed = 0;
    int32_t bytesPerLine = 0;
    int32_t byteSize = 0;
};

void PackIndices(ColorMapper& mapper, const uint8_t* in, uint8_t* out, int32_t width, int32_t bits) {
    for (int32_t x = 0; x < width; ++x, in += 3) {
        uint32_t index = mapper.IndexOf(Rgb(in));
        int32_t bit = x * bits;
        // High bits first: the leftmost pixel sits at the top of its byte.
        out[bit >> 3] |= static_cast<uint8_t>(index << (8 - bits - (bit & 7)));
    }
}

void ToRgb555(const uint8_t* in, uint8_t* out, int32_t width) {
    for (int32_t x = 0; x < width; ++x, in += 3, out += 2) {
        uint32_t word = (in[2] >> 3) << 10 | (in[1] >> 3) << 5 | (in[0] >> 3);
        out[0] = static_cast<uint8_t>(word);
        out[1] = static_cast<uint8_t>(word >> 8);
    }
}

void ToBgrx(const uint8_t* in, uint8_t* out, int32_t width) {
    for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 0;
    }
}

int32_t Convert(const BitmapEntry& src, int32_t bits, Converted* out) {
    if (!BitmapGeometry(src.width, src.height, bits, &out->bytesPerLine, &out->byteSize))
        return RESULT_BAD_ARGUMENT;
    ColorMapper mapper;
    if (bits <= 8) {
        if (!mapper.Build(src.pixels, src.width, src.height, src.bytesPerLine, bits))
            return RESULT_NO_MEMORY;
        out->paletteEntries = 1 << bits;
        out->colorsUsed = mapper.ColorsUsed();
        out->palette = static_cast<RgbQuad*>(malloc(sizeof(RgbQuad) * out->paletteEntries));
        if (!out->palette) return RESULT_NO_MEMORY;
        memcpy(out->palette, mapper.Palette(), sizeof(RgbQuad) * out->paletteEntries);
    }
    // Zeroed, so padding and the unused low bits of a packed line are zero.
    out->pixels = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(out->byteSize)));
    if (!out->pixels) {
        free(out->palette);
        out->palette = nullptr;
        return RESULT_NO_MEMORY;
    }
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* in = src.pixels + static_cast<size_t>(y) * src.bytesPerLine;
        uint8_t* line = out->pixels + static_cast<size_t>(y) * out->bytesPerLine;
        switch (bits) {
            case 16: ToRgb555(in, line, src.width); break;
            case 24: memcpy(line, in, static_cast<size_t>(src.width) * 3); break;
            case 32: ToBgrx(in, line, src.width); break;
            default: PackIndices(mapper, in, line, src.width, bits); break;
        }
    }
    return RESULT_OK;
}

}  // namespace

}  // namespace zd

using namespace zd;

int32_t E00_STDCALL BitmapConvertColors(BitmapRecord* source, BitmapRecord* destination,
                                        int32_t recordSize, int32_t bitsPerPixel, int32_t method,
                                        int32_t reserved1, int32_t reserved2, int32_t reserved3,
                                        int32_t reserved4, int32_t reserved5) {
    if (!source || !destination) return RESULT_NULL_ARGUMENT;
    int32_t failure = RESULT_OK;
    if (zdFaultCheck("BitmapConvertColors", &failure)) return failure;
    if (recordSize != static_cast<int32_t>(sizeof(BitmapRecord)) || method != kMethodExactOrFixed)
        return RESULT_BAD_ARGUMENT;
    BitmapEntry src;
    {
        std::lock_guard<std::mutex> lock(BitmapMutex());
        const BitmapEntry* entry = FindBitmap(source);
        if (!entry || !entry->pixels || entry->bitsPerPixel != 24) return RESULT_BAD_ARGUMENT;
        // Storage that a surface paints into, or rows being read, must stay.
        const BitmapEntry* dst = FindBitmap(destination);
        if (entry->surfaces || entry->rowsOpen || (dst && (dst->surfaces || dst->rowsOpen)))
            return RESULT_BAD_ARGUMENT;
        src = *entry;
    }
    if (source == destination && bitsPerPixel == 24) return RESULT_OK;
    Converted out;
    int32_t result = Convert(src, bitsPerPixel, &out);
    if (result != RESULT_OK) return result;

    uint8_t* oldPixels = nullptr;
    RgbQuad* oldPalette = nullptr;
    {
        std::lock_guard<std::mutex> lock(BitmapMutex());
        BitmapEntry* entry = BitmapEntryFor(destination);
        if (!entry) {
            free(out.pixels);
            free(out.palette);
            return RESULT_NO_MEMORY;
        }
        oldPixels = entry->pixels;
        oldPalette = entry->palette;
        entry->pixels = out.pixels;
        entry->width = src.width;
        entry->height = src.height;
        entry->bitsPerPixel = bitsPerPixel;
        entry->bytesPerLine = out.bytesPerLine;
        entry->byteSize = out.byteSize;
        entry->palette = out.palette;
        entry->paletteEntries = out.paletteEntries;
        entry->colorsUsed = out.colorsUsed;
        entry->rowsOpen = false;
    }
    free(oldPixels);
    free(oldPalette);
    destination->size = recordSize;
    destination->state = BITMAP_STORAGE;
    destination->pixels = out.pixels;
    destination->width = src.width;
    destination->height = src.height;
    destination->bitsPerPixel = bitsPerPixel;
    destination->bytesPerLine = out.bytesPerLine;
    destination->byteSize = out.byteSize;
    destination->colorsUsed = out.colorsUsed;
    destination->palette = out.palette;
    destination->surfaces = 0;
    return RESULT_OK;
}
