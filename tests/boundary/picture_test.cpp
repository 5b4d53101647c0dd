// The US states coverage rendered through the exports, checked by where its
// colours fall and pinned by a digest at each depth.
//
// With E00_PICTURE_DIR set, each picture is also written there as a PPM.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "harness.h"
#include "support/test_support.h"

namespace boundary {
namespace {

struct Bgr {
    uint8_t b, g, r;
    bool operator==(const Bgr& o) const { return b == o.b && g == o.g && r == o.r; }
};
const Bgr kBlack{0, 0, 0};
const Bgr kGrey{0x80, 0x80, 0x80};
const Bgr kWhite{0xFF, 0xFF, 0xFF};
const Bgr kRed{0, 0, 0xFF};

// The states drawing as a host gets it: described at 800 x 400 fitted to
// the drawing, kept in a slot, then delivered at the described size.
struct StatesPicture {
    InfoRecord info;
    RowLog log;
    std::vector<RgbQuad> palette;  // the target's, at 8 bits or fewer
    int32_t width = 0, height = 0;
};

::testing::AssertionResult Render(const std::string& path, int32_t bitsPerPixel,
                                  StatesPicture* picture) {
    const FileHandle file = FileOpen(path.c_str(), 0, FILE_OPEN_READ);
    if (file == 0 || file == -1) return ::testing::AssertionFailure() << "cannot open " << path;
    InfoCall info(file);
    info.request.width = 800;
    info.request.height = 400;
    info.request.viewMode = 0;
    int32_t result = Filter().info(&info.request);
    FileClose(file);
    if (result != RESULT_OK) return ::testing::AssertionFailure() << "fltInfo gave " << result;
    picture->info = info.record;
    picture->width = info.record.width;
    picture->height = info.record.height;

    LoadCall load(MissingFileName(), picture->width, picture->height, bitsPerPixel, &info.anchor);
    load.request.paintFlag = 1;  // white outlines
    result = Filter().load(&load.request);
    picture->log = load.log;
    if (bitsPerPixel <= 8 && load.target.palette != nullptr) {
        picture->palette.assign(load.target.palette, load.target.palette + (1 << bitsPerPixel));
    }
    Filter().freeData(info.anchor.slot, 0);
    if (result != RESULT_OK) return ::testing::AssertionFailure() << "fltLoad gave " << result;
    return ::testing::AssertionSuccess();
}

// One delivered pixel as a colour: BGR bytes at 24 bits, a palette index
// packed high bit first below.
Bgr PixelAt(const StatesPicture& p, int32_t bitsPerPixel, int32_t x, int32_t rowIndex) {
    const std::vector<uint8_t>& row = p.log.rows[size_t(rowIndex)].bytes;
    if (bitsPerPixel == 24) {
        const uint8_t* q = &row[size_t(x) * 3];
        return Bgr{q[0], q[1], q[2]};
    }
    const int32_t bit = x * bitsPerPixel;
    const int32_t shift = 8 - bitsPerPixel - bit % 8;
    const int32_t index = (row[size_t(bit / 8)] >> shift) & ((1 << bitsPerPixel) - 1);
    const RgbQuad& c = p.palette[size_t(index)];
    return Bgr{c.blue, c.green, c.red};
}

void MaybeWritePpm(const StatesPicture& p, int32_t bitsPerPixel) {
    const char* dir = std::getenv("E00_PICTURE_DIR");
    if (dir == nullptr || *dir == 0) return;
    std::ofstream out(std::string(dir) + "/states-" + std::to_string(bitsPerPixel) + ".ppm",
                      std::ios::binary);
    out << "P6\n" << p.width << " " << p.height << "\n255\n";
    for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            const Bgr c = PixelAt(p, bitsPerPixel, x, y);
            const char rgb[3] = {char(c.r), char(c.g), char(c.b)};
            out.write(rgb, 3);
        }
    }
}

// Where a longitude and latitude land: one scale for both axes, the extent
// centred in the picture, north up (row index 0 is the top line).
struct Probe {
    const char* place;
    double lon, lat;
    Bgr colour;
};

Bgr ColourAt(const StatesPicture& p, double lon, double lat) {
    const DrawingPoint& lo = p.info.minimum;
    const DrawingPoint& hi = p.info.maximum;
    const double sx = p.width / (hi.x - lo.x);
    const double sy = p.height / (hi.y - lo.y);
    const double s = sx < sy ? sx : sy;
    const double x = (p.width - (hi.x - lo.x) * s) / 2 + (lon - lo.x) * s;
    const double y = (p.height - (hi.y - lo.y) * s) / 2 + (hi.y - lat) * s;
    return PixelAt(p, 24, int32_t(x), int32_t(y));
}

