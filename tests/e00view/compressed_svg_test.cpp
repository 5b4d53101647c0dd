// End-to-end: compressed exports give what their originals give, and the SVG
// output is well-formed XML that shows the picture the PNG render shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "support/test_support.h"

using e00viewtest::Describe;
using e00viewtest::FileExists;
using e00viewtest::JsonNumberField;
using e00viewtest::Pack;
using e00viewtest::Png;
using e00viewtest::ReadPng;
using e00viewtest::RunE00view;
using e00viewtest::RunResult;
using e00viewtest::TempDir;
using testsupport::FixturePath;
using testsupport::ReadFile;
using testsupport::TempFile;

namespace {

const std::string kArcs = "e00view_arcs.e00";          // three arcs, no PAL: polylines
const std::string kPolygons = "e00view_polygons.e00";  // two squares with a label each

std::string WithoutTitle(const std::string& svg) {
    size_t start = svg.find("<title>"), end = svg.find("</title>");
    if (start == std::string::npos || end == std::string::npos) return svg;
    return svg.substr(0, start) + svg.substr(end);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Runs info --json, render to PNG and render to SVG on a compressed file and
// on its original: the same figures, the same PNG bytes, the same SVG.
void ExpectSameAsOriginal(const std::string& compressed, const std::string& original) {
    RunResult infoC = RunE00view({"info", "--json", compressed});
    RunResult infoO = RunE00view({"info", "--json", original});
    ASSERT_EQ(infoC.exitStatus, 0) << Describe(infoC);
    ASSERT_EQ(infoO.exitStatus, 0) << Describe(infoO);
    EXPECT_NE(infoC.out.find(",\"compressed\":true}"), std::string::npos) << infoC.out;
    EXPECT_EQ(Replace(Replace(infoC.out, compressed, original), "\"compressed\":true", "\"compressed\":false"),
              infoO.out);

    RunResult text = RunE00view({"info", compressed});
    EXPECT_EQ(text.exitStatus, 0) << Describe(text);
    EXPECT_NE(text.out.find("\n  input:   compressed export (EXP 1), decompressed before reading\n"),
              std::string::npos)
        << text.out;

    TempDir dir;
    for (const char* extension : {".png", ".svg"}) {
        std::string outC = dir.File(std::string("compressed") + extension);
        std::string outO = dir.File(std::string("original") + extension);
        RunResult renderC = RunE00view({"render", compressed, "-o", outC});
        RunResult renderO = RunE00view({"render", original, "-o", outO});
        ASSERT_EQ(renderC.exitStatus, 0) << Describe(renderC);
        ASSERT_EQ(renderO.exitStatus, 0) << Describe(renderO);
        std::string bytesC = ReadFile(outC), bytesO = ReadFile(outO);
        ASSERT_FALSE(bytesO.empty());
        // The SVG's title is the input's file name, which differs.
        if (std::string(extension) == ".svg") {
            bytesC = WithoutTitle(bytesC);
            bytesO = WithoutTitle(bytesO);
        }
        EXPECT_TRUE(bytesC == bytesO) << extension << " output differs from the original's";
    }
}

// ---------------------------------------------------------------- compressed input

struct CompressedCase {
    const char* name;
    std::string original;    // a fixture
    std::string compressed;  // its compressed form (a fixture), or "" to pack it here
};
void PrintTo(const CompressedCase& c, std::ostream* os) { *os << c.name; }

class CompressedInput : public ::testing::TestWithParam<CompressedCase> {};

TEST_P(CompressedInput, GivesTheFiguresAndPicturesOfItsOriginal) {
    const CompressedCase& c = GetParam();
    std::string original = FixturePath(c.original);
    std::string packed = c.compressed.empty() ? Pack(ReadFile(original)) : ReadFile(FixturePath(c.compressed));
    ASSERT_EQ(packed.compare(0, 6, "EXP  1"), 0);
    TempFile compressed(packed);
    ExpectSameAsOriginal(compressed.path(), original);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CompressedInput,
    ::testing::Values(
        // Made by e00conv at both levels: space runs, packed numbers.
        CompressedCase{"SinglePartial", "compressed/single.e00", "compressed/single.partial.e00"},
        CompressedCase{"SingleFull", "compressed/single.e00", "compressed/single.full.e00"},
        CompressedCase{"DoublePartial", "compressed/double.e00", "compressed/double.partial.e00"},
        CompressedCase{"DoubleFull", "compressed/double.e00", "compressed/double.full.e00"},
        // Polygons and labels, so paths and points go through the copy too.
        CompressedCase{"PackedPolygons", kPolygons, ""}),
    [](const ::testing::TestParamInfo<CompressedCase>& info) { return std::string(info.param.name); });

bool HaveProgram(const char* name) {
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(CompressedCorpus, StatesCompressedByE00convGiveWhatTheOriginalGives) {
    REQUIRE_CORPUS(states, "states.e00");
    if (!HaveProgram("e00conv")) GTEST_SKIP() << "e00conv (Debian package e00compr) is not installed";
    TempDir dir;
    std::string compressed = dir.File("states.full.e00");
    std::string command = "e00conv '" + states + "' '" + compressed + "' FULL >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_EQ(ReadFile(compressed).compare(0, 6, "EXP  1"), 0);
    ExpectSameAsOriginal(compressed, states);
}

// ---------------------------------------------------------------- damaged input

struct CorruptCase {
    const char* name;
    std::string contents;
    std::string fault;   // the start of the decompressor's sentence
};
void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

class CorruptCompressed : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptCompressed, FailsWithASentenceAndWritesNothing) {
    const CorruptCase& c = GetParam();
    TempFile file(c.contents);
    const std::string expected =
        "e00view: " + file.path() + ": a compressed E00 export that does not decompress: " + c.fault;
    TempDir dir;
    for (const std::string& out : {std::string(), dir.File("x.png"), dir.File("x.svg")}) {
        std::vector<std::string> args = {out.empty() ? "info" : "render", file.path()};
        if (!out.empty()) args.insert(args.end(), {"-o", out});
        RunResult run = RunE00view(args);
        EXPECT_EQ(run.exitStatus, 1) << Describe(run);
        EXPECT_EQ(run.err.compare(0, expected.size(), expected), 0) << run.err;
        EXPECT_NE(run.err.find(" at byte offset "), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        if (!out.empty()) {
            EXPECT_FALSE(FileExists(out)) << out;
        }
    }
}

const std::string kGoodStart = "EXP  1 /X.E00\nARC  2~}";

INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptCompressed,
    ::testing::Values(CorruptCase{"UnknownEscape", kGoodStart + "~\x01~}EOS~}\n", "unknown escape"},
                      CorruptCase{"EndsInsideAnEscape", kGoodStart + "~", "input ends inside the escape"},
                      CorruptCase{"BinaryByteInBody", kGoodStart + std::string(1, '\0') + "~}EOS~}\n",
                                  "binary byte 0x00"},
                      CorruptCase{"LineOfNoArcRecord", kGoodStart + "~ )1~}EOS~}\n",
                                  "line 3 of the plain text has 10 characters, which no line of a single-precision "
                                  "ARC section has (70, 56 or 28); its compressed form starts at byte offset 22"},
                      CorruptCase{"LineLongerThanAnExportsLine", kGoodStart + std::string(81, '1') + "~}EOS~}\n",
                                  "line 3 of the plain text runs past 80 characters"}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return std::string(info.param.name); });

// One byte changed in a compressed export of states-pat, a number's minus
// sign: it used to convert, exit 0, with 55 of the 112 features changed.
TEST(CorruptCompressed, OneChangedByteInACorpusExportIsRefused) {
    REQUIRE_CORPUS(states, "states-pat.e00");
    if (!HaveProgram("e00conv")) GTEST_SKIP() << "e00conv (Debian package e00compr) is not installed";
    TempDir dir;
    const std::string compressed = dir.File("states.e00");
    const std::string command = "e00conv '" + states + "' '" + compressed + "' FULL >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string bytes = ReadFile(compressed);
    const size_t at = 3285;
    ASSERT_GT(bytes.size(), at);
    ASSERT_EQ(bytes[at], '-') << "e00conv wrote another form than the one this case was found in";
    bytes[at] = ']';
    TempFile damaged(bytes);
    RunResult run = RunE00view({"convert", damaged.path(), "-o", dir.File("x.geojson")});
    EXPECT_EQ(run.exitStatus, 1) << Describe(run);
    EXPECT_EQ(run.err, "e00view: " + damaged.path() +
                           ": a compressed E00 export that does not decompress: line 95 of the plain text has ']' at "
                           "column 29, where the ARC section holds only numbers; its compressed form starts at byte "
                           "offset 3267\n");
    EXPECT_FALSE(FileExists(dir.File("x.geojson")));
}

// A plain export with a malformed record: the filter leaves it out with
// the rest of its section. info reports it; render and convert refuse the
// coverage unless --partial takes it, and then warn.
struct DamagedCase {
    const char* name;
    std::vector<std::string> args;   // after the input; DIR/ stands for the scratch directory
    const char* output;              // the file it writes there
};
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedPlain : public ::testing::TestWithParam<DamagedCase> {};

const std::string kJoined = "quirks/plots-joined-lines.e00";   // arc 3's two coordinate lines run together
const char kJoinedDamage[] =
    ", line 10: a malformed ARC record (\"-1.0000000E+01 1.0000000E+01 0.0000000E+00 1.0000000E+01 0.0000000E+00 "
    "0.0000000\"), which the filter leaves out with the 2 lines after it to the next section";

TEST_P(DamagedPlain, IsRefusedUnlessPartialTakesIt) {
    const DamagedCase& c = GetParam();
    TempDir dir;
    const std::string input = FixturePath(kJoined), out = dir.File(c.output);
    std::vector<std::string> args = {c.args[0], input};
    for (size_t i = 1; i < c.args.size(); ++i)
        args.push_back(c.args[i].compare(0, 4, "DIR/") == 0 ? dir.File(c.args[i].substr(4)) : c.args[i]);

    RunResult refused = RunE00view(args);
    EXPECT_EQ(refused.exitStatus, 1) << Describe(refused);
    EXPECT_EQ(refused.err, "e00view: " + input + kJoinedDamage + "; nothing written (--partial writes the rest)\n");
    EXPECT_FALSE(FileExists(out));

    args.push_back("--partial");
    RunResult partial = RunE00view(args);
    EXPECT_EQ(partial.exitStatus, 0) << Describe(partial);
    // First, before what else the file gets said of it.
    EXPECT_EQ(partial.err.find("e00view: warning: " + input + kJoinedDamage + "; the rest is written\n"), 0u)
        << partial.err;
    EXPECT_TRUE(FileExists(out));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedPlain,
                         ::testing::Values(DamagedCase{"Png", {"render", "-o", "DIR/x.png"}, "x.png"},
                                           DamagedCase{"Svg", {"render", "-o", "DIR/x.svg"}, "x.svg"},
                                           DamagedCase{"GeoJson", {"convert", "-o", "DIR/x.geojson"}, "x.geojson"},
                                           DamagedCase{"AllLayers", {"convert", "--all-layers", "-o", "DIR/layers/"},
                                                       "layers/plots-joined-lines.arcs.geojson"}),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST(DamagedPlain, InfoNamesTheCountAndTheFirstLine) {
    const std::string input = FixturePath(kJoined);
    RunResult text = RunE00view({"info", input});
    EXPECT_EQ(text.exitStatus, 0) << Describe(text);
    EXPECT_NE(text.out.find("\n  damage:  1 malformed record, 3 lines left out with it; the first at line 10, in the "
                            "ARC section: \"-1.0000000E+01 1.0000000E+01 0.0000000E+00 1.0000000E+01 0.0000000E+00 "
                            "0.0000000\"\n"),
              std::string::npos)
        << text.out;
    RunResult json = RunE00view({"info", input, "--json"});
    EXPECT_NE(json.out.find(",\"malformed\":{\"records\":1,\"lines_lost\":3,\"first_line\":10,\"section\":\"ARC\","),
              std::string::npos)
        << json.out;
    // A whole coverage says nothing of damage.
    RunResult whole = RunE00view({"info", FixturePath("quirks/plots.e00"), "--json"});
    EXPECT_EQ(whole.out.find("malformed"), std::string::npos) << whole.out;
}

// In a batch the damaged file fails alone: the others are written.
TEST(DamagedPlain, FailsAloneInABatch) {
    TempDir dir;
    RunResult run = RunE00view({"render", FixturePath("quirks/plots.e00"), FixturePath(kJoined), "-o",
                                dir.File("out/"), "-j", "2"});
    EXPECT_EQ(run.exitStatus, 1) << Describe(run);
    EXPECT_TRUE(FileExists(dir.File("out/plots.png")));
    EXPECT_FALSE(FileExists(dir.File("out/plots-joined-lines.png")));
    EXPECT_NE(run.err.find(kJoinedDamage), std::string::npos) << run.err;
}

// A line break lost or a keyword line damaged: the filter passes over, and
// draws without, what it ran into, where exports write no such line. Each
// is refused with its line named unless --partial takes it, and info
// counts it. Each case is plots.e00 with one change.
struct LineDamageCase {
    const char* name;
    std::string from, to;   // the change, its first place
    std::string damage;     // the sentence after "DIR/plots.e00, line "
    std::string info;       // info's damage line after "damage:  "
};
void PrintTo(const LineDamageCase& c, std::ostream* os) { *os << c.name; }

class LineDamage : public ::testing::TestWithParam<LineDamageCase> {};

TEST_P(LineDamage, IsRefusedWithItsLineUnlessPartialTakesIt) {
    const LineDamageCase& c = GetParam();
    const std::string plots = ReadFile(FixturePath("quirks/plots.e00"));
    const size_t at = plots.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    TempDir dir;
    const std::string input = dir.File("plots.e00");
    std::ofstream(input, std::ios::binary) << std::string(plots).replace(at, c.from.size(), c.to);
    const std::string damage = input + ", line " + c.damage;
    for (const char* output : {"x.png", "x.geojson", "x.svg"}) {
        const std::string out = dir.File(output);
        std::vector<std::string> args = {std::string(output) == "x.geojson" ? "convert" : "render", input, "-o", out};
        RunResult refused = RunE00view(args);
        EXPECT_EQ(refused.exitStatus, 1) << output << ": " << Describe(refused);
        EXPECT_EQ(refused.err, "e00view: " + damage + "; nothing written (--partial writes the rest)\n") << output;
        EXPECT_FALSE(FileExists(out)) << output;

        args.push_back("--partial");
        RunResult partial = RunE00view(args);
        EXPECT_EQ(partial.exitStatus, 0) << output << ": " << Describe(partial);
        EXPECT_EQ(partial.err.find("e00view: warning: " + damage + "; the rest is written\n"), 0u)
            << output << ": " << partial.err;
        EXPECT_TRUE(FileExists(out)) << output;
    }
    RunResult info = RunE00view({"info", input});
    EXPECT_EQ(info.exitStatus, 0) << Describe(info);
    EXPECT_NE(info.out.find("\n  damage:  " + c.info + "\n"), std::string::npos) << info.out;
}

const std::string kArcHeader = "         1         1         1         2         1         2         5";
const std::string kCntEnd = "        -1         0         0         0         0         0         0";

INSTANTIATE_TEST_SUITE_P(
    Cases, LineDamage,
    ::testing::Values(
        // The line break before a keyword line lost: its section's records
        // stand outside any section, or in the one before.
        LineDamageCase{"BreakBeforeArcLost", ".E00\nARC  2\n", ".E00ARC  2\n",
                       "2: a line outside any section (\"" + kArcHeader +
                           "\"), which the filter passes over with the 10 lines after it to the next section",
                       "1 damaged place, 11 lines left out with it; the first at line 2, outside any section: \"" +
                           kArcHeader + "\""},
        LineDamageCase{"BreakBeforeLabLost", "0\nLAB  2\n", "0LAB  2\n",
                       "21: a line that runs the LAB keyword line into the one before it (\"" + kCntEnd +
                           "LAB  2\"), so that no LAB section starts there; the filter passes over the 4 lines after "
                           "it to the next section",
                       "1 damaged place, 5 lines left out with it; the first at line 21, in the CNT section: \"" +
                           kCntEnd + "LAB  2\""},
        LineDamageCase{"BreakBeforePalLost", "0\nPAL  2\n", "0PAL  2\n",
                       "28: a line outside any section (\"         3-2.0000000E+01 0.0000000E+00 0.0000000E+00 "
                       "1.0000000E+01\"), which the filter passes over with the 7 lines after it to the next section",
                       "1 damaged place, 8 lines left out with it; the first at line 28, outside any section: "
                       "\"         3-2.0000000E+01 0.0000000E+00 0.0000000E+00 1.0000000E+01\""},
        LineDamageCase{"ArcKeywordDamaged", "ARC  2\n", "ARX  2\n",
                       "2: a line outside any section (\"ARX  2\"), which the filter passes over with the 11 lines "
                       "after it to the next section",
                       "1 damaged place, 12 lines left out with it; the first at line 2, outside any section: "
                       "\"ARX  2\""},
        // A closing line run into the line before: the section takes in the
        // rest of the file, the PRJ section and INFO tables with it.
        LineDamageCase{"BreakBeforeEolLost", "~\nEOL\n", "~EOL\n",
                       "68: the LOG section (\"LOG  2\") runs to the end of the file without its EOL line, and "
                       "takes in the 27 lines after it",
                       "1 damaged place, 28 lines left out with it; the first at line 68, in the LOG section: "
                       "\"LOG  2\""},
        LineDamageCase{"BreakBeforeEopLost", "~\nEOP\n", "~EOP\n",
                       "74: the PRJ section (\"PRJ  2\") runs to the end of the file without its EOP line, and "
                       "takes in the 21 lines after it",
                       "1 damaged place, 22 lines left out with it; the first at line 74, in the PRJ section: "
                       "\"PRJ  2\""},
        // Inside an annotation text, and before the subclass's first text.
        LineDamageCase{"BreakInsideAnAnnotationTextLost", "5.0000000E+00\n-1.3", "5.0000000E+00-1.3",
                       "61: a TX7 text cut short (\"-1.7000000E+01 5.0000000E+00-1.3000000E+01 5.0000000E+00\"), "
                       "which the annotation layer leaves out with the 2 lines after it to the end of its section",
                       "1 damaged place, 3 lines left out with it; the first at line 61, in the TX7 section: "
                       "\"-1.7000000E+01 5.0000000E+00-1.3000000E+01 5.0000000E+00\""},
        LineDamageCase{"BreakAfterASubclassNameLost", "NAMES\n", "NAMES",
                       "51: a TX7 text cut short (\"NAMES         1         1         2         0         1         "
                       "0         6\"), which the annotation layer leaves out with the 12 lines after it to the end "
                       "of its section",
                       "1 damaged place, 13 lines left out with it; the first at line 51, in the TX7 section: "
                       "\"NAMES         1         1         2         0         1         0         6\""},
        // Two INFO item lines run together: longer than any line exports write.
        LineDamageCase{"ALineLongerThanExportsWrite", "1-\nYMIN", "1-YMIN",
                       "86: a line of 140 characters (\"XMIN              4-1   14-1  12 3 60-1  -1  -1-1           "
                       "        1-YMIN      \"), where exports write at most 80: two lines run together",
                       "1 damaged place, 1 line left out with it; the first at line 86, in the IFO section: \"XMIN "
                       "             4-1   14-1  12 3 60-1  -1  -1-1                   1-YMIN      \""}),
    [](const ::testing::TestParamInfo<LineDamageCase>& info) { return std::string(info.param.name); });

// The temporary plain copy that fltLoad reads for SVG output goes, whether
// the load succeeds or the filter refuses what was decompressed.
TEST(CompressedSvg, LeavesNoTemporaryFileBehind) {
    TempDir dir;
    std::string temporary = dir.File("tmp");
    ASSERT_EQ(std::system(("mkdir '" + temporary + "'").c_str()), 0);
    TempFile good(Pack(ReadFile(FixturePath(kPolygons))));
    TempFile refused("EXP  1 /X.E00\nARC  2~}\n");   // no EOS once decompressed

    const char* saved = std::getenv("TMPDIR");
    std::string savedValue = saved ? saved : "";
    setenv("TMPDIR", temporary.c_str(), 1);
    RunResult ok = RunE00view({"render", good.path(), "-o", dir.File("good.svg")});
    RunResult bad = RunE00view({"render", refused.path(), "-o", dir.File("bad.svg")});
    if (saved) setenv("TMPDIR", savedValue.c_str(), 1);
    else unsetenv("TMPDIR");

    EXPECT_EQ(ok.exitStatus, 0) << Describe(ok);
    EXPECT_EQ(bad.exitStatus, 1) << Describe(bad);
    EXPECT_EQ(bad.err, "e00view: " + refused.path() + ": after decompression, the file ends without the EOS line\n");
    EXPECT_FALSE(FileExists(dir.File("bad.svg")));
    // Only the directory's own entries remain.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + temporary + "')\"").c_str()), 0) << "left in " << temporary;
}

// ---------------------------------------------------------------- SVG output

// Parses the SVG with a real XML parser and prints one line per element of
// interest, so that the test reads figures, not markup.
const char kSummaryScript[] = R"(import sys
import xml.etree.ElementTree as ET
ns = '{http://www.w3.org/2000/svg}'
root = ET.parse(sys.argv[1]).getroot()
if root.tag != ns + 'svg':
    sys.exit('root element is ' + root.tag)
print('svg', root.get('width'), root.get('height'), root.get('viewBox'))
title = root.find(ns + 'title')
print('title ' + (title.text or '' if title is not None else ''))
for e in root.iter():
    tag = e.tag[len(ns):]
    if tag == 'rect':
        print('rect', e.get('fill'))
    elif tag == 'path':
        d = e.get('d')
        print('path', e.get('fill-rule'), e.get('fill'), e.get('stroke'), d.count('M'), d.count('Z'))
    elif tag == 'polyline':
        print('polyline', e.get('fill'), e.get('stroke'), len(e.get('points').split()))
    elif tag == 'circle':
        print('circle', e.get('cx'), e.get('cy'), e.get('r'), e.get('fill'))
)";

struct SvgSummary {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;
    double box[4] = {NAN, NAN, NAN, NAN};   // the viewBox
    std::string title;
    std::vector<std::string> rects, paths, polylines;   // their attributes, as printed
    std::vector<std::vector<double>> circles;           // cx, cy, r
    std::vector<std::string> circleFills;
};

SvgSummary Summarise(const std::string& svgPath) {
    SvgSummary s;
    TempFile script(kSummaryScript, ".py");
    std::string command = "python3 '" + script.path() + "' '" + svgPath + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        s.error = "cannot run python3";
        return s;
    }
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    int status = pclose(pipe);
    if (status != 0) {
        s.error = "python3 says: " + text;
        return s;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        std::string rest = line.size() > kind.size() ? line.substr(kind.size() + 1) : "";
        if (kind == "svg") {
            words >> s.width >> s.height >> s.box[0] >> s.box[1] >> s.box[2] >> s.box[3];
        } else if (kind == "title") {
            s.title = rest;
        } else if (kind == "rect") {
            s.rects.push_back(rest);
        } else if (kind == "path") {
            s.paths.push_back(rest);
        } else if (kind == "polyline") {
            s.polylines.push_back(rest);
        } else if (kind == "circle") {
            std::vector<double> c(3);
            std::string fill;
            words >> c[0] >> c[1] >> c[2] >> fill;
            s.circles.push_back(c);
            s.circleFills.push_back(fill);
        }
    }
    s.ok = true;
    return s;
}

bool RedNear(const Png& png, double x, double y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            long px = long(std::floor(x)) + dx, py = long(std::floor(y)) + dy;
            if (px < 0 || py < 0 || px >= long(png.width) || py >= long(png.height)) continue;
            const uint8_t* p = &png.rgb[(size_t(py) * png.width + size_t(px)) * 3];
            if (p[0] == 255 && p[1] == 0 && p[2] == 0) return true;
        }
    return false;
}

