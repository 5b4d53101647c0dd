// e00view convert end to end: where the GeoJSON goes, what it holds for a
// small coverage, and what becomes of INFO tables that do not fit. The
// tables' cases keep the coverage's own coordinates (tests/projection and
// lonlat_check.py take the longitude and latitude).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include "harness.h"
#include "support/test_support.h"

using e00viewtest::Describe;
using e00viewtest::ListDirectory;
using e00viewtest::RunE00view;
using e00viewtest::RunResult;
using e00viewtest::TempDir;
using testsupport::FixturePath;
using testsupport::ReadFile;
using testsupport::TempFile;

namespace {

const std::string kNested = "convert_nested.e00";   // nested rings, a spike, a PAT of every item type
const std::string kCartesian = "line 89: CARTESIAN coordinates lie on a plane with no place on the earth";

// The Feature lines of a document, one a line as convert writes them.
std::vector<std::string> FeatureLines(const std::string& json) {
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = json.find("\n{\"type\":\"Feature\"", at)) != std::string::npos) {
        size_t end = json.find('\n', at + 1);
        std::string line = json.substr(at + 1, end - at - 1);
        if (!line.empty() && line.back() == ',') line.pop_back();
        lines.push_back(line);
        at = end;
    }
    return lines;
}

// Without a PRJ section there is no longitude and latitude to give: the
// coverage's own coordinates, and a word that they are.
TEST(Convert, WritesThePolygonsLayerCounterClockwise) {
    RunResult run = RunE00view({"convert", FixturePath("e00view_polygons.e00"), "-o", "-"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err, "e00view: " + FixturePath("e00view_polygons.e00") +
                           " has no PRJ section; the shapes keep their own coordinates, not longitude and latitude\n");
    // The second square's PAL record walks it clockwise from (100, 0); the
    // node both arcs share is in the path twice and once here.
    EXPECT_EQ(run.out,
              "{\"type\":\"FeatureCollection\",\"name\":\"polygons\",\"bbox\":[0,0,200,100],\"features\":[\n"
              "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Polygon\","
              "\"coordinates\":[[[100,0],[100,100],[0,100],[0,0],[100,0]]]}},\n"
              "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Polygon\","
              "\"coordinates\":[[[100,0],[200,0],[200,100],[100,100],[100,0]]]}}\n"
              "]}\n");
}

// The arcs of a polygon coverage, which the filter does not draw, with the
// numbers of their ARC records under the AAT's names; the labels with theirs.
TEST(Convert, WritesArcsAndLabelsWithTheirOwnNumbers) {
    RunResult arcs = RunE00view({"convert", FixturePath("e00view_polygons.e00"), "--layer", "arcs", "-o", "-"});
    ASSERT_EQ(arcs.exitStatus, 0) << Describe(arcs);
    std::vector<std::string> f = FeatureLines(arcs.out);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[1], "{\"type\":\"Feature\",\"properties\":{\"FNODE#\":2,\"TNODE#\":1,\"LPOLY#\":1,\"RPOLY#\":2,"
                    "\"LENGTH\":300.0,\"E00VIEW_POLYGONS#\":2,\"E00VIEW_POLYGONS-ID\":2},\"geometry\":{\"type\":"
                    "\"LineString\",\"coordinates\":[[100,100],[0,100],[0,0],[100,0]]}}");
    RunResult labels = RunE00view({"convert", FixturePath("e00view_polygons.e00"), "--layer", "labels", "-o", "-"});
    ASSERT_EQ(labels.exitStatus, 0) << Describe(labels);
    EXPECT_EQ(FeatureLines(labels.out),
              (std::vector<std::string>{
                  "{\"type\":\"Feature\",\"properties\":{\"LABEL-ID\":1,\"POLYGON#\":2},\"geometry\":{\"type\":"
                  "\"Point\",\"coordinates\":[50,50]}}",
                  "{\"type\":\"Feature\",\"properties\":{\"LABEL-ID\":2,\"POLYGON#\":3},\"geometry\":{\"type\":"
                  "\"Point\",\"coordinates\":[150,50]}}"}));
}

