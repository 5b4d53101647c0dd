// Colour conversion to every depth, exact and fixed palettes, palette hand
// over, and the whole raster sequence a filter runs on a temporary bitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bitmap_support.h"

namespace {

using zdtest::Bitmap;
using zdtest::IndexAt;
using zdtest::PaletteRgb;

constexpr uint32_t K = 0x000000, W = 0xFFFFFF, R = 0xFF0000, G = 0x808080;

// Four colours, first seen in the order K, W, R, G from the top line.
const std::vector<std::vector<uint32_t>> kFourColours = {
    {K, W, K, R, K},
    {G, G, W, K, K},
    {R, R, R, R, G},
};

int32_t ConvertInPlace(Bitmap& b, int32_t bits) {
    return BitmapConvertColors(&b.rec, &b.rec, 216, bits, 2, 0, 0, 0, 0, 0);
}

std::vector<uint8_t> Line(const BitmapRecord& b, int32_t memoryRow) {
    const uint8_t* p = b.pixels + memoryRow * b.bytesPerLine;
    return std::vector<uint8_t>(p, p + b.bytesPerLine);
}

struct PackedCase {
    int32_t bits;
    int32_t bytesPerLine;
    int32_t colorsUsed;
    std::vector<uint32_t> palette;            // the leading entries
    std::vector<std::vector<uint8_t>> lines;  // memory rows 0, 1, 2
};

TEST(ConvertColors, PackedDepthsWithExactOrFixedPalettes) {
    const PackedCase cases[] = {
        // Few enough colours: the image's own, in order of first appearance.
        {8, 8, 4, {K, W, R, G}, {{2, 2, 2, 2, 3, 0, 0, 0}, {3, 3, 1, 0, 0, 0, 0, 0},
                                 {0, 1, 0, 2, 0, 0, 0, 0}}},
        {4, 4, 4, {K, W, R, G}, {{0x22, 0x22, 0x30, 0}, {0x33, 0x10, 0x00, 0}, {0x01, 0x02, 0x00, 0}}},
        // Too many for 1 bit: black and white, grey goes to white, red to black.
        {1, 4, 2, {K, W}, {{0x08, 0, 0, 0}, {0xE0, 0, 0, 0}, {0x40, 0, 0, 0}}},
    };
    for (const PackedCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits");
        Bitmap b(5, 3, 24);
        zdtest::Paint(b, kFourColours);
        ASSERT_EQ(ConvertInPlace(b, c.bits), RESULT_OK);
        EXPECT_EQ(b.rec.bitsPerPixel, c.bits);
        EXPECT_EQ(b.rec.bytesPerLine, c.bytesPerLine);
        EXPECT_EQ(b.rec.byteSize, c.bytesPerLine * 3);
        EXPECT_EQ(b.rec.width, 5);
        EXPECT_EQ(b.rec.colorsUsed, c.colorsUsed);
        ASSERT_NE(b.rec.palette, nullptr);
        for (size_t i = 0; i < c.palette.size(); ++i) EXPECT_EQ(PaletteRgb(b.rec, i), c.palette[i]);
        // Entries past the colours used are zero.
        for (int32_t i = c.colorsUsed; i < (1 << c.bits); ++i) EXPECT_EQ(PaletteRgb(b.rec, i), 0u);
        for (int32_t row = 0; row < 3; ++row) EXPECT_EQ(Line(b.rec, row), c.lines[row]) << "row " << row;
    }
}

TEST(ConvertColors, ExactPaletteOrderIsFirstAppearanceNotValue) {
    Bitmap b(2, 2, 24);
    zdtest::Paint(b, {{W, K}, {K, K}});
    ASSERT_EQ(ConvertInPlace(b, 1), RESULT_OK);
    EXPECT_EQ(PaletteRgb(b.rec, 0), W);
    EXPECT_EQ(PaletteRgb(b.rec, 1), K);
    EXPECT_EQ(Line(b.rec, 1)[0], 0x40);  // top line: W K
    EXPECT_EQ(Line(b.rec, 0)[0], 0xC0);
}

struct NearestCase {
    uint32_t colour;
    uint32_t index;
};

// The fixed palettes, reached with images of more colours than the depth holds.
void ExpectFixedMapping(int32_t bits, const std::vector<NearestCase>& cases) {
    const int32_t width = 17;
    std::vector<std::vector<uint32_t>> rows;
    // 289 distinct colours above the line of cases.
    for (uint32_t j = 0; j < 17; ++j) {
        rows.emplace_back();
        for (uint32_t i = 0; i < 17; ++i) rows.back().push_back((i * 15) << 16 | (j * 15) << 8 | 7);
    }
    rows.emplace_back();
    for (const NearestCase& c : cases) rows.back().push_back(c.colour);
    rows.back().resize(width, 0);
    Bitmap b(width, static_cast<int32_t>(rows.size()), 24);
    zdtest::Paint(b, rows);
    ASSERT_EQ(ConvertInPlace(b, bits), RESULT_OK);
    EXPECT_EQ(b.rec.colorsUsed, 1 << bits);
    for (size_t x = 0; x < cases.size(); ++x)
        EXPECT_EQ(IndexAt(b.rec, static_cast<int32_t>(x), 0), cases[x].index)
            << std::hex << "colour " << cases[x].colour;
}

TEST(ConvertColors, FixedPalettesMapToTheNearestLowerIndexOnTies) {
    SCOPED_TRACE("4 bits");
    ExpectFixedMapping(4, {
        {0x000055, 0},   // as far from black as from blue: the lower index
        {0xFF0000, 4},   // dark red AA0000 is nearer than FF5555
        {0x555555, 8},   {0xFFFFFF, 15}, {0xAA5500, 6}, {0x50F050, 10},
    });
}

TEST(ConvertColors, EightBitFixedPaletteIsACubeAndGreys) {
    ExpectFixedMapping(8, {
        {0x000000, 0},       {0xFFFFFF, 215},     {0x336699, 36 * 1 + 6 * 2 + 3},
        {0xFA0582, 36 * 5 + 3},                   // per channel: 255, 0, 153
        {0x808080, 216 + 20},                     // grey 131 beats the cube's 153
        {0x060606, 216 + 0}, {0xF9F9F9, 216 + 39},
    });
    Bitmap b(17, 18, 24);
    std::vector<std::vector<uint32_t>> rows(18, std::vector<uint32_t>(17));
    for (int32_t j = 0; j < 18; ++j)
        for (int32_t i = 0; i < 17; ++i) rows[j][i] = static_cast<uint32_t>(j * 17 + i) * 0x010203;
    zdtest::Paint(b, rows);
    ASSERT_EQ(ConvertInPlace(b, 8), RESULT_OK);
    // The palette itself: cube steps of 51, greys strictly between them.
    EXPECT_EQ(PaletteRgb(b.rec, 1), 0x000033u);
    EXPECT_EQ(PaletteRgb(b.rec, 36), 0x330000u);
    EXPECT_EQ(PaletteRgb(b.rec, 216), 0x060606u);
    EXPECT_EQ(PaletteRgb(b.rec, 255), 0xF9F9F9u);
}

TEST(ConvertColors, DirectDepths) {
    Bitmap b16(3, 1, 24), b32(3, 1, 24), b24(3, 1, 24), copy;
    const std::vector<std::vector<uint32_t>> line = {{0xFF8008, 0x000000, 0x0A0B0C}};
    zdtest::Paint(b16, line);
    zdtest::Paint(b32, line);
    zdtest::Paint(b24, line);

    ASSERT_EQ(ConvertInPlace(b16, 16), RESULT_OK);
    EXPECT_EQ(Line(b16.rec, 0), (std::vector<uint8_t>{0x01, 0x7E, 0, 0, 0x21, 0x04, 0, 0}));
    EXPECT_EQ(b16.rec.palette, nullptr);

    ASSERT_EQ(ConvertInPlace(b32, 32), RESULT_OK);
    EXPECT_EQ(Line(b32.rec, 0),
              (std::vector<uint8_t>{0x08, 0x80, 0xFF, 0, 0, 0, 0, 0, 0x0C, 0x0B, 0x0A, 0}));
    EXPECT_EQ(b32.rec.bytesPerLine, 12);

    // Into another record: the source stays as it was.
    const std::vector<uint8_t> original = Line(b24.rec, 0);
    copy.rec.userWord = 5;
    ASSERT_EQ(BitmapConvertColors(&b24.rec, &copy.rec, 216, 24, 2, 0, 0, 0, 0, 0), RESULT_OK);
    EXPECT_EQ(Line(copy.rec, 0), original);
    EXPECT_NE(copy.rec.pixels, b24.rec.pixels);
    EXPECT_EQ(copy.rec.userWord, 5);
    ASSERT_EQ(BitmapConvertColors(&b24.rec, &copy.rec, 216, 8, 2, 0, 0, 0, 0, 0), RESULT_OK);
    EXPECT_EQ(copy.rec.bitsPerPixel, 8);
    EXPECT_EQ(b24.rec.bitsPerPixel, 24);
    EXPECT_EQ(Line(b24.rec, 0), original);
    EXPECT_EQ(zdLiveBitmaps(), 4);
    ASSERT_EQ(ConvertInPlace(b24, 24), RESULT_OK);
    EXPECT_EQ(Line(b24.rec, 0), original);
}

TEST(ConvertColors, RefusalsLeaveTheSourceAlone) {
    Bitmap b(4, 2, 24), eight(4, 2, 8), empty;
    ASSERT_EQ(BitmapInit(&empty.rec, 216, 4, 2, 24), RESULT_OK);
    struct Refusal {
        BitmapRecord* source;
        int32_t recordSize, bits, method, result;
    };
    const Refusal cases[] = {
        {&b.rec, 216, 2, 2, RESULT_BAD_ARGUMENT},      {&b.rec, 216, 0, 2, RESULT_BAD_ARGUMENT},
        {&b.rec, 216, 48, 2, RESULT_BAD_ARGUMENT},     {&b.rec, 216, 8, 1, RESULT_BAD_ARGUMENT},
        {&b.rec, 100, 8, 2, RESULT_BAD_ARGUMENT},      {&eight.rec, 216, 4, 2, RESULT_BAD_ARGUMENT},
        {&empty.rec, 216, 8, 2, RESULT_BAD_ARGUMENT},  {nullptr, 216, 8, 2, RESULT_NULL_ARGUMENT},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, method " << c.method);
        BitmapRecord* dst = c.source ? c.source : &b.rec;
        EXPECT_EQ(BitmapConvertColors(c.source, dst, c.recordSize, c.bits, c.method, 0, 0, 0, 0, 0),
                  c.result);
    }
    EXPECT_EQ(b.rec.bitsPerPixel, 24);
    // Not while a surface paints into it.
    HDC dc = BitmapCreateSurface(&b.rec);
    EXPECT_EQ(ConvertInPlace(b, 8), RESULT_BAD_ARGUMENT);
    BitmapReleaseSurface(dc);
    EXPECT_EQ(ConvertInPlace(b, 8), RESULT_OK);
}

TEST(CopyPalette, TheTargetGetsItsOwnCopy) {
    Bitmap temp(5, 3, 24), target;
    zdtest::Paint(temp, kFourColours);
    ASSERT_EQ(ConvertInPlace(temp, 8), RESULT_OK);
    ASSERT_EQ(BitmapInit(&target.rec, 216, 5, 3, 8), RESULT_OK);
    ASSERT_EQ(BitmapCopyPalette(&target.rec, temp.rec.palette, 8), RESULT_OK);
    ASSERT_NE(target.rec.palette, nullptr);
    EXPECT_NE(target.rec.palette, temp.rec.palette);
    EXPECT_EQ(std::memcmp(target.rec.palette, temp.rec.palette, 256 * sizeof(RgbQuad)), 0);
    EXPECT_EQ(target.rec.colorsUsed, 4);
    EXPECT_EQ(target.rec.pixels, nullptr);
    EXPECT_EQ(zdLiveBitmaps(), 2);  // a palette alone is something to free
    BitmapFree(&temp.rec);
    EXPECT_EQ(PaletteRgb(target.rec, 2), R);  // outlives the source
    // A second copy replaces the first; a host's own array is taken as given.
    RgbQuad own[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    ASSERT_EQ(BitmapCopyPalette(&target.rec, own, 1), RESULT_OK);
    EXPECT_EQ(PaletteRgb(target.rec, 1), 0x060504u);
    EXPECT_EQ(target.rec.colorsUsed, 2);
    BitmapFree(&target.rec);
    EXPECT_EQ(zdLiveBitmaps(), 0);
}

TEST(CopyPalette, RefusesWhatItCannotCopy) {
    Bitmap temp(2, 1, 24), target;
    zdtest::Paint(temp, {{K, W}});
    ASSERT_EQ(ConvertInPlace(temp, 1), RESULT_OK);
    RgbQuad own[2] = {};
    EXPECT_EQ(BitmapCopyPalette(&target.rec, nullptr, 8), RESULT_NULL_ARGUMENT);
    EXPECT_EQ(BitmapCopyPalette(nullptr, own, 1), RESULT_NULL_ARGUMENT);
    for (int32_t bits : {0, -1, 9, 24}) EXPECT_EQ(BitmapCopyPalette(&target.rec, own, bits), RESULT_BAD_ARGUMENT);
    // The kernel knows its own palette holds two entries, not 256.
    EXPECT_EQ(BitmapCopyPalette(&target.rec, temp.rec.palette, 8), RESULT_BAD_ARGUMENT);
    EXPECT_EQ(target.rec.palette, nullptr);
    EXPECT_EQ(zdLiveBitmaps(), 1);
}

// The sequence a filter runs to hand a painted picture to a host.
TEST(RasterSequence, EveryTargetDepth) {
    struct DepthCase {
        int32_t bits, bytesPerLine;
        bool palette;
    };
    const DepthCase cases[] = {{1, 4, true},   {4, 4, true},   {8, 8, true},
                               {16, 12, false}, {24, 16, false}, {32, 20, false}};
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits");
        Bitmap target;
        ASSERT_EQ(BitmapInit(&target.rec, 216, 5, 3, c.bits), RESULT_OK);
        target.rec.userWord = 99;

        BitmapRecord temp;
        ASSERT_EQ(MemFill(&temp, 0, 216), RESULT_OK);
        BitmapInit(&temp, 216, 5, 3, 24);
        temp.userWord = target.rec.userWord;
        ASSERT_EQ(BitmapAllocate(&temp, 1), RESULT_OK);
        temp.paletteBits = target.rec.bitsPerPixel;
        HDC dc = BitmapCreateSurface(&temp);
        ASSERT_NE(dc, nullptr);
        BitmapFill(&temp, 0);
        ZdSurfaceView view;
        ASSERT_EQ(zdSurfaceView(dc, &view), RESULT_OK);
        view.pixels[2] = 0xFF;  // one red pixel at the bottom left
        BitmapReleaseSurface(dc);
        if (temp.bitsPerPixel != target.rec.bitsPerPixel) {
            EXPECT_EQ(BitmapConvertColors(&temp, &temp, 216, target.rec.bitsPerPixel, 2, 0, 0, 0, 0, 0),
                      RESULT_OK);
        }
        if (target.rec.bitsPerPixel <= 8) {
            EXPECT_EQ(BitmapCopyPalette(&target.rec, temp.palette, temp.paletteBits), RESULT_OK);
        }

        EXPECT_EQ(temp.bytesPerLine, c.bytesPerLine);
        EXPECT_EQ(temp.userWord, 99);
        uint8_t* row = static_cast<uint8_t*>(MemAlloc(temp.bytesPerLine, 1, __LINE__, __FILE__));
        ASSERT_EQ(RowsBegin(&temp, 0), RESULT_OK);
        std::vector<std::vector<uint8_t>> rows;
        for (int32_t i = 0; i < temp.height; ++i) {
            RowGet(&temp, row, temp.height - 1 - i, temp.bytesPerLine);
            rows.emplace_back(row, row + temp.bytesPerLine);
        }
        EXPECT_EQ(RowsEnd(&temp, 1, RESULT_OK), RESULT_OK);
        MemFree(row, __LINE__, __FILE__);
        BitmapFree(&temp);

        // Black everywhere but the last delivered line's first pixel.
        EXPECT_TRUE(zdtest::AllZero(rows[0].data(), rows[0].size()));
        EXPECT_FALSE(zdtest::AllZero(rows[2].data(), rows[2].size()));
        EXPECT_EQ(target.rec.palette != nullptr, c.palette);
        if (c.palette) {
            EXPECT_EQ(PaletteRgb(target.rec, 0), K);
            // Two colours fit every depth exactly; red comes second.
            EXPECT_EQ(PaletteRgb(target.rec, 1), R);
            EXPECT_EQ(rows[2][0] >> (8 - c.bits), 1);
        }
    }
}

}  // namespace
