// e00view on exports with the quirks real files carry, each against the same
// coverage without the quirk: the same report from info --json (the
// filter's figures, the INFO tables, the projection) and the same layers
// from convert, as GeoJSON and as a GeoPackage.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "support/test_support.h"

using e00viewtest::Describe;
using e00viewtest::FileExists;
using e00viewtest::RunE00view;
using e00viewtest::RunResult;
using e00viewtest::TempDir;
using testsupport::FixturePath;
using testsupport::ReadFile;

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A GeoPackage stamps each layer with the time it was written
// (2026-01-02T03:04:05.678Z); the rest of the file is the same for the
// same layers.
std::string WithoutTimes(std::string bytes) {
    const char form[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    const size_t n = sizeof form - 1;
    for (size_t at = 0; at + n <= bytes.size(); ++at) {
        size_t k = 0;
        while (k < n && (form[k] == 'd' ? IsDigit(bytes[at + k]) : bytes[at + k] == form[k])) ++k;
        if (k == n) bytes.replace(at, n, n, 'T');
    }
    return bytes;
}

// What e00view makes of an export, each part named; with partial, convert
// writes a damaged coverage, and its warnings are a part of their own.
// Without info, the report of info --json is left out, and a render's
// picture joins the parts.
std::vector<std::pair<std::string, std::string>> Outputs(const std::string& text, bool partial = false,
                                                         bool info = true) {
    TempDir dir;
    const std::string input = dir.File("plots.e00");
    std::ofstream(input, std::ios::binary) << text;
    std::vector<std::pair<std::string, std::string>> outputs;
    std::string warnings;
    const auto add = [&](const std::string& what, const RunResult& run) {
        EXPECT_EQ(run.exitStatus, 0) << what << ": " << Describe(run);
        std::istringstream lines(ReplacedAll(run.out + run.err, dir.path(), "DIR"));
        std::string said;
        for (std::string line; std::getline(lines, line);)
            (line.compare(0, 18, "e00view: warning: ") == 0 ? warnings : said) += line + "\n";
        outputs.emplace_back(what, said);
    };
    const std::vector<std::string> taking = partial ? std::vector<std::string>{"--partial"} : std::vector<std::string>{};
    const auto convert = [&](std::vector<std::string> args) {
        args.insert(args.end(), taking.begin(), taking.end());
        return RunE00view(args);
    };
    if (info) {
        add("info", RunE00view({"info", input, "--json"}));
    } else {
        add("render", convert({"render", input, "-o", dir.File("plots.png")}));
        outputs.emplace_back("picture", FileExists(dir.File("plots.png")) ? ReadFile(dir.File("plots.png")) : "none");
    }
    add("convert", convert({"convert", input, "--all-layers", "-o", dir.File("layers/")}));
    for (const char* layer : {"polygons", "arcs", "labels", "annotation"}) {
        const std::string file = dir.File("layers/plots.") + layer + ".geojson";
        outputs.emplace_back(layer, FileExists(file) ? ReadFile(file) : "none");
    }
#ifdef E00VIEW_WRITES_GPKG
    add("convert to GeoPackage", convert({"convert", input, "-o", dir.File("plots.gpkg")}));
    outputs.emplace_back("GeoPackage", WithoutTimes(ReadFile(dir.File("plots.gpkg"))));
#endif
    outputs.emplace_back("warnings", warnings);
    return outputs;
}

struct SameCoverage {
    const char* name;
    std::string text;        // the export with its quirk
    std::string reference;   // the same coverage without it
    // What the quirk itself changes in every output: from, to.
    std::vector<std::pair<std::string, std::string>> changes;
    // A malformed record: convert writes it with --partial, and warns once a file.
    std::string warning = "";
};
void PrintTo(const SameCoverage& c, std::ostream* os) { *os << c.name; }

class Quirks : public ::testing::TestWithParam<SameCoverage> {};

TEST_P(Quirks, GiveTheSameReportAndLayers) {
    const SameCoverage& c = GetParam();
    const auto got = Outputs(c.text, !c.warning.empty());
    auto want = Outputs(c.reference);
    // Each convert warns once.
    for (const auto& part : want)
        if (!c.warning.empty() && part.first.compare(0, 7, "convert") == 0)
            want.back().second += "e00view: warning: " + c.warning + "\n";
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        std::string expected = want[i].second;
        for (const auto& change : c.changes) expected = ReplacedAll(expected, change.first, change.second);
        if (got[i].first == "GeoPackage")
            EXPECT_TRUE(got[i].second == expected) << "the GeoPackages differ";
        else
            EXPECT_EQ(got[i].second, expected) << got[i].first;
    }
}