// One arc along the bottom and a label near the top left: upside down, the
// label would land on the arc.
const std::string kNorthUp =
    "EXP  0 /NORTHUP.E00\nARC  2\n"
    "         1         1         0         0         0         0         2\n"
    " 0.0000000E+00 0.0000000E+00 1.0000000E+02 0.0000000E+00\n"
    "        -1         0         0         0         0         0         0\n"
    "LAB  2\n"
    "         1         0 2.0000000E+01 8.0000000E+01\n"
    " 2.0000000E+01 8.0000000E+01 2.0000000E+01 8.0000000E+01\n"
    "        -1         0 0.0000000E+00 0.0000000E+00\n"
    "EOS\n";

struct SvgCase {
    const char* name;
    std::string fixture;      // a fixture, or "" for contents
    std::string contents;
    std::string fileName;     // the name the input is given ("" keeps the fixture's)
    std::vector<std::string> options;
    int width, height;
    size_t paths, polylines, circles;
};
void PrintTo(const SvgCase& c, std::ostream* os) { *os << c.name; }

class SvgOutput : public ::testing::TestWithParam<SvgCase> {};

TEST_P(SvgOutput, IsWellFormedAndShowsWhatThePngShows) {
    const SvgCase& c = GetParam();
    std::string contents = c.fixture.empty() ? c.contents : ReadFile(FixturePath(c.fixture));
    TempDir dir;
    std::string input = dir.File(c.fileName.empty() ? (c.fixture.empty() ? "input.e00" : c.fixture) : c.fileName);
    {
        std::FILE* f = std::fopen(input.c_str(), "wb");
        ASSERT_NE(f, nullptr) << input;
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::fclose(f);
    }
    std::string svg = dir.File("out.svg"), png = dir.File("out.png");
    std::vector<std::string> svgArgs = {"render", input, "-o", svg}, pngArgs = {"render", input, "-o", png},
                             infoArgs = {"info", "--json", input};
    for (auto* args : {&svgArgs, &pngArgs, &infoArgs}) args->insert(args->end(), c.options.begin(), c.options.end());
    RunResult run = RunE00view(svgArgs);
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, input + " -> " + svg + " (" + std::to_string(c.width) + " x " + std::to_string(c.height) +
                           " SVG, " + std::to_string(c.paths) + " paths, " + std::to_string(c.polylines) +
                           " polylines, " + std::to_string(c.circles) + " points)\n");
    ASSERT_EQ(RunE00view(pngArgs).exitStatus, 0);
    RunResult info = RunE00view(infoArgs);
    ASSERT_EQ(info.exitStatus, 0);

    SvgSummary s = Summarise(svg);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.title, input.substr(input.rfind('/') + 1));

    // The viewBox is the widened extent, mirrored: north up.
    double minX = JsonNumberField(info.out, "min_x"), minY = JsonNumberField(info.out, "min_y");
    double maxX = JsonNumberField(info.out, "max_x"), maxY = JsonNumberField(info.out, "max_y");
    const double expected[4] = {minX, -maxY, maxX - minX, maxY - minY};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.box[i], expected[i], 1e-8 * (maxX - minX)) << "viewBox value " << i;

    ASSERT_EQ(s.rects.size(), 1u);
    EXPECT_EQ(s.rects[0], "#000000");
    ASSERT_EQ(s.paths.size(), c.paths);
    for (const std::string& p : s.paths) EXPECT_EQ(p, "evenodd #808080 #ffffff 1 1");
    ASSERT_EQ(s.polylines.size(), c.polylines);
    for (const std::string& p : s.polylines) EXPECT_EQ(p.substr(0, 13), "none #ffffff ") << p;
    ASSERT_EQ(s.circles.size(), c.circles);

    // Each circle, placed as a browser places the viewBox (one scale,
    // centred), lies on a red marker of the PNG render.
    Png picture = ReadPng(png);
    ASSERT_TRUE(picture.ok);
    ASSERT_EQ(picture.width, unsigned(c.width));
    ASSERT_EQ(picture.height, unsigned(c.height));
    double scale = std::min(c.width / s.box[2], c.height / s.box[3]);
    for (size_t i = 0; i < s.circles.size(); ++i) {
        EXPECT_EQ(s.circleFills[i], "#ff0000");
        EXPECT_NEAR(s.circles[i][2] * scale, 1.5, 1e-6) << "a 3-pixel marker";
        double x = (s.circles[i][0] - s.box[0]) * scale + (c.width - s.box[2] * scale) / 2;
        double y = (s.circles[i][1] - s.box[1]) * scale + (c.height - s.box[3] * scale) / 2;
        EXPECT_TRUE(RedNear(picture, x, y)) << "circle " << i << " at pixel " << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SvgOutput,
    ::testing::Values(
        SvgCase{"Polygons", kPolygons, "", "", {}, 400, 200, 2, 0, 2},
        SvgCase{"Arcs", kArcs, "", "", {}, 400, 200, 0, 3, 0},
        SvgCase{"NorthUp", "", kNorthUp, "", {}, 400, 320, 0, 1, 1},
        // The extent's aspect leaves bands above and below the picture.
        SvgCase{"ExactSize", kPolygons, "", "", {"--width", "300", "--height", "300", "--view-mode", "1"}, 300, 300,
                2, 0, 2},
        SvgCase{"KeepHeight", kPolygons, "", "", {"--height", "50", "--view-mode", "3"}, 100, 50, 2, 0, 2},
        SvgCase{"MarkupInTheName", kPolygons, "", "a&b<c>\"d'.e00", {}, 400, 200, 2, 0, 2}),
    [](const ::testing::TestParamInfo<SvgCase>& info) { return std::string(info.param.name); });

