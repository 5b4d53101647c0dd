#include "palettes.h"

#include <string.h>

#include <new>

namespace zd {

namespace {

constexpr uint32_t kVga[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

RgbQuad Quad(uint32_t rgb) {
    return RgbQuad{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                   static_cast<uint8_t>(rgb >> 16), 0};
}

inline uint32_t Hash(uint32_t rgb) { return (rgb * 2654435769u) >> 20; }  // 12 bits

}  // namespace

void FixedPalette(int32_t bits, RgbQuad* palette) {
    switch (bits) {
        case 1:
            palette[0] = Quad(0x000000);
            palette[1] = Quad(0xFFFFFF);
            break;
        case 4:
            for (int32_t i = 0; i < 16; ++i) palette[i] = Quad(kVga[i]);
            break;
        default:
            for (int32_t r = 0; r < 6; ++r)
                for (int32_t g = 0; g < 6; ++g)
                    for (int32_t b = 0; b < 6; ++b)
                        palette[36 * r + 6 * g + b] =
                            RgbQuad{static_cast<uint8_t>(51 * b), static_cast<uint8_t>(51 * g),
                                    static_cast<uint8_t>(51 * r), 0};
            // Greys between the cube's own six, none of them repeated.
            for (int32_t i = 0; i < 40; ++i) {
                uint8_t v = static_cast<uint8_t>((255 * (i + 1) + 20) / 41);
                palette[216 + i] = RgbQuad{v, v, v, 0};
            }
            break;
    }
}

int32_t NearestIndex(const RgbQuad* palette, int32_t entries, uint32_t rgb) {
    int32_t r = static_cast<int32_t>(rgb >> 16 & 0xFF);
    int32_t g = static_cast<int32_t>(rgb >> 8 & 0xFF);
    int32_t b = static_cast<int32_t>(rgb & 0xFF);
    int32_t best = 0;
    int32_t bestDistance = INT32_MAX;
    for (int32_t i = 0; i < entries; ++i) {
        int32_t dr = r - palette[i].red, dg = g - palette[i].green, db = b - palette[i].blue;
        int32_t d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

ColorMapper::~ColorMapper() { delete tables_; }

int32_t ColorMapper::FindExact(uint32_t rgb) const {
    for (uint32_t i = Hash(rgb) & (kExactSlots - 1);; i = (i + 1) & (kExactSlots - 1)) {
        if (tables_->exactKey[i] == rgb + 1) return tables_->exactIndex[i];
        if (tables_->exactKey[i] == 0) return -1;
    }
}

bool ColorMapper::AddExact(uint32_t rgb) {
    uint32_t i = Hash(rgb) & (kExactSlots - 1);
    for (; tables_->exactKey[i] != 0; i = (i + 1) & (kExactSlots - 1))
        if (tables_->exactKey[i] == rgb + 1) return true;
    if (colorsUsed_ == entries_) return false;
    tables_->exactKey[i] = rgb + 1;
    tables_->exactIndex[i] = static_cast<uint8_t>(colorsUsed_);
    palette_[colorsUsed_++] = Quad(rgb);
    return true;
}

bool ColorMapper::Build(const uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerLine,
                        int32_t bits) {
    tables_ = new (std::nothrow) Tables;
    if (!tables_) return false;
    memset(tables_, 0, sizeof *tables_);
    memset(palette_, 0, sizeof palette_);
    entries_ = 1 << bits;
    colorsUsed_ = 0;
    exact_ = true;
    uint32_t last = 0xFFFFFFFFu;
    for (int32_t y = height - 1; y >= 0 && exact_; --y) {
        const uint8_t* p = pixels + static_cast<size_t>(y) * bytesPerLine;
        for (int32_t x = 0; x < width; ++x, p += 3) {
            uint32_t rgb = Rgb(p);
            if (rgb == last) continue;
            last = rgb;
            if (!AddExact(rgb)) {
                exact_ = false;
                break;
            }
        }
    }
    if (!exact_) {
        memset(palette_, 0, sizeof palette_);
        FixedPalette(bits, palette_);
        colorsUsed_ = entries_;
    }
    return true;
}

uint8_t ColorMapper::IndexOf(uint32_t rgb) {
    if (exact_) return static_cast<uint8_t>(FindExact(rgb));
    uint32_t slot = Hash(rgb) & (kCacheSlots - 1);
    uint32_t key = rgb | 0x80000000u;
    if (tables_->cacheKey[slot] != key) {
        tables_->cacheKey[slot] = key;
        tables_->cacheIndex[slot] = static_cast<uint8_t>(NearestIndex(palette_, entries_, rgb));
    }
    return tables_->cacheIndex[slot];
}

}  // namespace zd
