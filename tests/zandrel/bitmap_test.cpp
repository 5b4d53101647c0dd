// Bitmap records: geometry, storage, filling, surfaces, rows and release.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bitmap_support.h"

namespace {

using zdtest::Bitmap;

struct GeometryCase {
    int32_t width, height, bits;
    int32_t bytesPerLine, byteSize;  // 0: refused
};

TEST(BitmapInit, GeometryIsPaddedToFourBytesAndChecked) {
    const GeometryCase cases[] = {
        {3, 2, 24, 12, 24},  {1, 1, 1, 4, 4},       {33, 1, 1, 8, 8},    {5, 3, 4, 4, 12},
        {9, 1, 8, 12, 12},   {3, 1, 16, 8, 8},      {2, 2, 32, 8, 16},   {400, 400, 24, 1200, 480000},
        {0, 5, 24, 0, 0},    {5, 0, 24, 0, 0},      {-5, 5, 24, 0, 0},   {5, 5, 2, 0, 0},
        {5, 5, 0, 0, 0},     {5, 5, 48, 0, 0},
        {INT32_MAX, 1, 32, 0, 0},    // bits per line overflow 32 bits
        {65536, 65536, 24, 0, 0},    // the size overflows 32 bits
        {20000, 20000, 24, 0, 0},    // 1.2 GB fits in 32 bits but not under the limit
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        Bitmap b;
        b.rec.userWord = 11;
        b.rec.pairFirst = 22;
        b.rec.pairSecond = 33;
        bool valid = c.byteSize != 0;
        const int32_t expected = valid ? int32_t(RESULT_OK) : int32_t(RESULT_BAD_ARGUMENT);
        EXPECT_EQ(BitmapInit(&b.rec, 216, c.width, c.height, c.bits), expected);
        EXPECT_EQ(b.rec.size, 216);
        EXPECT_EQ(b.rec.bytesPerLine, c.bytesPerLine);
        EXPECT_EQ(b.rec.byteSize, c.byteSize);
        EXPECT_EQ(b.rec.userWord, 11);
        EXPECT_EQ(b.rec.pairFirst, 22);
        EXPECT_EQ(b.rec.pairSecond, 33);
        EXPECT_EQ(BitmapAllocate(&b.rec, 1), expected);
        EXPECT_EQ(b.rec.pixels != nullptr, valid);
        EXPECT_EQ(zdLiveBitmaps(), valid ? 1 : 0);
        if (valid) {
            EXPECT_TRUE(zdtest::AllZero(b.rec.pixels, c.byteSize));
        }
    }
}

TEST(BitmapInit, RefusesARecordOfTheWrongSizeOrOneHoldingStorage) {
    Bitmap b;
    EXPECT_EQ(BitmapInit(nullptr, 216, 1, 1, 24), RESULT_NULL_ARGUMENT);
    EXPECT_EQ(BitmapInit(&b.rec, 212, 1, 1, 24), RESULT_BAD_ARGUMENT);
    ASSERT_EQ(BitmapInit(&b.rec, 216, 4, 4, 24), RESULT_OK);
    ASSERT_EQ(BitmapAllocate(&b.rec, 1), RESULT_OK);
    uint8_t* pixels = b.rec.pixels;
    EXPECT_EQ(BitmapInit(&b.rec, 216, 8, 8, 24), RESULT_BAD_ARGUMENT);
    EXPECT_EQ(BitmapAllocate(&b.rec, 1), RESULT_BAD_ARGUMENT);
    EXPECT_EQ(b.rec.pixels, pixels);
    EXPECT_EQ(b.rec.width, 4);
}

TEST(BitmapAllocate, FaultsAndFieldsChangedAfterInit) {
    Bitmap b;
    EXPECT_EQ(BitmapAllocate(nullptr, 1), RESULT_NULL_ARGUMENT);
    ASSERT_EQ(BitmapInit(&b.rec, 216, 4, 4, 24), RESULT_OK);
    zdFailOp("BitmapAllocate", 1, RESULT_NO_MEMORY);
    EXPECT_EQ(BitmapAllocate(&b.rec, 1), RESULT_NO_MEMORY);
    EXPECT_EQ(zdLiveBitmaps(), 0);
    // The kernel sizes storage from the fields as they stand, checked again.
    b.rec.bitsPerPixel = 7;
    EXPECT_EQ(BitmapAllocate(&b.rec, 1), RESULT_BAD_ARGUMENT);
    b.rec.bitsPerPixel = 8;
    EXPECT_EQ(BitmapAllocate(&b.rec, 1), RESULT_OK);
    EXPECT_EQ(b.rec.bytesPerLine, 4);
    EXPECT_EQ(b.rec.byteSize, 16);
    EXPECT_EQ(zdOpCalls("BitmapAllocate"), 3);
}

TEST(BitmapFree, SafeOnAnyRecordAndFreesOnlyWhatTheKernelOwns) {
    BitmapRecord zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(BitmapFree(&zero), RESULT_OK);
    EXPECT_EQ(BitmapFree(nullptr), RESULT_NULL_ARGUMENT);

    // Made-up pointers in a record the kernel never saw are dropped, not freed.
    BitmapRecord garbage;
    std::memset(&garbage, 0x5A, sizeof garbage);
    EXPECT_EQ(BitmapFree(&garbage), RESULT_OK);
    EXPECT_EQ(garbage.pixels, nullptr);
    EXPECT_EQ(garbage.palette, nullptr);

    Bitmap b(4, 4, 24);
    // A copy of the record is not the record: freeing it leaves the storage.
    BitmapRecord copy = b.rec;
    EXPECT_EQ(BitmapFree(&copy), RESULT_OK);
    EXPECT_EQ(copy.pixels, nullptr);
    EXPECT_EQ(zdLiveBitmaps(), 1);
    EXPECT_EQ(BitmapFree(&b.rec), RESULT_OK);
    EXPECT_EQ(b.rec.pixels, nullptr);
    EXPECT_EQ(b.rec.state, 0);
    EXPECT_EQ(zdLiveBitmaps(), 0);
    EXPECT_EQ(BitmapFree(&b.rec), RESULT_OK);
    // Freed storage can be had again from the geometry that stays.
    EXPECT_EQ(BitmapAllocate(&b.rec, 1), RESULT_OK);
}

struct FillCase {
    int32_t width, bits, value;
    std::vector<uint8_t> line;  // one whole line, padding included
};

TEST(BitmapFill, EveryPixelTakesTheValueAndPaddingStaysZero) {
    const FillCase cases[] = {
        {1, 24, 0x00112233, {0x33, 0x22, 0x11, 0}},
        {2, 32, 0x00AABBCC, {0xCC, 0xBB, 0xAA, 0, 0xCC, 0xBB, 0xAA, 0}},
        {3, 16, 0x7C1F, {0x1F, 0x7C, 0x1F, 0x7C, 0x1F, 0x7C, 0, 0}},
        {3, 8, 0x1FE, {0xFE, 0xFE, 0xFE, 0}},
        {3, 4, 0xA, {0xAA, 0xA0, 0, 0}},
        {10, 1, 1, {0xFF, 0xC0, 0, 0}},
        {2, 24, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " pixels at " << c.bits);
        Bitmap b(c.width, 2, c.bits);
        std::memset(b.rec.pixels, 0x77, b.rec.byteSize);
        ASSERT_EQ(BitmapFill(&b.rec, c.value), RESULT_OK);
        ASSERT_EQ(b.rec.bytesPerLine, static_cast<int32_t>(c.line.size()));
        for (int32_t row = 0; row < 2; ++row)
            EXPECT_EQ(std::vector<uint8_t>(b.rec.pixels + row * b.rec.bytesPerLine,
                                           b.rec.pixels + (row + 1) * b.rec.bytesPerLine),
                      c.line);
    }
    Bitmap none;
    EXPECT_EQ(BitmapFill(&none.rec, 0), RESULT_BAD_ARGUMENT);
}

TEST(Surfaces, PaintIntoTwentyFourBitStorageOnly) {
    Bitmap b(5, 3, 24);
    HDC dc = BitmapCreateSurface(&b.rec);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(b.rec.surfaces, 1);
    ZdSurfaceView view;
    ASSERT_EQ(zdSurfaceView(dc, &view), RESULT_OK);
    EXPECT_EQ(view.pixels, b.rec.pixels);
    EXPECT_EQ(view.width, 5);
    EXPECT_EQ(view.height, 3);
    EXPECT_EQ(view.bytesPerLine, 16);
    EXPECT_EQ(view.bitsPerPixel, 24);
    EXPECT_EQ(zdSurfaceView(dc, nullptr), RESULT_NULL_ARGUMENT);
    EXPECT_EQ(BitmapReleaseSurface(dc), RESULT_OK);
    EXPECT_EQ(b.rec.surfaces, 0);
    EXPECT_EQ(BitmapReleaseSurface(dc), RESULT_BAD_HANDLE);
    EXPECT_EQ(zdSurfaceView(dc, &view), RESULT_BAD_HANDLE);

    int local = 0;
    const HDC bogus[] = {nullptr, reinterpret_cast<HDC>(&local), reinterpret_cast<HDC>(&b.rec),
                         reinterpret_cast<HDC>(static_cast<uintptr_t>(0xDEADBEEFu))};
    for (HDC h : bogus) {
        EXPECT_EQ(zdSurfaceView(h, &view), RESULT_BAD_HANDLE);
        EXPECT_EQ(BitmapReleaseSurface(h), RESULT_BAD_HANDLE);
    }

    Bitmap eight(5, 3, 8);
    Bitmap empty;
    ASSERT_EQ(BitmapInit(&empty.rec, 216, 5, 3, 24), RESULT_OK);
    EXPECT_EQ(BitmapCreateSurface(&eight.rec), nullptr);
    EXPECT_EQ(BitmapCreateSurface(&empty.rec), nullptr);
    EXPECT_EQ(BitmapCreateSurface(nullptr), nullptr);
    zdFailOp("BitmapCreateSurface", 1, RESULT_NO_MEMORY);
    EXPECT_EQ(BitmapCreateSurface(&b.rec), nullptr);
    EXPECT_EQ(zdLiveSurfaces(), 0);
}

TEST(Surfaces, FreeingTheBitmapEndsItsSurfaces) {
    Bitmap b(2, 2, 24);
    HDC first = BitmapCreateSurface(&b.rec);
    HDC second = BitmapCreateSurface(&b.rec);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(zdLiveSurfaces(), 2);
    EXPECT_EQ(b.rec.surfaces, 2);
    BitmapFree(&b.rec);
    EXPECT_EQ(zdLiveSurfaces(), 0);
    ZdSurfaceView view;
    EXPECT_EQ(zdSurfaceView(first, &view), RESULT_BAD_HANDLE);
    EXPECT_EQ(BitmapReleaseSurface(second), RESULT_BAD_HANDLE);
}

TEST(Rows, OpenOnlyOverStorageAndReadInRange) {
    Bitmap b(2, 3, 24);  // 8 bytes a line
    for (int32_t i = 0; i < b.rec.byteSize; ++i) b.rec.pixels[i] = static_cast<uint8_t>(i);
    uint8_t buffer[12];

    Bitmap empty;
    ASSERT_EQ(BitmapInit(&empty.rec, 216, 2, 3, 24), RESULT_OK);
    EXPECT_EQ(RowsBegin(&empty.rec, 0), RESULT_BAD_ARGUMENT);
    EXPECT_EQ(RowGet(&b.rec, buffer, 0, 8), RESULT_BAD_ARGUMENT);  // not open yet
    zdFailOp("RowsBegin", 1, RESULT_IO_ERROR);
    EXPECT_EQ(RowsBegin(&b.rec, 0), RESULT_IO_ERROR);
    EXPECT_EQ(RowsBegin(&b.rec, 5), RESULT_BAD_ARGUMENT);
    ASSERT_EQ(RowsBegin(&b.rec, 0), RESULT_OK);
    EXPECT_EQ(RowsBegin(&b.rec, 0), RESULT_BAD_ARGUMENT);

    struct RowCase {
        int32_t row, count, result, copied;
    };
    const RowCase cases[] = {
        {0, 8, RESULT_OK, 8},  {2, 8, RESULT_OK, 8},  {1, 3, RESULT_OK, 3},
        {1, 12, RESULT_OK, 8},  // never more than a line
        {-1, 8, RESULT_BAD_ARGUMENT, 0}, {3, 8, RESULT_BAD_ARGUMENT, 0},
        {0, -1, RESULT_BAD_ARGUMENT, 0}, {0, 0, RESULT_OK, 0},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row << " count " << c.count);
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(RowGet(&b.rec, buffer, c.row, c.count), c.result);
        for (int32_t i = 0; i < 12; ++i)
            EXPECT_EQ(buffer[i], i < c.copied ? c.row * 8 + i : 0xEE) << "byte " << i;
    }
    EXPECT_EQ(RowGet(&b.rec, nullptr, 0, 8), RESULT_NULL_ARGUMENT);
    // The status handed in is the status handed back.
    EXPECT_EQ(RowsEnd(&b.rec, 1, -77), -77);
    EXPECT_EQ(RowsEnd(&b.rec, 1, RESULT_OK), RESULT_BAD_ARGUMENT);
    EXPECT_EQ(RowGet(&b.rec, buffer, 0, 8), RESULT_BAD_ARGUMENT);
    ASSERT_EQ(RowsBegin(&b.rec, 0), RESULT_OK);
    EXPECT_EQ(RowsEnd(&b.rec, 1, RESULT_OK), RESULT_OK);
}

}  // namespace