const std::string kPlots = ReadFile(FixturePath("quirks/plots.e00"));
const std::string kNested = ReadFile(FixturePath("convert_nested.e00"));
// The first 80 bytes of the joined lines.
const std::string kJoinedLine =
    "-1.0000000E+01 1.0000000E+01 0.0000000E+00 1.0000000E+01 0.0000000E+00 0.0000000";

std::string Quirk(const std::string& name) { return ReadFile(FixturePath("quirks/plots-" + name + ".e00")); }

// Annotation the annotation layer cannot read (a record it does not know)
// is annotation all the same, to its closing line.
std::string UnreadAnnotation(const std::string& text) {
    return Replaced(kNested, "IFO  2\n",
                    "TX6  2\nNOTES\n         1         1         2\n" + text +
                        "\n        -1         0         0         0         0         0         0\nJABBERWOCKY\nIFO  2\n");
}

INSTANTIATE_TEST_SUITE_P(
    Exports, Quirks,
    ::testing::Values(
        SameCoverage{"EndPadding", Quirk("end-padding"), kPlots, {}},
        SameCoverage{"TabsAfterThePrecision", Quirk("tabs"), kPlots, {}},
        // The log comes first and never closes: from its first keyword line
        // the file is read again as sections.
        SameCoverage{"TextCutShort", Quirk("text-cut"), kPlots, {}},
        // Ten-digit and run-together numbers, read as the same values
        // written apart.
        SameCoverage{"WideFields", Quirk("wide-fields"),
                     Replaced(Replaced(kPlots, "         2         2         1         2         2         3         2",
                                       "2 1234567890 1 2 2 3 2"),
                              "         2         1         2         3         2         1",
                              "2 -123456789 2 3 1234567890 1"),
                     {}},
        // The line with six numbers ends the ARC section: the coverage
        // without arcs 3 and 4, refused unless --partial takes it.
        SameCoverage{"JoinedLines", Quirk("joined-lines"),
                     Replaced(kPlots,
                              "         3         3         2         3         1         3         3\n"
                              "-1.0000000E+01 1.0000000E+01 0.0000000E+00 1.0000000E+01\n"
                              " 0.0000000E+00 0.0000000E+00\n"
                              "         4         4         3         1         1         3         2\n"
                              " 0.0000000E+00 0.0000000E+00-1.0000000E+01 0.0000000E+00\n",
                              ""),
                     {{",\"compressed\"",
                       ",\"malformed\":{\"records\":1,\"lines_lost\":3,\"first_line\":10,\"section\":\"ARC\","
                       "\"text\":\"" + kJoinedLine + "\"},\"compressed\""}},
                     "DIR/plots.e00, line 10: a malformed ARC record (\"" + kJoinedLine +
                         "\"), which the filter leaves out with the 2 lines after it to the next section; the rest "
                         "is written"},
        // Annotation, a log line and INFO items that read like keyword
        // lines: the same coverage, those texts as they are.
        SameCoverage{"TextLikeKeywordLines", Quirk("text-keywords"), kPlots,
                     {{"GARDEN", "LAB  2"}, {"ORCHARD", "ARC   2"}}},
        // Lines of sections that hold text which once started sections:
        // every INFO table was lost, or the labels' attributes.
        SameCoverage{"UnreadAnnotationPrj", UnreadAnnotation("PRJ  2"), kNested, {}},
        SameCoverage{"UnreadAnnotationLab", UnreadAnnotation("LAB  2"), kNested, {}},
        SameCoverage{"LogLineLab",
                     Replaced(kNested, "PAL  2\n", "LOG  2\n1996 3 14 1020 44     0     0     0\nLAB  2\nEOL\nPAL  2\n"),
                     kNested, {{"line 89:", "line 93:"}}}),
    [](const ::testing::TestParamInfo<SameCoverage>& info) { return std::string(info.param.name); });

// The first lines of text, with their line ends, and the first bytes of the line after them.
std::string Start(const std::string& text, int lines, size_t bytes = 0) {
    size_t at = 0;
    for (int i = 0; i < lines; ++i) at = text.find('\n', at) + 1;
    return text.substr(0, at + bytes);
}

const std::string kDouble = ReadFile(FixturePath("compressed/double.e00"));
const std::string kEndRecord = "        -1         0         0         0         0         0         0\n";