// An extent near the largest doubles on a picture of another aspect: the
// bands beside it and the markers' radius pass every double, and were
// written as inf. Every number stays one; the background then covers the
// viewBox.
TEST(SvgOutputExtremes, WritesOnlyFiniteNumbers) {
    const std::string huge =
        "EXP  0 /HUGE.E00\nARC  3\n"
        "         1         1         1         2         0         0         2\n"
        " 0.00000000000000E+00 0.00000000000000E+00\n"
        " 1.00000000000000E+308 1.00000000000000E+308\n"
        "        -1         0         0         0         0         0         0\n"
        "LAB  3\n"
        "         1         0 1.00000000000000E+307 1.00000000000000E+307\n"
        " 1.00000000000000E+307 1.00000000000000E+307\n"
        " 1.00000000000000E+307 1.00000000000000E+307\n"
        "        -1         0 0.00000000000000E+00 0.00000000000000E+00\n"
        "EOS\n";
    TempFile input(huge);
    TempDir dir;
    RunResult run = RunE00view({"render", input.path(), "-o", dir.File("x.svg"), "--width", "1", "--height", "400",
                                "--view-mode", "1"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    const std::string svg = ReadFile(dir.File("x.svg"));
    EXPECT_EQ(svg.find("inf"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("nan"), std::string::npos) << svg;
    EXPECT_NE(svg.find("viewBox=\"-5e+305 -1.005e+308 1.01e+308 1.01e+308\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<rect x=\"-5e+305\" y=\"-1.005e+308\" width=\"1.01e+308\" height=\"1.01e+308\""),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<circle cx=\"1e+307\" cy=\"-1e+307\" r=\"1.79769313e+308\""), std::string::npos) << svg;
}

TEST(SvgOutputUsage, RefusesABitDepth) {
    RunResult run = RunE00view({"render", FixturePath(kPolygons), "-o", "/tmp/x.svg", "--bpp", "8"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("--bpp sets the depth of a raster image; an SVG has none"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
