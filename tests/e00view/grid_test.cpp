// Grid exports: their GeoTIFFs read back by GDAL's tools, damage refused
// and salvaged, info's report, and the pictures of the ramps.
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e00view/harness.h"
#include "support/test_support.h"

using e00viewtest::Describe;
using e00viewtest::FileExists;
using e00viewtest::RunE00view;
using e00viewtest::RunResult;
using e00viewtest::TempDir;
using testsupport::FixturePath;
using testsupport::ReadFile;

namespace {

bool HaveGdal() { return std::system("command -v gdalinfo >/dev/null 2>&1 && command -v gdal_translate >/dev/null 2>&1") == 0; }

void WriteText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
}

// The numbers of a text, split at spaces and before a minus after a digit,
// as exports run fixed-width fields together.
std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::string token;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        const bool split = c == ' ' || c == '\n' || c == '\r' || (c == '-' && !token.empty() && isdigit(token.back()));
        if (split && !token.empty()) {
            tokens.push_back(token);
            token.clear();
        }
        if (c != ' ' && c != '\n' && c != '\r') token += c;
    }
    return tokens;
}

// The cells of a fixture's GRD section as it prints them, top row first.
std::vector<double> FixtureCells(const std::string& e00) {
    const size_t grd = e00.find("GRD  2");
    size_t at = grd;
    for (int line = 0; line < 5; ++line) at = e00.find('\n', at) + 1;
    const std::vector<std::string> tokens = Tokens(e00.substr(at, e00.find("EOG", at) - at));
    std::vector<double> cells;
    for (const std::string& t : tokens) cells.push_back(std::strtod(t.c_str(), nullptr));
    return cells;
}