TEST(Convert, PairsPolygonsAndLabelsWithTheirPatRecords) {
    RunResult run = RunE00view({"convert", FixturePath(kNested), "--keep-coordinates", "-o", "-"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> f = FeatureLines(run.out);
    ASSERT_EQ(f.size(), 7u);
    // Polygon 2, the first after the universe: an outer ring drawn clockwise
    // in the file, turned, and its lake as a clockwise hole. Reals stay
    // reals when whole (VALUE 3.0 of the lake).
    EXPECT_EQ(f[0],
              "{\"type\":\"Feature\",\"properties\":{\"AREA\":100.25,\"PERIMETER\":40.1,"
              "\"NESTED#\":2,\"NESTED-ID\":1,\"NAME\":\"outer with a lake\",\"CODE\":7,\"VALUE\":1.5,"
              "\"SURVEYED\":\"1999-01-31\"},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":"
              "[[[0,0],[100,0],[100,100],[0,100],[0,0]],[[20,20],[20,80],[80,80],[80,20],[20,20]]]}}");
    EXPECT_NE(f[1].find("\"VALUE\":3.0,"), std::string::npos) << f[1];
    // Two outer rings side by side, and an island inside a hole: MultiPolygons.
    EXPECT_NE(f[3].find("\"geometry\":{\"type\":\"MultiPolygon\",\"coordinates\":[[[[200,0],"), std::string::npos);
    EXPECT_NE(f[4].find("\"coordinates\":[[[[400,0],[500,0],[500,100],[400,100],[400,0]],"
                        "[[420,20],[420,80],[480,80],[480,20],[420,20]]],"
                        "[[[440,40],[460,40],[460,60],[440,60],[440,40]]]]"),
              std::string::npos);
    // The spike the record walks out and back along one arc is gone.
    EXPECT_NE(f[6].find("\"coordinates\":[[[700,100],[600,100],[600,0],[700,0],[700,100]]]}"), std::string::npos)
        << f[6];
    // A blank date is null; a label takes the record of the polygon it names.
    EXPECT_NE(f[2].find("\"SURVEYED\":null"), std::string::npos);
    RunResult labels = RunE00view({"convert", FixturePath(kNested), "--layer", "labels", "-o", "-"});
    ASSERT_EQ(labels.exitStatus, 0) << Describe(labels);
    std::vector<std::string> l = FeatureLines(labels.out);
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[2], "{\"type\":\"Feature\",\"properties\":{\"LABEL-ID\":3,\"POLYGON#\":4,\"AREA\":300.25,"
                    "\"PERIMETER\":120.1,\"NESTED#\":4,\"NESTED-ID\":3,\"NAME\":\"the island\",\"CODE\":21,"
                    "\"VALUE\":4.5,\"SURVEYED\":null},\"geometry\":{\"type\":\"Point\",\"coordinates\":[50,50]}}");
}

// A coverage of one polygon (after the universe) whose rings are the given
// closed walks, each an arc of its own.
using Walk = std::vector<std::pair<double, double>>;
std::string PolygonOfRings(const std::vector<Walk>& rings) {
    std::string arcs = "EXP  0 /RINGS.E00\nARC  2\n", pal;
    char line[128];
    for (size_t r = 0; r < rings.size(); ++r) {
        const int arc = static_cast<int>(r + 1);
        std::snprintf(line, sizeof line, "%10d%10d%10d%10d%10d%10d%10d\n", arc, arc, arc, arc, 1, 2,
                      static_cast<int>(rings[r].size()));
        arcs += line;
        for (size_t i = 0; i < rings[r].size(); ++i) {
            std::snprintf(line, sizeof line, "%14.7E%14.7E", rings[r][i].first, rings[r][i].second);
            arcs += line;
            if (i % 2 == 1 || i + 1 == rings[r].size()) arcs += "\n";
        }
        if (r > 0) pal += "         0         0         0";
        std::snprintf(line, sizeof line, "%10d%10d%10d", arc, arc, 1);
        pal += line;
    }
    std::string triples;
    for (size_t at = 0; at < pal.size(); at += 60) triples += pal.substr(at, 60) + "\n";
    const std::string box = " 0.0000000E+00 0.0000000E+00 1.0000000E+03 1.0000000E+03\n";
    std::snprintf(line, sizeof line, "%10d", static_cast<int>(2 * rings.size() - 1));
    return arcs + "        -1         0         0         0         0         0         0\nPAL  2\n" +
           "         1" + box + "        -1         1         2\n" + line + box + triples +
           "        -1         0         0         0         0         0         0\nEOS\n";
}

struct RingsCase {
    const char* name;
    std::vector<Walk> rings;
    std::string geometry;   // of the polygon's feature
};
void PrintTo(const RingsCase& c, std::ostream* os) { *os << c.name; }

class ConvertRings : public ::testing::TestWithParam<RingsCase> {};

// Rings of one polygon that lie on each other's boundary: a ring inside
// another is its hole however many of its points the two share, and one that
// walks the same way as another is not inside it.
TEST_P(ConvertRings, NestsRingsThatShareTheirBoundary) {
    TempFile input(PolygonOfRings(GetParam().rings));
    RunResult run = RunE00view({"convert", input.path(), "-o", "-"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    std::vector<std::string> f = FeatureLines(run.out);
    ASSERT_EQ(f.size(), 1u) << run.out;
    EXPECT_EQ(f[0], "{\"type\":\"Feature\",\"properties\":{},\"geometry\":" +
                        GetParam().geometry + "}");
}

// A ring of many points, for walking several times.
Walk Star(int points) {
    Walk walk;
    for (int i = 0; i < points; ++i) {
        double angle = 6.283185307179586 * i / points, radius = i % 2 ? 400 : 300;
        walk.push_back({std::round(500 + radius * std::cos(angle)), std::round(500 + radius * std::sin(angle))});
    }
    walk.push_back(walk.front());
    return walk;
}
std::string Repeated(const std::string& polygon, int times) {
    std::string all = "{\"type\":\"MultiPolygon\",\"coordinates\":[";
    for (int i = 0; i < times; ++i) all += (i ? "," : "") + polygon;
    return all + "]}";
}
std::string StarPolygon(int points) {
    // Counter-clockwise already, as the walk goes.
    std::string ring;
    for (const auto& p : Star(points)) {
        char text[64];
        std::snprintf(text, sizeof text, "%s[%g,%g]", ring.empty() ? "" : ",", p.first, p.second);
        ring += text;
    }
    return "[[" + ring + "]]";
}

const Walk kSquareCorners = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
const Walk kSquareWithMiddles = {{0, 0}, {50, 0}, {100, 0}, {100, 50}, {100, 100}, {50, 100}, {0, 100}, {0, 50}, {0, 0}};
const Walk kDiamond = {{50, 0}, {100, 50}, {50, 100}, {0, 50}, {50, 0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertRings,
    ::testing::Values(
        // Every vertex of the diamond is one of the square's; its edges cross the inside.
        RingsCase{"HoleThroughTheOuterVertices", {kSquareWithMiddles, kDiamond},
                  "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[50,0],[100,0],[100,50],[100,100],[50,100],"
                  "[0,100],[0,50],[0,0]],[[50,0],[0,50],[50,100],[100,50],[50,0]]]}"},
        // Every vertex of the diamond lies on an edge of the square, none on a vertex.
        RingsCase{"HoleOnTheOuterEdges", {kSquareCorners, kDiamond},
                  "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[100,0],[100,100],[0,100],[0,0]],"
                  "[[50,0],[0,50],[50,100],[100,50],[50,0]]]}"},
        RingsCase{"SameWalkThreeTimes", {Star(400), Star(400), Star(400)}, Repeated(StarPolygon(400), 3)}),
    [](const ::testing::TestParamInfo<RingsCase>& info) { return std::string(info.param.name); });

struct TableFault {
    const char* name;
    std::vector<std::pair<std::string, std::string>> changes;   // to the fixture's text: from, to
    std::string sentence;   // what stderr says, after "e00view: FILE: "
};
void PrintTo(const TableFault& c, std::ostream* os) { *os << c.name; }

class ConvertTableFaults : public ::testing::TestWithParam<TableFault> {};

TEST_P(ConvertTableFaults, WriteTheFeaturesWithoutTheTable) {
    const TableFault& c = GetParam();
    std::string text = ReadFile(FixturePath(kNested));
    for (const auto& change : c.changes) {
        size_t at = text.find(change.first);
        ASSERT_NE(at, std::string::npos) << change.first;
        text.replace(at, change.first.size(), change.second);
    }
    TempFile input(text);
    RunResult run = RunE00view({"convert", input.path(), "--keep-coordinates", "-o", "-"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err.find("e00view: " + input.path() + ": " + c.sentence), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one sentence: " << run.err;
    std::vector<std::string> f = FeatureLines(run.out);
    ASSERT_EQ(f.size(), 7u);
    for (const std::string& feature : f)
        EXPECT_NE(feature.find("\"properties\":{},"), std::string::npos) << feature;
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, ConvertTableFaults,
    ::testing::Values(
        TableFault{"CountPromisesMore", {{"XX   8   8  69         8", "XX   8   8  69        12"}},
                   "the table NESTED.PAT, line 122: the header promises 12 records, but 8 follow"},
        // A table of seven records cannot be the one of eight polygons.
        TableFault{"TableOfAnotherSize",
                   {{"XX   8   8  69         8", "XX   8   8  69         7"},
                    {" 7.0025000E+02   2.801000000000000E+02          8     7with a spike\n"
                     "        49 1.0500000E+0120240229\n",
                     ""}},
                   "the table NESTED.PAT has 7 records for 8 polygons (the universe included)"},
        TableFault{"ValueNotOfItsType", {{"         7 1.5000000E+00", "        7x 1.5000000E+00"}},
                   "the table NESTED.PAT, line 109: record 2 gives the integer item CODE the value '7x'"},
        TableFault{"RecordCut", {{"        49 1.0500000E+0120240229\nEOI", "EOI"}},
                   "the table NESTED.PAT, line 121: the INFO tables end in the middle of record 8"}),
    [](const ::testing::TestParamInfo<TableFault>& info) { return std::string(info.param.name); });

// A date no calendar has is written as null, with a note, and the rest of
// the table as it is.
TEST(Convert, WritesADateNoCalendarHasAsNullWithANote) {
    std::string text = ReadFile(FixturePath(kNested));
    const size_t at = text.find("19990131");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 8, "20230231");
    TempFile input(text);
    RunResult run = RunE00view({"convert", input.path(), "--keep-coordinates", "-o", "-"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err, "e00view: " + input.path() +
                           ": the table NESTED.PAT, line 109: record 2 gives the date item SURVEYED the value "
                           "'20230231', which is no day of the calendar; written as null\n");
    std::vector<std::string> f = FeatureLines(run.out);
    ASSERT_EQ(f.size(), 7u);
    EXPECT_NE(f[0].find("\"CODE\":7,\"VALUE\":1.5,\"SURVEYED\":null}"), std::string::npos) << f[0];
}

// The arcs take the AAT record of their place in the ARC section; an AAT
// of another size pairs with none of them, and they keep their own numbers.
TEST(Convert, PairsArcsWithTheirAatRecords) {
    std::string text = ReadFile(FixturePath("e00view_arcs.e00"));
    std::string plain = text.substr(0, text.rfind("EOS"));
    auto withAat = [&](int records) {
        std::string ifo = "IFO  2\n"
                          "ARCS.AAT                        XX   2   2  12" + std::string(9, ' ') +
                          std::to_string(records) + "\n"
                          "ARCS#             4-1   14-1   5-1 50-1  -1  -1-1                   1-\n"
                          "ROAD              8-1   54-1   8-1 20-1  -1  -1-1                   2-\n";
        const char* roads[] = {"main st", "high st", "a1"};
        for (int r = 0; r < records; ++r) ifo += "          " + std::to_string(r + 1) + roads[r] + "\n";
        return plain + ifo + "EOI\nEOS\n";
    };
    TempFile paired(withAat(3));
    RunResult run = RunE00view({"convert", paired.path(), "--keep-coordinates", "-o", "-"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> f = FeatureLines(run.out);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[1], "{\"type\":\"Feature\",\"properties\":{\"ARCS#\":2,\"ROAD\":\"high st\"},"
                    "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[0,100],[100,0],[200,100]]}}");

    TempFile shorter(withAat(2));
    run = RunE00view({"convert", shorter.path(), "--keep-coordinates", "-o", "-"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err, "e00view: " + shorter.path() +
                           ": the table ARCS.AAT has 2 records for 3 arcs; the arcs are written without its attributes\n");
    for (const std::string& feature : FeatureLines(run.out))
        EXPECT_EQ(feature.find("\"properties\":{\"FNODE#\":"), 18u) << feature;
}

TEST(Convert, WritesEveryLayerIntoADirectoryButTheLabelsWithNoLabels) {
    TempDir dir;
    RunResult all = RunE00view({"convert", FixturePath(kNested), "--all-layers", "-o", dir.File("all/")});
    ASSERT_EQ(all.exitStatus, 0) << Describe(all);
    const std::string in = FixturePath(kNested), out = dir.File("all/convert_nested");
    // Its PRJ section is CARTESIAN: one word for all the layers.
    EXPECT_EQ(all.err, "e00view: " + in + ", " + kCartesian +
                           "; the shapes keep their own coordinates, not longitude and latitude\n");
    EXPECT_EQ(all.out, in + " -> " + out + ".polygons.geojson (GeoJSON, 7 polygons)\n" + in + " -> " + out +
                           ".arcs.geojson (GeoJSON, 10 arcs)\n" + in + " -> " + out +
                           ".labels.geojson (GeoJSON, 7 labels)\n");
    EXPECT_EQ(ReadFile(out + ".labels.geojson"),
              RunE00view({"convert", FixturePath(kNested), "--layer", "labels", "-o", "-"}).out);

    RunResult none = RunE00view(
        {"convert", FixturePath(kNested), "--all-layers", "--no-labels", "--keep-coordinates", "-o", dir.File("some/")});
    ASSERT_EQ(none.exitStatus, 0) << Describe(none);
    EXPECT_EQ(none.err, "");
    EXPECT_EQ(none.out.find("labels"), std::string::npos) << none.out;
    EXPECT_FALSE(ReadFile(dir.File("some/convert_nested.arcs.geojson")).empty());
}

TEST(Convert, WritesOneFileADirectoryOrStandardOutputAlike) {
    TempDir dir;
    RunResult one = RunE00view({"convert", FixturePath(kNested), "-o", dir.File("nested.json")});
    ASSERT_EQ(one.exitStatus, 0) << Describe(one);
    EXPECT_EQ(one.out, FixturePath(kNested) + " -> " + dir.File("nested.json") +
                           " (GeoJSON, 7 polygons)\n");
    RunResult out = RunE00view({"convert", FixturePath(kNested), "-o", "-"});
    ASSERT_EQ(out.exitStatus, 0) << Describe(out);
    EXPECT_EQ(ReadFile(dir.File("nested.json")), out.out);

    RunResult several = RunE00view({"convert", FixturePath(kNested), FixturePath("e00view_arcs.e00"), "-j", "2",
                                    "-o", dir.File("all/")});
    ASSERT_EQ(several.exitStatus, 0) << Describe(several);
    EXPECT_EQ(ReadFile(dir.File("all/convert_nested.geojson")), out.out);
    EXPECT_NE(ReadFile(dir.File("all/e00view_arcs.geojson")).find("\"name\":\"arcs\""), std::string::npos);
}

#ifdef E00VIEW_WRITES_GPKG
// The GeoPackage is written through a file of ours beside it and takes its
// name only when complete; what GDAL makes of it the GeoJSON check says.
TEST(Convert, WritesEveryLayerIntoAGeoPackageInPlaceOnlyWhenComplete) {
    TempDir dir;
    const std::string gpkg = dir.File("nested.gpkg");
    RunResult run = RunE00view({"convert", FixturePath(kNested), "-o", gpkg});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.out, FixturePath(kNested) + " -> " + gpkg + " (GeoPackage, 7 polygons, 10 arcs, 7 labels)\n");
    // Its coordinates are its own either way; the system they are in is not known.
    EXPECT_EQ(run.err, "e00view: " + FixturePath(kNested) + ", " + kCartesian +
                           "; the GeoPackage's coordinate system is undefined\n");
    const std::string first = ReadFile(gpkg);
    EXPECT_EQ(first.compare(0, 16, std::string("SQLite format 3\0", 16)), 0);
    run = RunE00view({"convert", FixturePath("layers_annotation.e00"), "-o", gpkg});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_NE(ReadFile(gpkg), first);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"nested.gpkg"}) << "no temporary file stays";

    RunResult missing = RunE00view({"convert", FixturePath(kNested), "-o", dir.File("none/x.gpkg")});
    EXPECT_EQ(missing.exitStatus, 1) << Describe(missing);
    EXPECT_EQ(missing.err, "e00view: cannot write " + dir.File("none/x.gpkg") + ": No such file or directory\n");
}
#endif

// An arc that promises 2^31 points is read by its columns as that many:
// more than the kernel can hold, a failure in one sentence, never a crash.
// (e00view's own read of the count is tested in process.)
TEST(Convert, RefusesAnArcThatPromisesTooManyPointsInOneSentence) {
    for (const std::string command : {"info", "convert"}) {
        std::vector<std::string> args = {command, FixturePath("hostile/points-max.e00")};
        if (command == "convert") args.insert(args.end(), {"--layer", "arcs", "-o", "-"});
        RunResult run = RunE00view(args);
        EXPECT_EQ(run.exitStatus, 1) << Describe(run);
        EXPECT_EQ(run.err, "e00view: " + FixturePath("hostile/points-max.e00") + ": out of memory\n");
    }
}

TEST(Convert, ReadsACompressedExportAsItsPlainText) {
    RunResult packed = RunE00view({"convert", FixturePath("compressed/single.full.e00"), "-o", "-"});
    RunResult plain = RunE00view({"convert", FixturePath("compressed/single.e00"), "-o", "-"});
    ASSERT_EQ(packed.exitStatus, 0) << Describe(packed);
    ASSERT_EQ(plain.exitStatus, 0) << Describe(plain);
    EXPECT_EQ(packed.out, plain.out);
}

// A PRJ section that cannot be read: one sentence naming the line and what
// was not understood, and the shapes in their own coordinates.
struct BadPrj {
    const char* name;
    std::vector<std::pair<std::string, std::string>> changes;   // to the PRJ section of projected/utm-nad27.e00
    std::string sentence;   // after "e00view: FILE, "
};
void PrintTo(const BadPrj& c, std::ostream* os) { *os << c.name; }

class ConvertBadPrj : public ::testing::TestWithParam<BadPrj> {};

TEST_P(ConvertBadPrj, KeepsTheCoordinatesAndSaysWhy) {
    const BadPrj& c = GetParam();
    std::string text = ReadFile(FixturePath("projected/utm-nad27.e00"));
    for (const auto& change : c.changes) {
        size_t at = text.find(change.first, text.find("PRJ  2"));
        ASSERT_NE(at, std::string::npos) << change.first;
        text.replace(at, change.first.size(), change.second);
    }
    TempFile input(text);
    RunResult run = RunE00view({"convert", input.path(), "-o", "-"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err, "e00view: " + input.path() + ", " + c.sentence +
                           "; the shapes keep their own coordinates, not longitude and latitude\n");
    RunResult kept = RunE00view({"convert", input.path(), "--keep-coordinates", "-o", "-"});
    ASSERT_EQ(kept.exitStatus, 0) << Describe(kept);
    EXPECT_EQ(run.out, kept.out);
    EXPECT_NE(run.out.find("[[340400,4100000],[340400,4100400]]"), std::string::npos);
}

// The section opens on line 18; its Projection is on line 19, its Zone on 21, Parameters on 35.
const std::pair<std::string, std::string> kNoZone = {"Zone          13", "Zunits        NO"};
INSTANTIATE_TEST_SUITE_P(
    Sections, ConvertBadPrj,
    ::testing::Values(
        BadPrj{"UnknownProjection", {{"UTM\n", "ROBINSON\n"}}, "line 19: the projection 'ROBINSON' is not one e00view knows"},
        BadPrj{"MissingZone", {{"Projection    UTM", "Projection    STATEPLANE"}, kNoZone},
               "line 19: STATEPLANE without a Fipszone"},
        BadPrj{"ZoneOutOfRange", {{"Zone          13", "Zone          61"}}, "line 21: UTM zone 61 is out of range (1 to 60)"},
        BadPrj{"NoParameters", {{"Projection    UTM", "Projection    ALBERS"}, kNoZone},
               "line 35: ALBERS takes 6 Parameters, the section has 0"},
        BadPrj{"ParametersCutShort",
               {{"Projection    UTM", "Projection    LAMBERT"}, kNoZone, {"Parameters\n~", "Parameters\n33 0 0\n45 0 0\n-96 0 0\n~"}},
               "line 35: LAMBERT takes 6 Parameters, the section has 3: it ends after the longitude"},
        BadPrj{"NotNumbers",
               {{"Projection    UTM", "Projection    TRANSVERSE"}, kNoZone,
                {"Parameters\n~", "Parameters\n0.9996\n-105 O 0\n0\n500000\n0\n~"}},
               "line 37: '-105 O 0' is not a number or degrees, minutes and seconds (the longitude)"},
        BadPrj{"EmptySection",
               {{"Projection    UTM\n~\nZone          13\n~\nDatum         NAD27\n~\nZunits        NO\n~\n"
                 "Units         METERS\n~\nSpheroid      CLARKE1866\n~\nXshift        0.0000000000\n~\n"
                 "Yshift        0.0000000000\n~\nParameters\n~\n",
                 ""}},
               "line 18: the PRJ section names no Projection"},
        // Two parallels by their number written as a real, and six values:
        // the seventh was read past them.
        BadPrj{"EquidistantConicTwoAsReal",
               {{"Projection    UTM", "Projection    EQUIDISTANT_CONIC"}, kNoZone,
                {"Parameters\n~", "Parameters\n2.0\n33 0 0\n-96 0 0\n39 0 0\n0\n0\n~"}},
               "line 35: EQUIDISTANT_CONIC takes 7 Parameters, the section has 6: it ends after the false easting"},
        BadPrj{"ScaleOfNothing",
               {{"Projection    UTM", "Projection    TRANSVERSE"}, kNoZone,
                {"Parameters\n~", "Parameters\n1e-300\n-105 0 0\n0 0 0\n500000\n0\n~"}},
               "line 36: the scale factor 1e-300 is out of range (0.1 to 10)"},
        BadPrj{"LambertAcrossTheEquator",
               {{"Projection    UTM", "Projection    LAMBERT"}, kNoZone,
                {"Parameters\n~", "Parameters\n30 0 0\n-30 0 0\n-96 0 0\n0 0 0\n0\n0\n~"}},
               "line 37: standard parallels as far south of the equator as north of it make the cone a cylinder"}),
    [](const ::testing::TestParamInfo<BadPrj>& info) { return std::string(info.param.name); });

// A PRJ section PROJ makes a CRS of that places none of the coverage on
// the earth is no CRS of it: the GeoJSON keeps the coverage's own
// coordinates, where every geometry would be null or misplaced, the
// GeoPackage's system is undefined and no .aux.xml names it, each with
// the one sentence why.
class ConvertPrjPlacingNothing : public ::testing::TestWithParam<BadPrj> {};

TEST_P(ConvertPrjPlacingNothing, IsNoCrsOfTheCoverage) {
    const BadPrj& c = GetParam();
    std::string text = ReadFile(FixturePath("projected/utm-nad27.e00"));
    for (const auto& change : c.changes) {
        size_t at = text.find(change.first, text.find("PRJ  2"));
        ASSERT_NE(at, std::string::npos) << change.first;
        text.replace(at, change.first.size(), change.second);
    }
    TempFile input(text);
    const std::string sentence = "e00view: " + input.path() + ", " + c.sentence;
    RunResult run = RunE00view({"convert", input.path(), "-o", "-"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err, sentence + "; the shapes keep their own coordinates, not longitude and latitude\n");
    EXPECT_EQ(run.out, RunE00view({"convert", input.path(), "--keep-coordinates", "-o", "-"}).out);
    EXPECT_NE(run.out.find("[[340400,4100000],[340400,4100400]]"), std::string::npos);
    TempDir dir;
    RunResult picture = RunE00view({"render", input.path(), "-o", dir.File("x.png"), "--world-file"});
    ASSERT_EQ(picture.exitStatus, 0) << Describe(picture);
    EXPECT_EQ(picture.err, sentence + "; " + dir.File("x.png.aux.xml") + " not written\n");
    EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"x.pgw", "x.png"}));
#ifdef E00VIEW_WRITES_GPKG
    RunResult gpkg = RunE00view({"convert", input.path(), "-o", dir.File("x.gpkg")});
    ASSERT_EQ(gpkg.exitStatus, 0) << Describe(gpkg);
    EXPECT_EQ(gpkg.err, sentence + "; the GeoPackage's coordinate system is undefined\n");
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Sections, ConvertPrjPlacingNothing,
    ::testing::Values(
        // Projected coordinates called longitude and latitude.
        BadPrj{"GeographicOfMetres",
               {{"Projection    UTM", "Projection    GEOGRAPHIC"}, kNoZone, {"Units         METERS", "Units         DD"}},
               "line 35: the PRJ section (longitude/latitude, NAD27, degrees) places none of the coverage, x 340000 to "
               "340800 and y 4100000 to 4100400, on the earth"},
        // Shrunk tenfold, 4100 km north of the equator is past the pole,
        // where PROJ wraps round and places each position somewhere else.
        BadPrj{"TransverseMercatorShrunk",
               {{"Projection    UTM", "Projection    TRANSVERSE"}, kNoZone,
                {"Parameters\n~", "Parameters\n0.1\n-105 0 0\n0 0 0\n500000\n0\n~"}},
               "line 35: the PRJ section (transverse Mercator, NAD27, metres) places none of the coverage, x 340000 to "
               "340800 and y 4100000 to 4100400, on the earth"}),
    [](const ::testing::TestParamInfo<BadPrj>& info) { return std::string(info.param.name); });

// A keyword given twice, or the PRJ section itself: the first is read, as
// GDAL reads it, and the second is said once to be passed over.
TEST(Convert, ReadsTheFirstOfAPrjKeywordOrSectionGivenTwiceAndSaysSo) {
    const std::string text = ReadFile(FixturePath("projected/utm-nad27.e00"));
    const size_t prj = text.find("PRJ  2"), eos = text.rfind("EOS");
    std::string zoneTwice = text;
    zoneTwice.replace(zoneTwice.find("Zone          13\n~\n"), 19, "Zone          13\n~\nZone          14\n~\n");
    std::string sectionTwice = text;
    std::string second = text.substr(prj, eos - prj);
    second.replace(second.find("Zone          13"), 16, "Zone          14");
    sectionTwice.insert(eos, second);
    const RunResult once = RunE00view({"convert", FixturePath("projected/utm-nad27.e00"), "-o", "-"});
    ASSERT_EQ(once.exitStatus, 0) << Describe(once);
    const std::pair<std::string, std::string> cases[] = {
        {zoneTwice, ", line 23: a second Zone line, passed over: the one on line 21 is read"},
        {sectionTwice, ", line 38: a second PRJ section, passed over: the first is the one read"},
    };
    for (const auto& c : cases) {
        TempFile input(c.first);
        const std::string said = "e00view: " + input.path() + c.second + "\n";
        RunResult run = RunE00view({"convert", input.path(), "-o", "-"});
        ASSERT_EQ(run.exitStatus, 0) << Describe(run);
        EXPECT_EQ(run.err, said);
        EXPECT_EQ(run.out, once.out);
        RunResult info = RunE00view({"info", input.path()});
        ASSERT_EQ(info.exitStatus, 0) << Describe(info);
        EXPECT_EQ(info.err, said);
        EXPECT_NE(info.out.find("NAD27 / UTM zone 13N (EPSG:26713)"), std::string::npos) << info.out;
    }
}

// The NAT is the nodes, each where the arcs that meet there end; a lookup
// table goes into a GeoJSON only when asked for by its name.
TEST(Convert, WritesTheNodesWhereTheArcsEndAndATableByItsName) {
    const std::string in = FixturePath("layers_nodes.e00");
    RunResult nodes = RunE00view({"convert", in, "--layer", "nodes", "--keep-coordinates", "-o", "-"});
    ASSERT_EQ(nodes.exitStatus, 0) << Describe(nodes);
    std::vector<std::string> f = FeatureLines(nodes.out);
    ASSERT_EQ(f.size(), 6u) << nodes.out;
    // Node 2 ends arcs 1 and 2; node 6 ends none.
    EXPECT_EQ(f[1], "{\"type\":\"Feature\",\"properties\":{\"ARC#\":1,\"ARCS#\":2,\"ARCS-ID\":102},"
                    "\"geometry\":{\"type\":\"Point\",\"coordinates\":[200,100]}}");
    EXPECT_EQ(f[5], "{\"type\":\"Feature\",\"properties\":{\"ARC#\":0,\"ARCS#\":6,\"ARCS-ID\":106},\"geometry\":null}");

    RunResult table = RunE00view({"convert", in, "--layer", "arcs.roads", "-o", "-"});
    ASSERT_EQ(table.exitStatus, 0) << Describe(table);
    EXPECT_EQ(FeatureLines(table.out),
              (std::vector<std::string>{
                  "{\"type\":\"Feature\",\"properties\":{\"CODE\":1,\"NAME\":\"main st\"},\"geometry\":null}",
                  "{\"type\":\"Feature\",\"properties\":{\"CODE\":2,\"NAME\":\"high st\"},\"geometry\":null}"}));

    TempDir dir;
    RunResult all = RunE00view({"convert", in, "--all-layers", "--keep-coordinates", "-o", dir.File("all/")});
    ASSERT_EQ(all.exitStatus, 0) << Describe(all);
    EXPECT_EQ(ListDirectory(dir.File("all")),
              (std::vector<std::string>{"layers_nodes.arcs.geojson", "layers_nodes.nodes.geojson"}));
#ifdef E00VIEW_WRITES_GPKG
    RunResult gpkg = RunE00view({"convert", in, "-o", dir.File("nodes.gpkg")});
    ASSERT_EQ(gpkg.exitStatus, 0) << Describe(gpkg);
    EXPECT_EQ(gpkg.out, in + " -> " + dir.File("nodes.gpkg") + " (GeoPackage, 3 arcs, 6 nodes, 1 table)\n");
#endif
}

// A coverage with nothing an output holds is refused, in a sentence that
// says what it holds, and nothing is written; info still reports it.
struct NothingCase {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    std::string holds;
};
void PrintTo(const NothingCase& c, std::ostream* os) { *os << c.name; }

class NothingToWrite : public ::testing::TestWithParam<NothingCase> {};

TEST_P(NothingToWrite, IsRefusedSayingWhatTheFileHolds) {
    const NothingCase& c = GetParam();
    TempFile in(c.text);
    TempDir dir;
    std::vector<std::string> outputs = {dir.File("x.geojson"), dir.File("x.png"), dir.File("x.svg")};
#ifdef E00VIEW_WRITES_GPKG
    outputs.push_back(dir.File("x.gpkg"));
#endif
    for (const std::string& output : outputs) {
        const bool picture = output.compare(output.size() - 4, 4, ".png") == 0 || output.compare(output.size() - 4, 4, ".svg") == 0;
        std::vector<std::string> args = {picture ? "render" : "convert", in.path(), "-o", output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = RunE00view(args);
        EXPECT_EQ(run.exitStatus, 1) << output << ": " << Describe(run);
        EXPECT_EQ(run.err, "e00view: " + in.path() + ": the coverage " + c.holds + ": nothing to write\n") << output;
    }
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{});
    RunResult info = RunE00view({"info", in.path()});
    EXPECT_EQ(info.exitStatus, 0) << Describe(info);
}

const std::string kTicsOnly =
    "EXP  0 /X/TICS.E00\n"
    "TIC  2\n         1 0.0000000E+00 0.0000000E+00\n         2 1.0000000E+01 1.0000000E+01\n"
    "        -1 0.0000000E+00 0.0000000E+00\n"
    "BND  2\n 0.0000000E+00 0.0000000E+00 1.0000000E+01 1.0000000E+01\n"
    "TOL  2\n         1         1 0.0000000E+00\n        -1         0 0.0000000E+00\n"
    "EOS\n";

INSTANTIATE_TEST_SUITE_P(
    Coverages, NothingToWrite,
    ::testing::Values(
        NothingCase{"TicsBoundaryAndTolerances", kTicsOnly, {},
                    "holds no arcs, polygons, labels or annotation, only the sections TIC, BND and TOL"},
        NothingCase{"HeaderAlone", "EXP  0 /X/NONE.E00\nEOS\n", {},
                    "holds no arcs, polygons, labels or annotation, nothing but its first line"},
        NothingCase{"LabelsLeftOut", ReadFile(FixturePath("layers_points.e00")), {"--no-labels"},
                    "holds only label points, which --no-labels leaves out"}),
    [](const ::testing::TestParamInfo<NothingCase>& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string sentence;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class ConvertUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ConvertUsage, IsRefusedBeforeAnyFileIsRead) {
    const UsageCase& c = GetParam();
    std::vector<std::string> args = {"convert", FixturePath(kNested)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = RunE00view(args);
    EXPECT_EQ(run.exitStatus, 2) << Describe(run);
    EXPECT_EQ(run.err.find("e00view: " + c.sentence), 0u) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, ConvertUsage,
    ::testing::Values(UsageCase{"NoOutput", {}, "convert needs -o OUT.geojson"},
                      UsageCase{"NotGeoJsonName", {"-o", "out.png"}, "convert writes GeoJSON or GeoPackage"},
                      UsageCase{"StandardOutputForTwo", {FixturePath("e00view_arcs.e00"), "-o", "-"},
                                "-o - writes one coverage to standard output"},
                      UsageCase{"PictureSize", {"--width", "10", "-o", "-"}, "--width, --height, --bpp"},
                      UsageCase{"Json", {"--json", "-o", "-"}, "--json belongs to info"},
                      UsageCase{"WorldFile", {"--world-file", "-o", "-"}, "--world-file belongs to render"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

}  // namespace
