// The picture's size as people ask for it, and pictures without label points.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "support/test_support.h"

using e00viewtest::Describe;
using e00viewtest::JsonNumberField;
using e00viewtest::Png;
using e00viewtest::ReadPng;
using e00viewtest::RunE00view;
using e00viewtest::RunResult;
using e00viewtest::TempDir;
using testsupport::FixturePath;

namespace {

const std::string kWide = "e00view_polygons.e00";   // 202 x 101 after widening: 2:1
const std::string kTall = "e00view_tall.e00";       // 50.5 x 202 after widening: 1:4

// ---------------------------------------------------------------- sizes

struct SizeCase {
    const char* name;
    std::string fixture;
    std::vector<std::string> options;
    int width, height;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class PictureSize : public ::testing::TestWithParam<SizeCase> {};

// info says the size, and render writes a picture of just that size.
TEST_P(PictureSize, IsTheSizeAskedFor) {
    const SizeCase& c = GetParam();
    std::vector<std::string> info = {"info", "--json", FixturePath(c.fixture)};
    info.insert(info.end(), c.options.begin(), c.options.end());
    RunResult described = RunE00view(info);
    ASSERT_EQ(described.exitStatus, 0) << Describe(described);
    EXPECT_EQ(JsonNumberField(described.out, "width"), c.width) << described.out;
    EXPECT_EQ(JsonNumberField(described.out, "height"), c.height) << described.out;

    TempDir dir;
    std::vector<std::string> render = {"render", FixturePath(c.fixture), "-o", dir.File("x.png")};
    render.insert(render.end(), c.options.begin(), c.options.end());
    RunResult rendered = RunE00view(render);
    ASSERT_EQ(rendered.exitStatus, 0) << Describe(rendered);
    Png png = ReadPng(dir.File("x.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, static_cast<uint32_t>(c.width));
    EXPECT_EQ(png.height, static_cast<uint32_t>(c.height));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureSize,
    ::testing::Values(
        // A side alone is kept, also beyond the 400 pixels the other side
        // would default to.
        SizeCase{"WideWidthAlone", kWide, {"--width", "1000"}, 1000, 500},
        SizeCase{"WideHeightAlone", kWide, {"--height=300"}, 600, 300},
        SizeCase{"TallWidthAlone", kTall, {"--width", "200"}, 200, 800},
        SizeCase{"TallHeightAlone", kTall, {"--height", "100"}, 25, 100},
        // Both: the largest picture of the coverage's aspect inside them.
        SizeCase{"BothFitInside", kWide, {"--width", "1000", "--height", "300"}, 600, 300},
        SizeCase{"Neither", kTall, {}, 100, 400},
        // A zero side counts as not given.
        SizeCase{"ZeroHeightIsNotGiven", kWide, {"--width", "1000", "--height", "0"}, 1000, 500},
        // An explicit view mode still decides.
        SizeCase{"ViewModeFitsTheDefaultHeight", kWide, {"--width", "1000", "--view-mode", "0"}, 800, 400},
        SizeCase{"ViewModeExact", kTall, {"--height", "300", "--view-mode", "1"}, 400, 300}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// A width alone on a tall coverage can ask for a picture no 32-bit process
// can hold: refused with its size, like any picture too large, and with
// nothing the file held left behind (the harness's accounting check would
// add its lines).
TEST(PictureTooLarge, IsRefusedSayingItsSize) {
    TempDir dir;
    RunResult run = RunE00view({"render", FixturePath(kTall), "-o", dir.File("x.png"), "--width", "16000"});
    EXPECT_EQ(run.exitStatus, 1) << Describe(run);
    EXPECT_EQ(run.err, "e00view: " + FixturePath(kTall) +
                           ": a 16000 x 64000 image at 24 bits per pixel does not fit in memory\n");
    EXPECT_FALSE(e00viewtest::FileExists(dir.File("x.png")));
}

// ---------------------------------------------------------------- --no-labels

bool IsRed(const Png& png, size_t pixel) {
    return png.rgb[3 * pixel] == 255 && png.rgb[3 * pixel + 1] == 0 && png.rgb[3 * pixel + 2] == 0;
}

// Only the markers go: every pixel that differs from the labelled picture
// was a marker's, and none of the unlabelled picture is red.
TEST(NoLabels, LeavesTheMarkersOutOfThePngAndNothingElse) {
    TempDir dir;
    const std::string labelled = dir.File("labelled.png"), bare = dir.File("bare.png");
    RunResult a = RunE00view({"render", FixturePath(kWide), "-o", labelled});
    ASSERT_EQ(a.exitStatus, 0) << Describe(a);
    RunResult b = RunE00view({"render", FixturePath(kWide), "-o", bare, "--no-labels"});
    ASSERT_EQ(b.exitStatus, 0) << Describe(b);
    Png with = ReadPng(labelled), without = ReadPng(bare);
    ASSERT_TRUE(with.ok && without.ok);
    ASSERT_EQ(with.rgb.size(), without.rgb.size());
    size_t red = 0, changed = 0;
    for (size_t p = 0; p < with.rgb.size() / 3; ++p) {
        if (IsRed(with, p)) ++red;
        EXPECT_FALSE(IsRed(without, p)) << "pixel " << p;
        bool same = with.rgb[3 * p] == without.rgb[3 * p] && with.rgb[3 * p + 1] == without.rgb[3 * p + 1] &&
                    with.rgb[3 * p + 2] == without.rgb[3 * p + 2];
        if (!same) {
            ++changed;
            EXPECT_TRUE(IsRed(with, p)) << "pixel " << p << " changed but was no marker";
        }
    }
    EXPECT_GT(red, 0u);
    EXPECT_EQ(changed, red);
}

TEST(NoLabels, LeavesTheCirclesOutOfTheSvgAndInfoStillCountsThePoints) {
    TempDir dir;
    RunResult svg = RunE00view({"render", FixturePath(kWide), "-o", dir.File("x.svg"), "--no-labels"});
    ASSERT_EQ(svg.exitStatus, 0) << Describe(svg);
    std::string text = testsupport::ReadFile(dir.File("x.svg"));
    EXPECT_EQ(text.find("<circle"), std::string::npos);
    EXPECT_NE(text.find("<path"), std::string::npos);
    EXPECT_NE(svg.out.find("2 points"), std::string::npos) << svg.out;

    RunResult info = RunE00view({"info", "--json", FixturePath(kWide), "--no-labels"});
    ASSERT_EQ(info.exitStatus, 0) << Describe(info);
    EXPECT_EQ(JsonNumberField(info.out, "points"), 2) << info.out;
    EXPECT_EQ(JsonNumberField(info.out, "paths"), 2) << info.out;
}

}  // namespace