std::string Output(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

struct GridCase {
    const char* fixture;
    int columns, rows;
    bool integer;
    const char* noData;
    bool vat;
    const char* plain;   // the fixture's plain text, for its cells and STA
};

// A metadata item of gdalinfo -json, which it prints as a string.
double MetadataNumber(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\":\"");
    return at == std::string::npos ? NAN : std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

class GeoTiff : public testing::TestWithParam<GridCase> {};

// Size, transform, NoData, every cell, CRS, statistics, unit and VAT as GDAL reads them.
TEST_P(GeoTiff, GdalReadsWhatTheExportHolds) {
#ifndef E00VIEW_WRITES_GEOTIFF
    GTEST_SKIP() << "this e00view is built without libtiff and libgeotiff";
#endif
    if (!HaveGdal()) GTEST_SKIP() << "gdalinfo and gdal_translate are not installed (Debian package gdal-bin)";
    const GridCase& c = GetParam();
    TempDir dir;
    const std::string tif = dir.File("x.tif");
    RunResult run = RunE00view({"convert", FixturePath(std::string("grids/") + c.fixture), "-o", tif});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FileExists(tif + ".aux.xml"), c.vat);

    // No warning from GDAL, and what it reads.
    const std::string warnings = Output("gdalinfo '" + tif + "' 2>&1 >/dev/null");
    EXPECT_EQ(warnings, "");
    const std::string json = Output("gdalinfo -json '" + tif + "'");
    EXPECT_NE(json.find("\"size\":[\n    " + std::to_string(c.columns) + ",\n    " + std::to_string(c.rows)),
              std::string::npos) << json;
    EXPECT_NE(json.find("\"geoTransform\":[\n    556905.0,\n    30.0,\n    0.0,\n    " +
                        std::to_string(5108010 + 30 * c.rows) + ".0,\n    0.0,\n    -30.0\n  ]"),
              std::string::npos) << json;
    EXPECT_NE(json.find(std::string("\"noDataValue\":") + c.noData), std::string::npos) << json;
    EXPECT_NE(json.find("ID[\\\"EPSG\\\",26910]]"), std::string::npos) << json;
    EXPECT_NE(json.find(c.integer ? "\"type\":\"Int32\"" : "\"type\":\"Float32\""), std::string::npos);
    EXPECT_NE(json.find("\"STATISTICS_MINIMUM\":"), std::string::npos) << json;
    EXPECT_NE(json.find("\"STATISTICS_STDDEV\":"), std::string::npos) << json;
    if (c.vat) {
        EXPECT_NE(json.find("\"unit\":\"metre\""), std::string::npos) << json;
        EXPECT_NE(json.find("\"rat\":"), std::string::npos) << json;
        EXPECT_NE(json.find("\"MEADOW\""), std::string::npos) << json;
    }
    // The STA table's statistics, not GDAL's own count.
    const std::string e00 = ReadFile(FixturePath(std::string("grids/") + c.plain));
    const std::string sta = e00.substr(e00.find(".STA"));
    const std::vector<std::string> record = Tokens(sta.substr(sta.find("4-\r\n") != std::string::npos ? sta.find("4-\r\n") + 4 : sta.find("4-\n") + 3, 120));
    ASSERT_GE(record.size(), 2u);
    EXPECT_NEAR(MetadataNumber(json, "STATISTICS_MINIMUM"), std::strtod(record[0].c_str(), nullptr), 1e-9) << json;
    EXPECT_NEAR(MetadataNumber(json, "STATISTICS_MAXIMUM"), std::strtod(record[1].c_str(), nullptr), 1e-9) << json;

    // Every cell, through GDAL's ASCII grid.
    const std::string asc = dir.File("x.asc");
    ASSERT_EQ(std::system(("gdal_translate -q -of AAIGrid '" + tif + "' '" + asc + "'").c_str()), 0);
    std::vector<std::string> back = Tokens(ReadFile(asc));
    ASSERT_GE(back.size(), 12u);
    back.erase(back.begin(), back.begin() + 12);
    const std::vector<double> cells = FixtureCells(e00);
    ASSERT_EQ(cells.size(), size_t(c.columns) * size_t(c.rows));
    ASSERT_EQ(back.size(), cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        const double read = std::strtod(back[i].c_str(), nullptr);
        if (cells[i] < -3e38) {
            EXPECT_LT(read, -3.4e38) << "cell " << i;
        } else if (c.integer) {
            EXPECT_EQ(read, cells[i]) << "cell " << i;
        } else {
            EXPECT_EQ(float(read), float(cells[i])) << "cell " << i << ": " << back[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GeoTiff,
                         testing::Values(GridCase{"elev.e00", 13, 9, false, "-3.4028235e+38", false, "elev.e00"},
                                         GridCase{"landcover.e00", 7, 6, true, "-2147483647.0", true, "landcover.e00"},
                                         GridCase{"landcover.packed.e00", 7, 6, true, "-2147483647.0", true, "landcover.e00"}));

// elev.e00 with one of its lines changed: refused naming the line, and with
// --partial written with the lost cells as NoData.
TEST(GridDamage, RefusedNamingTheLineAndSalvagedWithPartial) {
#ifndef E00VIEW_WRITES_GEOTIFF
    GTEST_SKIP() << "this e00view is built without libtiff and libgeotiff";
#endif
    const std::string e00 = ReadFile(FixturePath("grids/elev.e00"));
    // Line 8 is row 1's first line of cells (GRD on line 2, four header lines).
    std::vector<std::string> lines;
    for (size_t at = 0; at < e00.size();) {
        const size_t end = e00.find("\r\n", at);
        lines.push_back(e00.substr(at, end - at));
        at = end + 2;
    }
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* sentence;
        const char* lost;   // a pixel whose cell is lost: column and row
    };
    std::vector<std::string> shortLine = lines, badValue = lines, cut(lines.begin(), lines.begin() + 20);
    shortLine[9] = shortLine[9].substr(0, 14 * 4);
    badValue[9].replace(16, 3, "x.y");
    const Case cases[] = {
        {"a short line", shortLine, "line 10: the grid's row 2 holds 4 values on its line 1 of 3, where 5 belong", "4 1"},
        {"a value that does not read", badValue, "line 10: the grid's row 2 holds", "1 1"},
        {"cut short", cut, "line 21: the grid's section ends after 14 lines of cells, where its 9 rows take 27", "12 8"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string text;
        for (const std::string& line : c.lines) text += line + "\r\n";
        WriteText(dir.File("bad.e00"), text);
        const std::string tif = dir.File("x.tif");
        RunResult refused = RunE00view({"convert", dir.File("bad.e00"), "-o", tif});
        EXPECT_EQ(refused.exitStatus, 1) << c.name << "\n" << Describe(refused);
        EXPECT_NE(refused.err.find(c.sentence), std::string::npos) << c.name << "\n" << refused.err;
        EXPECT_NE(refused.err.find("nothing written (--partial writes the rest)"), std::string::npos) << refused.err;
        EXPECT_FALSE(FileExists(tif)) << c.name;
        // info reports it (a file cut short the filter refuses as a whole).
        if (c.lines.size() == lines.size()) {
            RunResult info = RunE00view({"info", dir.File("bad.e00")});
            EXPECT_EQ(info.exitStatus, 0) << Describe(info);
            EXPECT_NE(info.out.find(std::string("  grid damage: ") + dir.File("bad.e00") + ", " + c.sentence),
                      std::string::npos) << info.out;
        }

        RunResult salvaged = RunE00view({"convert", dir.File("bad.e00"), "-o", tif, "--partial"});
        EXPECT_EQ(salvaged.exitStatus, 0) << c.name << "\n" << Describe(salvaged);
        EXPECT_NE(salvaged.err.find("warning: "), std::string::npos) << salvaged.err;
        EXPECT_TRUE(FileExists(tif)) << c.name;
        if (!HaveGdal()) continue;
        const std::string at = Output("gdallocationinfo -valonly '" + tif + "' " + c.lost);
        EXPECT_LT(std::strtod(at.c_str(), nullptr), -3.4e38) << c.name << ": " << at;
        const std::string kept = Output("gdallocationinfo -valonly '" + tif + "' 0 1");
        EXPECT_GT(std::strtod(kept.c_str(), nullptr), 1000) << c.name << ": " << kept;
    }
}

// A grid of our own, so that each pixel's value is known: 0, 50, 100 and NoData.
std::string SmallGrid() {
    return "EXP  0 /T/SMALL.E00\n"
           "GRD  2\n"
           "         2         2 2-0.34028234663853E+39\n"
           " 0.10000000000000E+01 0.10000000000000E+01\n"
           " 0.00000000000000E+00 0.00000000000000E+00\n"
           " 0.20000000000000E+01 0.20000000000000E+01\n"
           " 0.0000000E+00 0.5000000E+02\n"
           " 0.1000000E+03-0.3402823E+39\n"
           "EOG\n"
           "EOS\n";
}

std::vector<uint8_t> ReadRgba(const std::string& path, uint32_t* width, uint32_t* height) {
    const std::string bytes = ReadFile(path);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> pixels;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return pixels;
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
    *width = image.width;
    *height = image.height;
    return pixels;
}

TEST(GridPicture, RampsFromTheMinimumToTheMaximum) {
    struct Case {
        std::vector<std::string> options;
        uint8_t pixels[4][4];   // the four cells, RGBA: 0, 50, 100, NoData
    };
    const Case cases[] = {
        {{}, {{0, 0, 0, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}},
        {{"--bpp", "32"}, {{0, 0, 0, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}}},
        {{"--ramp", "elevation"}, {{0, 97, 71, 255}, {214, 178, 93, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}},
        {{"--ramp", "heat", "--bpp", "32"}, {{0, 0, 0, 255}, {216, 57, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}}},
    };
    TempDir dir;
    WriteText(dir.File("small.e00"), SmallGrid());
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", dir.File("small.e00"), "-o", dir.File("x.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = RunE00view(args);
        ASSERT_EQ(run.exitStatus, 0) << Describe(run);
        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> rgba = ReadRgba(dir.File("x.png"), &width, &height);
        ASSERT_EQ(width, 2u);
        ASSERT_EQ(height, 2u);
        for (int cell = 0; cell < 4; ++cell)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(int(rgba[size_t(cell * 4 + k)]), int(c.pixels[cell][k]))
                    << testing::PrintToString(c.options) << ", cell " << cell << ", channel " << k;
    }
    // Resampled by the nearest cell: each cell takes a 3 x 3 block.
    RunResult run = RunE00view({"render", dir.File("small.e00"), "-o", dir.File("big.png"), "--width", "6"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> rgba = ReadRgba(dir.File("big.png"), &width, &height);
    ASSERT_EQ(width, 6u);
    ASSERT_EQ(height, 6u);
    EXPECT_EQ(rgba[(2 * 6 + 2) * 4], 0);     // the top-left cell
    EXPECT_EQ(rgba[(2 * 6 + 3) * 4], 128);   // its neighbour
    EXPECT_EQ(rgba[(3 * 6 + 2) * 4], 255);
}

// A coverage with arcs and a grid: info tells both, the GeoJSON holds the
// arcs and the GeoTIFF the cells.
TEST(GridAndShapes, EachOutputGetsItsPart) {
    std::string arcs = ReadFile(FixturePath("e00view_arcs.e00"));
    const std::string grid = SmallGrid();
    const std::string section = grid.substr(grid.find("GRD"), grid.find("EOS") - grid.find("GRD"));
    arcs.insert(arcs.find("EOS"), section);
    TempDir dir;
    WriteText(dir.File("both.e00"), arcs);
    RunResult info = RunE00view({"info", "--json", dir.File("both.e00")});
    ASSERT_EQ(info.exitStatus, 0) << Describe(info);
    EXPECT_EQ(e00viewtest::JsonNumberField(info.out, "polylines"), 3);
    EXPECT_EQ(e00viewtest::JsonNumberField(info.out, "columns"), 2);
    EXPECT_EQ(e00viewtest::JsonNumberField(info.out, "valid_cells"), 3);
    EXPECT_EQ(e00viewtest::JsonNumberField(info.out, "nodata_cells"), 1);
    EXPECT_NE(info.out.find("\"cell_type\":\"float\""), std::string::npos) << info.out;
    RunResult json = RunE00view({"convert", dir.File("both.e00"), "--keep-coordinates", "-o", dir.File("x.geojson")});
    ASSERT_EQ(json.exitStatus, 0) << Describe(json);
    EXPECT_NE(json.out.find("3 arcs"), std::string::npos) << json.out;
#ifdef E00VIEW_WRITES_GEOTIFF
    RunResult tif = RunE00view({"convert", dir.File("both.e00"), "-o", dir.File("x.tif")});
    ASSERT_EQ(tif.exitStatus, 0) << Describe(tif);
    EXPECT_NE(tif.out.find("2 x 2 floating-point cells"), std::string::npos) << tif.out;
    // Without a grid, a GeoTIFF is refused.
    RunResult none = RunE00view({"convert", FixturePath("e00view_arcs.e00"), "-o", dir.File("y.tif")});
    EXPECT_EQ(none.exitStatus, 1);
    EXPECT_NE(none.err.find("holds no grid"), std::string::npos) << none.err;
    EXPECT_FALSE(FileExists(dir.File("y.tif")));
#endif
}

// An archive of grids into a directory: OUT/<name>.tif for each, side by side.
TEST(GridArchive, GeoTiffIntoADirectory) {
#ifndef E00VIEW_WRITES_GEOTIFF
    GTEST_SKIP() << "this e00view is built without libtiff and libgeotiff";
#endif
    TempDir dir;
    RunResult run = RunE00view({"convert", FixturePath("grids/elev.e00"), FixturePath("grids/landcover.packed.e00"),
                                "--geotiff", "-j", "2", "-o", dir.File("tifs/")});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_TRUE(FileExists(dir.File("tifs/elev.tif")));
    EXPECT_TRUE(FileExists(dir.File("tifs/landcover.packed.tif")));
    EXPECT_TRUE(FileExists(dir.File("tifs/landcover.packed.tif.aux.xml")));
    RunResult out = RunE00view({"convert", FixturePath("grids/elev.e00"), "--geotiff", "-o", "-"});
    EXPECT_EQ(out.exitStatus, 2) << Describe(out);
}

}  // namespace
