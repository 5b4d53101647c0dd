// Rings made valid before nesting: spikes a record walks out and back, to a
// vertex or part way along an edge, a ring that passes one vertex twice,
// rings of no area; crossings left alone.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "coverage/text_encoding.h"
#include "write/ring_repair.h"

namespace e00view {
void PrintTo(const Point& p, std::ostream* os);   // polygon_rings_test.cpp
}  // namespace e00view

using e00view::Point;
using e00view::Ring;

namespace {

struct RepairCase {
    const char* name;
    std::vector<Ring> rings;
    std::vector<Ring> want;
    bool cross;
};
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class Repair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Repair, GivesValidRingsOrSaysTheArcsCross) {
    const RepairCase& c = GetParam();
    bool cross = !c.cross;
    EXPECT_EQ(e00view::RepairRings(c.rings, &cross), c.want);
    EXPECT_EQ(cross, c.cross);
}

const Ring kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Repair,
    ::testing::Values(
        RepairCase{"ValidStaysAsItIs", {kSquare}, {kSquare}, false},
        // Out along an arc of two segments and back, in the middle of the ring.
        RepairCase{"SpikeInside", {{{0, 0}, {10, 0}, {10, 10}, {5, 5}, {3, 3}, {5, 5}, {10, 10}, {0, 10}, {0, 0}}},
                   {kSquare}, false},
        // The spike where the ring starts and closes.
        RepairCase{"SpikeAtTheStart", {{{0, 0}, {-5, -5}, {0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
                   {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}, false},
        RepairCase{"SpikeAtTheEnd", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {-5, 15}, {0, 10}, {0, 0}}},
                   {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}, false},
        // An edge that runs back along the one before it and turns part way
        // along it: the stretch walked out and back goes, and only that.
        // Where the ring starts (the shape of a real county's PAL record:
        // down from the start, round, and back up past the first vertex).
        RepairCase{"RunsBackAtTheStart", {{{0, 4}, {0, 0}, {-4, -2}, {6, -2}, {6, 3}, {0, 2}, {0, 4}}},
                   {{{0, 0}, {-4, -2}, {6, -2}, {6, 3}, {0, 2}, {0, 0}}}, false},
        // In the middle, out over two vertices and back part way.
        RepairCase{"RunsBackInside", {{{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 13}, {5, 15}, {5, 12}, {0, 12}, {0, 0}}},
                   {{{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 12}, {0, 12}, {0, 0}}}, false},
        // Back past the vertex it set out from, and on along the same line.
        RepairCase{"RunsBackPastItsStart",
                   {{{0, 0}, {10, 0}, {10, 10}, {4, 10}, {4, 14}, {4, 6}, {0, 6}, {0, 0}}},
                   {{{0, 0}, {10, 0}, {10, 10}, {4, 10}, {4, 6}, {0, 6}, {0, 0}}}, false},
        // On a slope, where the line is no axis.
        RepairCase{"RunsBackOnASlope", {{{0, 0}, {9, 3}, {3, 1}, {0, 6}, {0, 0}}},
                   {{{0, 0}, {3, 1}, {0, 6}, {0, 0}}}, false},
        // Nearly back along the edge, but left of it by 1e-16 (a product
        // rounds that to nothing): a thin spike, no overlap, and it stays.
        RepairCase{"NearlyRunsBack",
                   {{{-63.255449, 18.675402}, {-60.678125, 17.6877}, {-60.981235821846326, 17.80386046913747},
                     {-62, 19.5}, {-63.255449, 18.675402}}},
                   {{{-63.255449, 18.675402}, {-60.678125, 17.6877}, {-60.981235821846326, 17.80386046913747},
                     {-62, 19.5}, {-63.255449, 18.675402}}},
                   false},
        // Straight on through a vertex is no turn back: two triangles that
        // meet at the origin, each edge there in line with one of the other's.
        RepairCase{"TouchesItselfInLine",
                   {{{0, 0}, {10, 0}, {10, 10}, {0, 0}, {-10, -10}, {-10, 0}, {0, 0}}},
                   {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, {{0, 0}, {-10, -10}, {-10, 0}, {0, 0}}}, false},
        // A figure of eight through (10, 10): two rings that meet there.
        RepairCase{"TouchesItselfOnce",
                   {{{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {0, 10}, {0, 0}}},
                   {{{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}}, kSquare}, false},
        // Nothing but a spike, and a ring along one line: no area.
        RepairCase{"OnlyASpike", {{{0, 0}, {5, 0}, {0, 0}}, kSquare}, {kSquare}, false},
        RepairCase{"NoArea", {{{0, 0}, {5, 0}, {10, 0}, {0, 0}}}, {}, false},
        // A bow tie: its arcs cross, so it stays as they run.
        RepairCase{"ArcsCross", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}}},
                   {{{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}}}, true},
        // Two rings that share a segment overlap.
        RepairCase{"RingsOverlap", {kSquare, {{10, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 5}, {10, 0}}},
                   {kSquare, {{10, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 5}, {10, 0}}}, true}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

struct EncodingCase {
    const char* name;
    std::string bytes;
    e00view::CodePage page;
    std::string want;
};
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class Encoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encoding, DecodesWhatIsNotUtf8AndLosesNothing) {
    const EncodingCase& c = GetParam();
    EXPECT_EQ(e00view::TextToUtf8(c.bytes, c.page), c.want);
}

using e00view::CodePage;
INSTANTIATE_TEST_SUITE_P(
    Cases, Encoding,
    ::testing::Values(
        EncodingCase{"Utf8StaysUtf8", "M\xc3\xbcnster", CodePage::Cp437, "M\xc3\xbcnster"},
        EncodingCase{"Latin1", "Saint-\xc9tienne", CodePage::Latin1, "Saint-\xc3\x89tienne"},
        EncodingCase{"Windows1252Quotes", "\x93Z\xfcrich\x94", CodePage::Windows1252, "\xe2\x80\x9cZ\xc3\xbcrich\xe2\x80\x9d"},
        // 0x81 is no character of Windows-1252: it stays, as U+0081.
        EncodingCase{"Windows1252Undefined", "a\x81", CodePage::Windows1252, "a\xc2\x81"},
        EncodingCase{"Cp437", "M\x81nster \xdb", CodePage::Cp437, "M\xc3\xbcnster \xe2\x96\x88"},
        EncodingCase{"Cp850", "\x9d", CodePage::Cp850, "\xc3\x98"}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

TEST(Encoding, NamesTheCodePagesTheOptionTakes) {
    CodePage page = CodePage::Windows1252;
    EXPECT_TRUE(e00view::FindCodePage("CP437", &page));
    EXPECT_EQ(page, CodePage::Cp437);
    EXPECT_FALSE(e00view::FindCodePage("utf-16", &page));
}

}  // namespace
