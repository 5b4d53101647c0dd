// End-to-end: the built e00view loads the built filter module, as the
// toolkit would, and these tests look only at what it prints and writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <ostream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "support/test_support.h"

using e00viewtest::Describe;
using e00viewtest::FileExists;
using e00viewtest::JsonNumberField;
using e00viewtest::Png;
using e00viewtest::ReadPng;
using e00viewtest::RunE00view;
using e00viewtest::RunResult;
using e00viewtest::TempDir;
using testsupport::FixturePath;
using testsupport::TempFile;

namespace {

const std::string kArcs = "e00view_arcs.e00";          // three arcs, no PAL: polylines
const std::string kPolygons = "e00view_polygons.e00";  // two squares with a label each

// ---------------------------------------------------------------- info --json

struct InfoCase {
    const char* name;
    std::string fixture;
    std::vector<std::string> options;
    std::string expectedAfterFile;   // the JSON object after its "file" member
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class InfoJson : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoJson, PrintsTheFiguresTheFilterReports) {
    const InfoCase& c = GetParam();
    std::string path = FixturePath(c.fixture);
    std::vector<std::string> args = {"info", path, "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult run = RunE00view(args);
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.out, "{\"file\":\"" + path + "\"," + c.expectedAfterFile + ",\"compressed\":false}\n");
    EXPECT_EQ(run.err, "");
}

// Both fixtures span (0, 0) to (200, 100); widened by 0.5 % on each side the
// extent is exact in binary, and its 2:1 aspect fits 400 x 400 as 400 x 200.
const char kExtent[] = "\"extent\":{\"min_x\":-1,\"min_y\":-0.5,\"max_x\":201,\"max_y\":100.5}";

INSTANTIATE_TEST_SUITE_P(
    Fixtures, InfoJson,
    ::testing::Values(
        InfoCase{"ArcsOnly", kArcs, {},
                 std::string(kExtent) + ",\"width\":400,\"height\":200,\"bits_per_pixel\":24,"
                                        "\"polylines\":3,\"paths\":0,\"points\":0"},
        InfoCase{"PolygonsAndLabels", kPolygons, {},
                 std::string(kExtent) + ",\"width\":400,\"height\":200,\"bits_per_pixel\":24,"
                                        "\"polylines\":0,\"paths\":2,\"points\":2"},
        InfoCase{"ExactSizeAndDepth", kPolygons, {"--width", "300", "--height", "300", "--view-mode", "1", "--bpp", "8"},
                 std::string(kExtent) + ",\"width\":300,\"height\":300,\"bits_per_pixel\":8,"
                                        "\"polylines\":0,\"paths\":2,\"points\":2"},
        InfoCase{"KeepWidth", kPolygons, {"--width=120", "--view-mode=2"},
                 std::string(kExtent) + ",\"width\":120,\"height\":60,\"bits_per_pixel\":24,"
                                        "\"polylines\":0,\"paths\":2,\"points\":2"}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

TEST(InfoJsonFileName, EscapesQuotesBackslashesAndControlBytes) {
    TempFile copy(testsupport::ReadFile(FixturePath(kArcs)), "we\"ird\\name\t.e00");
    RunResult run = RunE00view({"info", "--json", copy.path()});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    std::string name = copy.path().substr(0, copy.path().size() - std::string("we\"ird\\name\t.e00").size());
    EXPECT_EQ(run.out.substr(0, run.out.find(",\"extent\"")),
              "{\"file\":\"" + name + "we\\\"ird\\\\name\\t.e00\"");
}

struct CorpusCase {
    const char* file;
    int polylines, paths, points;
    double minX, minY, maxX, maxY;   // the shapes' extent, before the widening
};
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.file; }

class InfoJsonCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(InfoJsonCorpus, MatchesTheIndependentReader) {
    const CorpusCase& c = GetParam();
    REQUIRE_CORPUS(path, c.file);
    RunResult run = RunE00view({"info", path, "--json"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(JsonNumberField(run.out, "polylines"), c.polylines);
    EXPECT_EQ(JsonNumberField(run.out, "paths"), c.paths);
    EXPECT_EQ(JsonNumberField(run.out, "points"), c.points);
    double dx = (c.maxX - c.minX) * 0.005, dy = (c.maxY - c.minY) * 0.005;
    // The reference figures are rounded to about eight digits.
    double tolerance = 1e-6 * (c.maxX - c.minX);
    EXPECT_NEAR(JsonNumberField(run.out, "min_x"), c.minX - dx, tolerance);
    EXPECT_NEAR(JsonNumberField(run.out, "min_y"), c.minY - dy, tolerance);
    EXPECT_NEAR(JsonNumberField(run.out, "max_x"), c.maxX + dx, tolerance);
    EXPECT_NEAR(JsonNumberField(run.out, "max_y"), c.maxY + dy, tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, InfoJsonCorpus,
    ::testing::Values(
        CorpusCase{"test.e00", 7, 0, 2, 340099.88, 4100000.0, 340900.12, 4100399.5},
        CorpusCase{"states.e00", 0, 56, 56, -179.13657, -14.373865, 179.77488, 71.352561},
        CorpusCase{"states-dp.e00", 0, 56, 56, -179.136572, -14.373865, 179.774881, 71.352561},
        CorpusCase{"counties.e00", 0, 3231, 3231, -179.13657, -14.373865, 179.77488, 71.352561}),
    [](const ::testing::TestParamInfo<CorpusCase>& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// ---------------------------------------------------------------- render

struct DepthCase {
    int bpp;
    int colorType;    // of the PNG: 2 RGB, 3 palette
    int bitDepth;
    int maxDifference;   // per channel against the 24-bit picture; -1: not compared
};
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.bpp << " bits per pixel"; }

class RenderDepth : public ::testing::TestWithParam<DepthCase> {};

int MaxDifference(const Png& a, const Png& b) {
    int worst = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i)
        worst = std::max(worst, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    return worst;
}

// Every depth shows the picture the 24-bit render shows: a wrong channel
// order, palette or packing would change the decoded colours.
TEST_P(RenderDepth, WritesThePictureAtThatDepth) {
    const DepthCase& c = GetParam();
    TempDir dir;
    std::string reference = dir.File("reference.png"), out = dir.File("depth.png");
    RunResult run24 = RunE00view({"render", FixturePath(kPolygons), "-o", reference});
    ASSERT_EQ(run24.exitStatus, 0) << Describe(run24);
    RunResult run = RunE00view({"render", FixturePath(kPolygons), "-o", out, "--bpp", std::to_string(c.bpp)});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err, "");

    Png png = ReadPng(out);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 400u);
    EXPECT_EQ(png.height, 200u);
    EXPECT_EQ(png.colorType, c.colorType);
    EXPECT_EQ(png.bitDepth, c.bitDepth);
    if (c.maxDifference >= 0) {
        EXPECT_LE(MaxDifference(png, ReadPng(reference)), c.maxDifference);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, RenderDepth,
                         ::testing::Values(DepthCase{24, 2, 8, 0}, DepthCase{32, 2, 8, 0},
                                           DepthCase{16, 2, 8, 7}, DepthCase{8, 3, 8, 0},
                                           DepthCase{4, 3, 4, 0}, DepthCase{1, 3, 1, -1}),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                             return "Bpp" + std::to_string(info.param.bpp);
                         });

bool HasPixel(const Png& png, uint8_t r, uint8_t g, uint8_t b) {
    for (size_t i = 0; i + 2 < png.rgb.size(); i += 3)
        if (png.rgb[i] == r && png.rgb[i + 1] == g && png.rgb[i + 2] == b) return true;
    return false;
}

TEST(Render, PaintsPolygonsAndLabelsInTheirColoursAtTheFittedSize) {
    TempDir dir;
    std::string out = dir.File("squares.png");
    RunResult run = RunE00view({"render", FixturePath(kPolygons), "-o", out, "--width", "300"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.out, FixturePath(kPolygons) + " -> " + out + " (300 x 150, 24 bits per pixel)\n");
    Png png = ReadPng(out);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 300u);
    EXPECT_EQ(png.height, 150u);
    EXPECT_TRUE(HasPixel(png, 0, 0, 0)) << "background";
    EXPECT_TRUE(HasPixel(png, 128, 128, 128)) << "polygon fill";
    EXPECT_TRUE(HasPixel(png, 255, 255, 255)) << "outline";
    EXPECT_TRUE(HasPixel(png, 255, 0, 0)) << "label point";
    EXPECT_FALSE(HasPixel(png, 0, 0, 255)) << "red and blue swapped";
}

TEST(Render, SeveralFilesGoToTheDirectoryAndABadOneDoesNotStopTheOthers) {
    TempDir dir;
    TempFile bad("hello\n", "_bad.e00");
    std::string outDir = dir.File("pictures") + "/";
    RunResult run = RunE00view({"render", FixturePath(kArcs), bad.path(), FixturePath(kPolygons), "-o", outDir});
    EXPECT_EQ(run.exitStatus, 1) << Describe(run);
    EXPECT_TRUE(ReadPng(outDir + "e00view_arcs.png").ok);
    EXPECT_TRUE(ReadPng(outDir + "e00view_polygons.png").ok);
    std::string badStem = bad.path().substr(bad.path().rfind('/') + 1);
    badStem.resize(badStem.size() - 4);
    EXPECT_FALSE(FileExists(outDir + badStem + ".png"));
    EXPECT_EQ(run.err, "e00view: " + bad.path() +
                           ": not an uncompressed E00 export: the first line must start with EXP and 0\n");
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
    const char* name;
    const char* contents;     // null: the file does not exist
    std::string sentence;     // after "e00view: FILE: ", or the whole line for a missing file
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class FileErrors : public ::testing::TestWithParam<ErrorCase> {};

std::string ArcsWithoutEos() {
    std::string text = testsupport::ReadFile(FixturePath(kArcs));
    return text.substr(0, text.find("EOS"));
}

TEST_P(FileErrors, NameTheFileAndTheFault) {
    const ErrorCase& c = GetParam();
    std::string missing = "/nonexistent-e00view-dir/none.e00";
    std::unique_ptr<TempFile> file;
    if (c.contents) file.reset(new TempFile(c.contents));
    std::string path = file ? file->path() : missing;
    std::string expected = file ? "e00view: " + path + ": " + c.sentence + "\n"
                                : "e00view: cannot open " + missing + ": " + c.sentence + "\n";
    for (const char* command : {"info", "render"}) {
        TempDir dir;
        std::vector<std::string> args = {command, path};
        if (std::string(command) == "render") args.insert(args.end(), {"-o", dir.File("x.png")});
        RunResult run = RunE00view(args);
        EXPECT_EQ(run.exitStatus, 1) << command;
        EXPECT_EQ(run.err, expected) << command;
        EXPECT_EQ(run.out, "") << command;
        EXPECT_FALSE(FileExists(dir.File("x.png"))) << command;
    }
}

const std::string kTruncated = ArcsWithoutEos();
const std::string kArcsText = testsupport::ReadFile(FixturePath(kArcs));
// After EOS only blank lines, spaces and Ctrl-Z may come; the sentence names
// the first line that holds more.
const std::string kAfterEos = "the file goes on after its EOS line: line " +
                              std::to_string(std::count(kArcsText.begin(), kArcsText.end(), '\n') + 2) +
                              " holds more than spaces and Ctrl-Z";
const std::string kTruncatedThenBlank = kTruncated + "\n";
const std::string kSecondExport = kArcsText + " \x1a\nEXP  0 /Y.E00\n";
const std::string kTabAfterEos = kArcsText + "\n\t\n";
// Between sections, where the parser itself reads it: a section reader that
// meets such a line only ends its section.
const std::string kLongLine = "EXP  0 /X.E00\nIFO  2\n" + std::string(1500, '7') + "\nEOS\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, FileErrors,
    ::testing::Values(
        ErrorCase{"Missing", nullptr, "No such file or directory"},
        ErrorCase{"Empty", "", "the file is empty"},
        ErrorCase{"CompressedWithoutEos", "EXP  1 /X.E00\nARC  2\n",
                  "after decompression, the file ends without the EOS line"},
        ErrorCase{"NotE00", "\x89PNG\r\n\x1a\n",
                  "not an uncompressed E00 export: the first line must start with EXP and 0"},
        ErrorCase{"Truncated", kTruncated.c_str(), "the file ends without the EOS line"},
        ErrorCase{"TruncatedThenABlankLine", kTruncatedThenBlank.c_str(), "the file ends without the EOS line"},
        ErrorCase{"AnotherExportAfterEos", kSecondExport.c_str(), kAfterEos},
        ErrorCase{"ATabAfterEos", kTabAfterEos.c_str(), kAfterEos},
        ErrorCase{"LongLine", kLongLine.c_str(), "a line is longer than 1023 bytes (line 3, 1500 bytes)"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Transfers add blank lines after EOS: the file reads as it does without them.
TEST(FileEnds, BlankLinesAfterEosChangeNothing) {
    const std::string text = testsupport::ReadFile(FixturePath(kArcs));
    TempFile plain(text);
    TempFile padded(text + "\n  \n");
    RunResult a = RunE00view({"info", plain.path(), "--json"});
    RunResult b = RunE00view({"info", padded.path(), "--json"});
    ASSERT_EQ(a.exitStatus, 0) << Describe(a);
    EXPECT_EQ(b.exitStatus, 0) << Describe(b);
    // The same report after the file's own name.
    const auto report = [](const std::string& out) { return out.substr(std::min(out.find(','), out.size())); };
    EXPECT_EQ(report(b.out), report(a.out));
    EXPECT_EQ(b.err, "");
}

// ---------------------------------------------------------------- usage

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
    std::string outStart;    // what standard output begins with
    std::string errHas;      // a part of standard error ("" for none at all)
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, ExitsWithItsStatus) {
    const UsageCase& c = GetParam();
    RunResult run = RunE00view(c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << Describe(run);
    EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart);
    if (c.outStart.empty()) {
        EXPECT_EQ(run.out, "");
    }
    if (c.errHas.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
    }
}

const std::string kTry = "\nTry 'e00view --help' for more information.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Usage,
    ::testing::Values(
        UsageCase{"Help", {"--help"}, 0, "Usage: e00view info FILE", ""},
        UsageCase{"HelpAfterCommand", {"render", "-h"}, 0, "Usage: e00view info FILE", ""},
        UsageCase{"Version", {"--version"}, 0, "e00view " E00VIEW_EXPECTED_VERSION "\n", ""},
        UsageCase{"NoArguments", {}, 2, "", "e00view: no command given" + kTry},
        UsageCase{"UnknownCommand", {"show", "a.e00"}, 2, "", "unknown command 'show'"},
        UsageCase{"NoFile", {"info"}, 2, "", "no input file given"},
        UsageCase{"RenderWithoutOutput", {"render", "a.e00"}, 2, "", "render needs -o"},
        UsageCase{"BadDepth", {"render", "a.e00", "-o", "a.png", "--bpp", "7"}, 2, "", "--bpp takes 1, 4, 8"},
        UsageCase{"NegativeWidth", {"info", "a.e00", "--width", "-1"}, 2, "", "--width takes a whole number"},
        UsageCase{"BadViewMode", {"info", "a.e00", "--view-mode", "4"}, 2, "", "--view-mode takes 0, 1, 2 or 3"},
        UsageCase{"MissingValue", {"info", "a.e00", "--height"}, 2, "", "option --height needs a value"},
        UsageCase{"UnknownOption", {"info", "a.e00", "--colour"}, 2, "", "unknown option '--colour'"},
        UsageCase{"SeveralFilesToOneFile", {"render", "a.e00", "b.e00", "-o", "/tmp/x.png"}, 2, "",
                  "-o names a directory"},
        UsageCase{"SameOutputTwice", {"render", "a/x.e00", "b/x.e00", "-o", "/tmp/"}, 2, "",
                  "two input files would both be written to /tmp/x.png"},
        UsageCase{"DirectoryAsInput", {"info", "/"}, 1, "", "e00view: cannot open /: Is a directory\n"},
        UsageCase{"UnwritableOutput", {"render", FixturePath(kArcs), "-o", "/nonexistent-e00view-dir/x.png"}, 1, "",
                  "e00view: cannot write /nonexistent-e00view-dir/x.png: No such file or directory\n"},
        UsageCase{"DirectoryNotMade", {"render", FixturePath(kArcs), "-o", "/nonexistent-e00view-dir/deep/"}, 1, "",
                  "e00view: cannot make the directory /nonexistent-e00view-dir/deep: No such file or directory\n"},
        UsageCase{"SeveralToStandardOutput", {"render", "a.e00", "b.e00", "-o", "-"}, 2, "",
                  "-o - writes one coverage to standard output"},
        UsageCase{"SvgForInfo", {"info", "a.e00", "--svg"}, 2, "", "--svg belongs to render"},
        UsageCase{"FilterNotFound", {"info", "a.e00", "--filter", "/nonexistent/libe00flt.so"}, 1, "",
                  "e00view: cannot load the filter module /nonexistent/libe00flt.so: "}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// Whether text matches pattern, where '#' stands for a version (digits and
// dots, a digit first) and '*' for any text.
bool MatchesVersionLine(const char* pattern, const char* text) {
    if (*pattern == '\0') return *text == '\0';
    if (*pattern == '*') {
        for (const char* at = text;; ++at) {
            if (MatchesVersionLine(pattern + 1, at)) return true;
            if (*at == '\0') return false;
        }
    }
    if (*pattern == '#') {
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
        while (std::isdigit(static_cast<unsigned char>(*text)) || *text == '.') ++text;
        return MatchesVersionLine(pattern + 1, text);
    }
    return *pattern == *text && MatchesVersionLine(pattern + 1, text + 1);
}

// Each library on a line of its own with the version it reports, or what
// the build does without it: a user's bug report and a bundled archive's
// check both read these.
TEST(Version, NamesEachLibraryWithItsVersion) {
    RunResult run = RunE00view({"--version"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    const std::vector<std::string> expected = {
        "e00view " E00VIEW_EXPECTED_VERSION,
        "PROJ #, database /*/proj.db (coordinate systems, longitude/latitude)",
#ifdef E00VIEW_WRITES_GPKG
        "SQLite # (GeoPackage)",
#else
        "without SQLite: no GeoPackage",
#endif
#ifdef E00VIEW_WRITES_GEOTIFF
        "libtiff #, libgeotiff # (GeoTIFF)",
#else
        "without libtiff and libgeotiff: no GeoTIFF",
#endif
        "zlib # (PNG)",
    };
    std::vector<std::string> lines;
    for (size_t at = 0; at < run.out.size();) {
        size_t end = run.out.find('\n', at);
        if (end == std::string::npos) end = run.out.size();
        lines.push_back(run.out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), expected.size()) << run.out;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(MatchesVersionLine(expected[i].c_str(), lines[i].c_str())) << lines[i] << " !~ " << expected[i];
    // The pattern itself tells a version from other text.
    EXPECT_FALSE(MatchesVersionLine("zlib # (PNG)", "zlib x.y (PNG)"));
    EXPECT_FALSE(MatchesVersionLine("PROJ #, database /*/proj.db (c)", "PROJ 9.1.1, no proj.db found (c)"));
}

// ---------------------------------------------------------------- progress

// A coverage of many short arcs, just over the size that earns a bar.
std::string LargeCoverage() {
    std::string text = "EXP  0 /LARGE.E00\nARC  2\n";
    char line[160];
    for (int n = 1; text.size() < 4u * 1024 * 1024 + 4096; ++n) {
        std::snprintf(line, sizeof line,
                      "%10d%10d%10d%10d%10d%10d%10d\n%14.7E%14.7E%14.7E%14.7E\n", n, n, 0, 0, 0, 0, 2,
                      double(n % 1000), double(n / 1000), double(n % 1000 + 1), double(n / 1000 + 1));
        text += line;
    }
    return text + "        -1         0         0         0         0         0         0\nEOS\n";
}

TEST(Progress, ABarOnATerminalForALargeFile) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    TempFile large(LargeCoverage());

    // The terminal is read after the run: its buffer holds a few hundred
    // redraws, far more than a bar of a few seconds writes.
    RunResult run = RunE00view({"info", large.path()}, terminal);
    close(terminal);
    std::string shown;
    char buffer[4096];
    pollfd ready{master, POLLIN, 0};
    while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, static_cast<size_t>(n));
    }
    close(master);

    ASSERT_EQ(run.exitStatus, 0) << Describe(run) << shown;
    EXPECT_NE(shown.find(large.path() + " ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("%"), std::string::npos) << shown;

    // The same file with standard error not a terminal: silent.
    RunResult quiet = RunE00view({"info", large.path()});
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
