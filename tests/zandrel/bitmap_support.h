// Bitmaps for the kernel's tests: a record that frees itself, and 24-bit
// images written from rows of colours given top line first.
#ifndef TESTS_ZANDREL_BITMAP_SUPPORT_H
#define TESTS_ZANDREL_BITMAP_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/zandrel/zandrel_ext.h"

namespace zdtest {

inline bool AllZero(const void* p, size_t n) {
    const unsigned char* bytes = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i]) return false;
    return true;
}

struct Bitmap {
    BitmapRecord rec;
    Bitmap() { std::memset(&rec, 0, sizeof rec); }
    Bitmap(int32_t width, int32_t height, int32_t bits) : Bitmap() {
        EXPECT_EQ(BitmapInit(&rec, 216, width, height, bits), RESULT_OK);
        EXPECT_EQ(BitmapAllocate(&rec, 1), RESULT_OK);
    }
    ~Bitmap() { BitmapFree(&rec); }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
};

// Colours are 0x00RRGGBB; rows[0] is the picture's top line.
inline void Paint(Bitmap& b, const std::vector<std::vector<uint32_t>>& rows) {
    int32_t height = static_cast<int32_t>(rows.size());
    for (int32_t i = 0; i < height; ++i) {
        uint8_t* line = b.rec.pixels + (height - 1 - i) * b.rec.bytesPerLine;
        for (size_t x = 0; x < rows[i].size(); ++x) {
            line[3 * x] = static_cast<uint8_t>(rows[i][x]);
            line[3 * x + 1] = static_cast<uint8_t>(rows[i][x] >> 8);
            line[3 * x + 2] = static_cast<uint8_t>(rows[i][x] >> 16);
        }
    }
}

// The palette index of the pixel at (x, memory row y) of a packed bitmap.
inline uint32_t IndexAt(const BitmapRecord& b, int32_t x, int32_t y) {
    const uint8_t* line = b.pixels + y * b.bytesPerLine;
    int32_t bits = b.bitsPerPixel;
    int32_t bit = x * bits;
    return (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

inline uint32_t PaletteRgb(const BitmapRecord& b, uint32_t index) {
    const RgbQuad& q = b.palette[index];
    return static_cast<uint32_t>(q.red) << 16 | static_cast<uint32_t>(q.green) << 8 | q.blue;
}

}  // namespace zdtest

#endif