// An export cut short, as archives hold them. Refused as before without
// --partial, by info too; with it, render and convert write what the
// records before the cut make, the same as an export of just those records
// ended in order, and warn once a file, naming the line the file ends on.
struct CutCase {
    const char* name;
    std::string text;    // plots.e00 cut short
    std::string whole;   // its whole records, their section closed, and EOS
    std::string warning;
    std::string refusal = "the file ends without the EOS line";
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutShort : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutShort, IsRefusedUnlessPartialWritesItsWholeRecords) {
    const CutCase& c = GetParam();
    TempDir dir;
    const std::string input = dir.File("plots.e00");
    std::ofstream(input, std::ios::binary) << c.text;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", input}, {"convert", input, "-o", dir.File("x.geojson")},
          {"render", input, "-o", dir.File("x.png")}}) {
        RunResult refused = RunE00view(args);
        EXPECT_EQ(refused.exitStatus, 1) << args[0] << ": " << Describe(refused);
        EXPECT_EQ(refused.err, "e00view: " + input + ": " + c.refusal + "\n") << args[0];
        EXPECT_EQ(refused.out, "") << args[0];
    }
    EXPECT_FALSE(FileExists(dir.File("x.geojson")));
    EXPECT_FALSE(FileExists(dir.File("x.png")));

    const auto got = Outputs(c.text, true, false);
    auto want = Outputs(c.whole, false, false);
    for (const auto& part : want)
        if (part.first == "render" || part.first.compare(0, 7, "convert") == 0)
            want.back().second += "e00view: warning: DIR/plots.e00, line " + c.warning + "; the rest is written\n";
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].first == "GeoPackage" || got[i].first == "picture")
            EXPECT_TRUE(got[i].second == want[i].second) << "the " << got[i].first << "s differ";
        else
            EXPECT_EQ(got[i].second, want[i].second) << got[i].first;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Exports, CutShort,
    ::testing::Values(
        // Inside arc 3's points: arcs 1 and 2, nothing after them.
        CutCase{"InAnArcRecord", Start(kPlots, 9, 20), Start(kPlots, 8) + kEndRecord + "EOS\n",
                "10: the file ends without the EOS line, part way through an ARC record (from line 9), which is "
                "left out"},
        // At a line end, the last line whole: arc 3 is in.
        CutCase{"AtALineEnd", Start(kPlots, 11), Start(kPlots, 11) + kEndRecord + "EOS\n",
                "11: the file ends without the EOS line"},
        // Inside the third PAL record: the universe and polygon 2, with
        // every arc and label.
        CutCase{"InThePalSection", Start(kPlots, 34, 15), Start(kPlots, 33) + kEndRecord + "EOS\n",
                "35: the file ends without the EOS line, part way through a PAL record (from line 34), which is "
                "left out"},
        // Inside label 2: label 1 and every arc; in double precision, arcs only.
        CutCase{"InALabRecord", Start(kPlots, 24, 30),
                Start(kPlots, 24) + "        -1         0 0.0000000E+00 0.0000000E+00\nEOS\n",
                "25: the file ends without the EOS line, part way through a LAB record, which is left out"},
        CutCase{"InADoubleLabRecord", Start(kDouble, 10, 30),
                Start(kDouble, 8) + "        -1         0 0.00000000000000E+00 0.00000000000000E+00\nEOS\n",
                "11: the file ends without the EOS line, part way through a LAB record (from line 9), which is "
                "left out"},
        // Inside the second INFO table: the first is whole.
        CutCase{"InAnInfoTable", Start(kPlots, 93, 3), Start(kPlots, 90) + "EOI\nEOS\n",
                "94: the file ends without the EOS line, part way through an INFO table (from line 91), which is "
                "left out"},
        // Inside the projection, which is no projection before its end:
        // the coverage without one.
        CutCase{"InThePrjSection", Start(kPlots, 78, 2), Start(kPlots, 73) + "EOS\n",
                "79: the file ends without the EOS line, part way through the PRJ section (from line 74), which is "
                "left out"},
        // A compressed export whose plain text ends after arc 3's header
        // (one cut inside a line does not decompress).
        CutCase{"CompressedInAnArcRecord", e00viewtest::Pack(Start(kPlots, 9)),
                Start(kPlots, 8) + kEndRecord + "EOS\n",
                "9 of the plain text: the file ends without the EOS line, part way through an ARC record, which "
                "is left out",
                "after decompression, the file ends without the EOS line"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// A corpus export cut at 100000 bytes, in the header of arc 561.
TEST(CutShort, ACorpusExportCutInItsArcsGivesTheWholeOnes) {
    REQUIRE_CORPUS(counties, "counties.e00");
    TempDir dir;
    const std::string input = dir.File("counties.e00");
    std::ofstream(input, std::ios::binary) << ReadFile(counties).substr(0, 100000);
    RunResult run = RunE00view({"convert", input, "--layer", "arcs", "--partial", "-o", dir.File("arcs.geojson")});
    EXPECT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err.find("e00view: warning: " + input +
                           ", line 1686: the file ends without the EOS line, part way through an ARC record, which "
                           "is left out; the rest is written\n"),
              0u)
        << run.err;
    EXPECT_EQ(run.out, input + " -> " + dir.File("arcs.geojson") + " (GeoJSON, 560 arcs)\n");
}

}  // namespace