uint64_t PictureDigest(const StatesPicture& p) {
    uint64_t hash = RowsDigest(p.log);
    return Fnv1a(p.palette.data(), p.palette.size() * sizeof(RgbQuad), hash);
}

class PictureTest : public BoundaryTest {};

TEST_F(PictureTest, StatesAt24Bits) {
    REQUIRE_CORPUS(path, "states.e00");
    StatesPicture p;
    ASSERT_TRUE(Render(path, 24, &p));
    MaybeWritePpm(p, 24);
    ASSERT_EQ(800, p.width);
    ASSERT_EQ(size_t(p.height), p.log.rows.size());

    // Grey states, white outlines, red label dots on black, nothing else.
    int64_t black = 0, grey = 0, white = 0, red = 0, other = 0;
    for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            const Bgr c = PixelAt(p, 24, x, y);
            if (c == kBlack) ++black;
            else if (c == kGrey) ++grey;
            else if (c == kWhite) ++white;
            else if (c == kRed) ++red;
            else ++other;
        }
    }
    EXPECT_GT(black, grey);
    EXPECT_GT(grey, 0);
    EXPECT_GT(white, 0);
    EXPECT_GE(red, 56);
    EXPECT_EQ(0, other);

    // North up and east right: the mirror images of Kansas across the
    // picture's middle lines fall on empty ground.
    const double midLat = (p.info.minimum.y + p.info.maximum.y) / 2;
    const double midLon = (p.info.minimum.x + p.info.maximum.x) / 2;
    const Probe probes[] = {
        // Off the label dots, which stand near each state's middle.
        {"Kansas", -100.5, 38.0, kGrey},
        {"Texas", -97.5, 30.5, kGrey},
        {"Montana", -106.5, 46.5, kGrey},
        {"interior Alaska", -146.0, 66.5, kGrey},
        {"Gulf of Mexico", -90.0, 26.0, kBlack},
        {"Kansas mirrored north-south", -100.5, 2 * midLat - 38.0, kBlack},
        {"Kansas mirrored east-west", 2 * midLon + 100.5, 38.0, kBlack},
    };
    for (const Probe& probe : probes) {
        const Bgr c = ColourAt(p, probe.lon, probe.lat);
        EXPECT_TRUE(c == probe.colour) << probe.place << ": " << int(c.r) << "," << int(c.g)
                                       << "," << int(c.b);
    }
    EXPECT_EQ(0x54f9ce1579bb7268ull, PictureDigest(p)) << std::hex << PictureDigest(p);
}

struct DepthDigest {
    int32_t bitsPerPixel;
    bool exactColours;  // few enough colours for an exact palette
    uint64_t digest;
};

void PrintTo(const DepthDigest& c, std::ostream* out) { *out << c.bitsPerPixel << " bits"; }

class PictureDepthTest : public BoundaryTest, public ::testing::WithParamInterface<DepthDigest> {};

TEST_P(PictureDepthTest, PaletteDepths) {
    const DepthDigest& c = GetParam();
    REQUIRE_CORPUS(path, "states.e00");
    StatesPicture full;
    ASSERT_TRUE(Render(path, 24, &full));
    StatesPicture p;
    ASSERT_TRUE(Render(path, c.bitsPerPixel, &p));
    MaybeWritePpm(p, c.bitsPerPixel);
    ASSERT_EQ(size_t(1) << c.bitsPerPixel, p.palette.size());
    ASSERT_EQ(full.height, p.height);
    if (c.exactColours) {
        // Through the palette the picture is the 24-bit one, pixel for pixel.
        int64_t differences = 0;
        for (int32_t y = 0; y < p.height; ++y) {
            for (int32_t x = 0; x < p.width; ++x) {
                if (!(PixelAt(p, c.bitsPerPixel, x, y) == PixelAt(full, 24, x, y))) ++differences;
            }
        }
        EXPECT_EQ(0, differences);
    }
    EXPECT_EQ(c.digest, PictureDigest(p)) << std::hex << PictureDigest(p);
}

INSTANTIATE_TEST_SUITE_P(Depths, PictureDepthTest,
                         ::testing::Values(DepthDigest{8, true, 0x5a54c6bee717f084ull},
                                           DepthDigest{4, true, 0x765394eaa330ffbfull},
                                           DepthDigest{1, false, 0xf4876186876315faull}),
                         [](const ::testing::TestParamInfo<DepthDigest>& info) {
                             return "bits" + std::to_string(info.param.bitsPerPixel);
                         });

}  // namespace
}  // namespace boundary
