// Palettes for 1, 4 and 8 bits per pixel, and the mapping of 24-bit colours
// to their indices. Integer arithmetic only, so every build maps alike.
#ifndef PLATFORM_ZANDREL_PALETTES_H
#define PLATFORM_ZANDREL_PALETTES_H

#include "../../host/zandrel.h"

namespace zd {

// Colours as 0x00RRGGBB.
inline uint32_t Rgb(const uint8_t* bgr) {
    return static_cast<uint32_t>(bgr[2]) << 16 | static_cast<uint32_t>(bgr[1]) << 8 | bgr[0];
}

// 1: black, white; 4: the 16 classic VGA colours; 8: a 6x6x6 cube, index
// 36 r + 6 g + b, then 40 greys.
void FixedPalette(int32_t bits, RgbQuad* palette);

// The index of the nearest entry by squared RGB distance, the lower index on ties.
int32_t NearestIndex(const RgbQuad* palette, int32_t entries, uint32_t rgb);

// Maps the colours of one 24-bit image to a palette of 2^bits entries: the
// image's own colours in order of first appearance (scanning from the top
// line, left to right) when there are few enough, else the fixed palette.
class ColorMapper {
public:
    // False when the working tables cannot be had.
    bool Build(const uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerLine,
               int32_t bits);
    const RgbQuad* Palette() const { return palette_; }
    int32_t ColorsUsed() const { return colorsUsed_; }
    bool Exact() const { return exact_; }
    uint8_t IndexOf(uint32_t rgb);
    ~ColorMapper();

private:
    static constexpr int32_t kExactSlots = 1024;  // for up to 256 colours
    static constexpr int32_t kCacheSlots = 4096;
    struct Tables {
        uint32_t exactKey[kExactSlots];  // colour + 1; 0 is empty
        uint8_t exactIndex[kExactSlots];
        uint32_t cacheKey[kCacheSlots];  // colour | valid bit
        uint8_t cacheIndex[kCacheSlots];
    };
    // Adds the colour unless present; false when the palette is full.
    bool AddExact(uint32_t rgb);
    int32_t FindExact(uint32_t rgb) const;

    Tables* tables_ = nullptr;
    RgbQuad palette_[256];
    int32_t entries_ = 0;
    int32_t colorsUsed_ = 0;
    bool exact_ = false;
};

}  // namespace zd

#endif
