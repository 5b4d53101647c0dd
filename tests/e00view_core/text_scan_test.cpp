// e00view's own read of an export's text, against the filter's: the scan
// must start and end sections where the filter does, whatever the lines in
// them hold, so that the INFO tables, projection, labels and arcs it finds
// are those of the coverage the filter drew. Each case is the quirks'
// coverage with one change, read from a file and from memory (as a
// decompressed export is).
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include "coverage/coverage.h"
#include "coverage/text_pass.h"
#include "support/test_support.h"

namespace e00view {
namespace {

using testsupport::FixturePath;
using testsupport::ReadFile;
using testsupport::TempFile;

const filterload::FilterModule& Filter() {
    // Never unloaded: the kernels may still hold its source tags.
    static const filterload::FilterModule module = [] {
        filterload::FilterModule loaded{};
        std::string error;
        filterload::LoadFilterModule(filterload::FilterPathIn(E00_BIN_DIR), &loaded, &error);
        return loaded;
    }();
    return module;
}

// The coverage at path, through the filter, with e00view's scan.
Coverage LoadScanned(const std::string& path) {
    CoverageRequest request;
    request.path = path;
    request.scan = Scan::Required;
    request.showProgress = false;
    return LoadCoverage(Filter(), request);
}

// Each damaged place: what it is, its section, line and the lines lost after it.
std::string Damage(const TextScan& scan) {
    static const char* const kKinds[] = {"malformed", "outside", "joined", "long", "unclosed", "cut"};
    std::ostringstream out;
    for (const MalformedRecord& record : scan.malformed)
        out << "; " << kKinds[static_cast<int>(record.kind)] << (record.section.empty() ? "" : " ") << record.section
            << " at " << record.line << " +" << record.linesLost;
    return out.str();
}

// What a scan found, in one line: each arc's number and point count, each
// label's number and polygon, each table's name and records, the texts.
std::string Summary(const TextScan& scan) {
    std::ostringstream out;
    out << "arcs";
    for (const ArcRecord& arc : scan.arcs) out << ' ' << arc.number << ':' << arc.xy.size() / 2;
    out << "; labels";
    for (const LabelRecord& label : scan.labels) out << ' ' << label.userId << '/' << label.polygon;
    out << "; tables";
    for (const infotables::Table& table : scan.tables) out << ' ' << table.name << ':' << table.recordCount;
    out << "; annotation";
    for (const AnnotationRecord& text : scan.annotation) out << " '" << text.text << "'";
    out << "; projection " << scan.projection.size() << "; faults " << scan.faults.size() << Damage(scan);
    return out.str();
}

const char kPlots[] = "arcs 1:5 2:2 3:3 4:2; labels 1/2 2/3; tables PLOTS.BND:1 PLOTS.NOTE:2; annotation 'GARDEN'; "
                      "projection 4; faults 0";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "not in the text: " << from;
    else text.replace(at, from.size(), to);
    return text;
}

// The section from the line beginning first to the line beginning closing,
// taken out and put first, after the header line, without its closing line.
std::string FirstAndUnclosed(const std::string& text, const std::string& first, const std::string& closing) {
    const size_t begin = text.find(first), end = text.find(closing, begin);
    if (begin == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "no " << first << " to " << closing;
        return text;
    }
    std::string rest = text.substr(0, begin) + text.substr(end + closing.size());
    const size_t afterHeader = rest.find('\n') + 1;
    return rest.insert(afterHeader, text.substr(begin, end - begin));
}

struct ScanCase {
    const char* name;
    std::function<std::string(const std::string&)> change;
    std::string expected;   // the Summary
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanAgainstFilter : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanAgainstFilter, FindsTheSectionsTheFilterReads) {
    const ScanCase& c = GetParam();
    const std::string text = c.change(ReadFile(FixturePath("quirks/plots.e00")));
    TempFile file(text);
    ASSERT_NE(Filter().info, nullptr);
    Coverage coverage = LoadScanned(file.path());
    ASSERT_TRUE(coverage.ok()) << coverage.failure;
    EXPECT_EQ(Summary(coverage.scan), c.expected);
    EXPECT_EQ(coverage.scan.labels.size(), static_cast<size_t>(coverage.figures.points)) << "the filter's points";
    for (const std::string& fault : coverage.scan.faults) ADD_FAILURE() << fault;

    TextScan inMemory;
    LineFacts facts;
    ReadText(text, file.path(), &inMemory, &facts);
    EXPECT_EQ(Summary(inMemory), c.expected) << "from memory";

    // Walked without keeping the arcs (render's scan): the same damage.
    TextScan walked;
    walked.keepArcs = false;
    ReadText(text, file.path(), &walked, &facts);
    EXPECT_TRUE(walked.arcs.empty());
    EXPECT_EQ(Damage(walked), Damage(coverage.scan)) << "walked";
}

const std::string kEmptyTx6Record = "        -1         0         0         0         0         0         0\n";

// Annotation the annotation layer cannot read (a record it does not know)
// is still annotation to its closing line.
std::function<std::string(const std::string&)> UnreadAnnotation(const std::string& text) {
    return [text](const std::string& plots) {
        return Replaced(plots, "IFO  2\n",
                        "TX6  2\nNOTES\n         1         1         2\n" + text + "\n" + kEmptyTx6Record +
                            "JABBERWOCKY\nIFO  2\n");
    };
}

std::function<std::string(const std::string&)> Change(const std::string& from, const std::string& to) {
    return [from, to](const std::string& plots) { return Replaced(plots, from, to); };
}

INSTANTIATE_TEST_SUITE_P(
    Quirks, ScanAgainstFilter,
    ::testing::Values(
        // Lines inside sections that hold text start nothing, however much
        // they look like keyword lines.
        ScanCase{"ALogLineArc", Change("BUILD PLOTS POLY~", "ARC  2"), kPlots},
        ScanCase{"ASpatialIndexLineLab", Change("SIN  2\nEOX", "SIN  2\nLAB  2\nEOX"), kPlots},
        ScanCase{"UnreadAnnotationPrj", UnreadAnnotation("PRJ  2"), kPlots},
        ScanCase{"UnreadAnnotationLab", UnreadAnnotation("LAB  2"), kPlots},
        // Two vertex counts whose sum no count holds: no record, no text.
        ScanCase{"AnnotationVertexCountsPastAnyCount",
                 Change("IFO  2\n", "TX6  2\nNOTES\n         1         121474836472147483647         0         0"
                                    "         1\nLAB  2\n" +
                                        kEmptyTx6Record + "JABBERWOCKY\nIFO  2\n"),
                 kPlots},
        ScanCase{"TxtAnnotationArc",
                 Change("IFO  2\n",
                        "TXT  2\n         1         2         0         1         6\n"
                        " 1.0000000E+01 3.0000000E+01 0.0000000E+00 0.0000000E+00 2.0000000E+01\n"
                        " 2.0000000E+01 0.0000000E+00 0.0000000E+00 0.0000000E+00 0.0000000E+00\n"
                        " 0.0000000E+00 0.0000000E+00 0.0000000E+00 0.0000000E+00 4.0000000E+00\n"
                        " 0.0000000E+00\nARC  2\n        -1         0         0         0         0         0         0\n"
                        "IFO  2\n"),
                 "arcs 1:5 2:2 3:3 4:2; labels 1/2 2/3; tables PLOTS.BND:1 PLOTS.NOTE:2; annotation 'GARDEN' 'ARC  2'; "
                 "projection 4; faults 0"},
        ScanCase{"AClosingLineWithSpacesAndATab", Change("ORCHARD \nEOI\n", "ORCHARD \n  EOI\t\n"), kPlots},
        // Keyword lines are the keyword, spaces and the precision only (a
        // line that is not one, between sections, is one exports never
        // write); a record's lines are its reader's, even a malformed one.
        ScanCase{"ALineBeginningLabThatIsNoKeywordLine", Change("TX7  2\n", "LAB  2 PLOTS\nTX7  2\n"),
                 kPlots + std::string("; outside at 50 +0")},
        ScanCase{"APalRecordTakesAKeywordLineForItsTriples", Change("         4         3         1\n", "LAB  2\n"),
                 kPlots + std::string("; malformed PAL at 36 +0")},
        // Integers by their columns, and a line with more values than its
        // record has room for ends the section there.
        ScanCase{"ATenDigitPolygonNumber",
                 Change("         1         2-1.5000000E+01", "         11234567890-1.5000000E+01"),
                 "arcs 1:5 2:2 3:3 4:2; labels 1/1234567890 2/3; tables PLOTS.BND:1 PLOTS.NOTE:2; annotation "
                 "'GARDEN'; projection 4; faults 0"},
        ScanCase{"ALabelLineWithAValueMore",
                 Change("         2         3-5.0000000E+00 5.0000000E+00\n",
                        "         2         3-5.0000000E+00 5.0000000E+00 0.0000000E+00\n"),
                 "arcs 1:5 2:2 3:3 4:2; labels 1/2; tables PLOTS.BND:1 PLOTS.NOTE:2; annotation 'GARDEN'; "
                 "projection 4; faults 0; malformed LAB at 25 +1"},
        ScanCase{"ALabelBoxLineLongerThanTheFilterReads",
                 Change("-5.0000000E+00 5.0000000E+00-5.0000000E+00 5.0000000E+00\n",
                        "-5.0000000E+00 5.0000000E+00-5.0000000E+00 5.0000000E+00" + std::string(1000, ' ') + "\n"),
                 "arcs 1:5 2:2 3:3 4:2; labels 1/2; tables PLOTS.BND:1 PLOTS.NOTE:2; annotation 'GARDEN'; "
                 "projection 4; faults 0; malformed LAB at 26 +0"},
        ScanCase{"ALabelBoxLineWithAValueMore",
                 Change("-5.0000000E+00 5.0000000E+00-5.0000000E+00 5.0000000E+00\n",
                        "-5.0000000E+00 5.0000000E+00-5.0000000E+00 5.0000000E+00 0.0\n"),
                 "arcs 1:5 2:2 3:3 4:2; labels 1/2; tables PLOTS.BND:1 PLOTS.NOTE:2; annotation 'GARDEN'; "
                 "projection 4; faults 0; malformed LAB at 26 +0"},
        // A malformed record is named by the line that does not read and
        // the record lines the filter passes over after it; in a section a
        // later one of its keyword replaces, it costs the coverage nothing.
        ScanCase{"AnArcHeaderOfSixIntegers",
                 Change("         3         3         2         3         1         3         3\n",
                        "         3         3         2         3         1         3\n"),
                 "arcs 1:5 2:2; labels 1/2 2/3; tables PLOTS.BND:1 PLOTS.NOTE:2; annotation 'GARDEN'; "
                 "projection 4; faults 0; malformed ARC at 9 +4"},
        ScanCase{"AnArcLineWithAValueMore",
                 Change("-1.0000000E+01 0.0000000E+00-1.0000000E+01 1.0000000E+01\n",
                        "-1.0000000E+01 0.0000000E+00-1.0000000E+01 1.0000000E+01 5.0\n"),
                 "arcs 1:5; labels 1/2 2/3; tables PLOTS.BND:1 PLOTS.NOTE:2; annotation 'GARDEN'; "
                 "projection 4; faults 0; malformed ARC at 8 +5"},
        ScanCase{"AnArcPointWithoutItsY", Change("-1.0000000E+01 1.0000000E+01\n", "-1.0000000E+01\n"),
                 "arcs; labels 1/2 2/3; tables PLOTS.BND:1 PLOTS.NOTE:2; annotation 'GARDEN'; "
                 "projection 4; faults 0; malformed ARC at 6 +7"},
        // White space before a value is the conversion's: the vertical tab
        // and the space after it belong to the first value's token.
        ScanCase{"AnArcLineBeginningWithAVerticalTab",
                 Change("-1.0000000E+01 0.0000000E+00-1.0000000E+01 1.0000000E+01\n",
                        "\v -1.0000000E+01 0.0000000E+00-1.0000000E+01 1.0000000E+01\n"),
                 kPlots},
        ScanCase{"ADamagedSectionALaterOneReplaces",
                 Change("LAB  2\n", "LAB  2\n         7         2-1.5000000E+01\n1.0\nLAB  2\n"), kPlots},
        // A text section that never closes: what its reader had read before
        // the first keyword line in it stays, and from that line the file
        // is read again as sections.
        ScanCase{"InfoTablesFirstWithoutEoi",
                 [](const std::string& plots) { return FirstAndUnclosed(plots, "IFO  2\n", "EOI\n"); }, kPlots},
        // Its second text is ARC  2, where the filter reads an ARC section
        // again: the text in which the section was cut is no text.
        ScanCase{"AnnotationFirstWithoutJabberwocky",
                 [](const std::string& plots) {
                     const size_t begin = plots.find("NAMES\n") + 6, end = plots.find("GARDEN\n") + 7;
                     const std::string record = plots.substr(begin, end - begin);
                     const std::string twice = Replaced(plots, record, record + Replaced(record, "GARDEN", "ARC  2"));
                     return FirstAndUnclosed(twice, "TX7  2\n", "JABBERWOCKY\n");
                 },
                 kPlots},
        ScanCase{"ProjectionFirstWithoutEop",
                 [](const std::string& plots) { return FirstAndUnclosed(plots, "PRJ  2\n", "EOP\n"); }, kPlots},
        // What the filter passes over where exports write no such line is
        // damage, found where the filter loses it; damage the read again
        // finds once more is counted once.
        ScanCase{"AKeywordLineRunIntoTheLineBefore", Change("0\nLAB  2\n", "0LAB  2\n"),
                 "arcs 1:5 2:2 3:3 4:2; labels; tables PLOTS.BND:1 PLOTS.NOTE:2; annotation 'GARDEN'; "
                 "projection 4; faults 0; joined CNT at 21 +4"},
        ScanCase{"ALogThatNeverCloses", Change("~\nEOL\n", "~EOL\n"),
                 "arcs 1:5 2:2 3:3 4:2; labels 1/2 2/3; tables; annotation 'GARDEN'; projection 0; faults 0; "
                 "unclosed LOG at 68 +27"},
        ScanCase{"ALongLineAfterATextCutShort",
                 [](const std::string& plots) {
                     return Replaced(FirstAndUnclosed(plots, "LOG  2\n", "EOL\n"), "NAD83\n",
                                     "NAD83 " + std::string(70, '3') + "\n");
                 },
                 kPlots + std::string("; long PRJ at 78 +0")},
        // Nothing is lost: a closing line alone, spaces past the 80th
        // column, a long path in the header.
        ScanCase{"AClosingLineAlone", Change("SIN  2\nEOX\n", "EOX\n"), kPlots},
        ScanCase{"SpacesPastTheEightiethColumn", Change("PLOTS POLY~\n", "PLOTS POLY~" + std::string(90, ' ') + "\n"),
                 kPlots},
        ScanCase{"AHeaderLongerThanEightyCharacters",
                 Change("/DATA/PLOTS.E00", "/DATA/" + std::string(90, 'D') + "/PLOTS.E00"), kPlots}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// A section whose end record is missing, EOS where the next record was
// due: the filter keeps every record, and nothing is damaged.
TEST(ScanAgainstFilter, EosWhereARecordIsDueLosesNothing) {
    TempFile file("EXP  0 /X.E00\nLAB  2\n         1         2 5.0 5.0\n 5.0 5.0 5.0 5.0\nEOS\n");
    Coverage coverage = LoadScanned(file.path());
    ASSERT_TRUE(coverage.ok()) << coverage.failure;
    EXPECT_EQ(coverage.figures.points, 1);
    EXPECT_EQ(coverage.scan.labels.size(), 1u);
    EXPECT_TRUE(coverage.scan.malformed.empty());
}

// A DOS end byte that is the file's last byte ends the file: the line a
// double-precision label's box still wanted never came.
TEST(ScanAgainstFilter, ALastDosEndByteIsNoLine) {
    TempFile file("EXP  0 /X.E00\nLAB  3\n         1         2 5.0 5.0\nEOS\n\x1a");
    Coverage coverage = LoadScanned(file.path());
    ASSERT_TRUE(coverage.ok()) << coverage.failure;
    EXPECT_EQ(coverage.figures.points, 0);
    EXPECT_EQ(coverage.scan.labels.size(), 0u);
}

// A text section cut short in the middle of an INFO table: the table is
// not kept, and the sentence says where the tables end.
TEST(ScanAgainstFilter, ATableCutShortByTheSectionsAfterItIsNoTable) {
    std::string plots = ReadFile(FixturePath("quirks/plots.e00"));
    std::string text = FirstAndUnclosed(plots, "IFO  2\n", "EOI\n");
    text = Replaced(text, "ORCHARD \n", "");
    TextScan scan;
    LineFacts facts;
    ReadText(text, "cut.e00", &scan, &facts);
    EXPECT_EQ(Summary(scan), "arcs 1:5 2:2 3:3 4:2; labels 1/2 2/3; tables PLOTS.BND:1; annotation 'GARDEN'; "
                             "projection 4; faults 1");
    ASSERT_EQ(scan.faults.size(), 1u);
    EXPECT_EQ(scan.faults[0], "cut.e00: the table PLOTS.NOTE, line 12: the INFO tables end before this table does; "
                              "its features are written without these attributes");
}

}  // namespace
}  // namespace e00view

namespace e00view {
namespace {

// A GRD section among the others: the scan reads its cells and every other
// section as before, with its EOG or without (the next keyword line ends it,
// as it ends a section for the filter).
TEST(ScanAgainstFilter, AGridReadsBesideTheOtherSections) {
    const std::string grid = "GRD  2\n"
                             "         3         2 2-0.34028234663853E+39\n"
                             " 0.10000000000000E+01 0.10000000000000E+01\n"
                             " 0.00000000000000E+00 0.00000000000000E+00\n"
                             " 0.30000000000000E+01 0.20000000000000E+01\n"
                             " 0.1000000E+01 0.2000000E+01 0.3000000E+01\n"
                             " 0.4000000E+01-0.3402823E+39 0.6000000E+01\n";
    for (const char* eog : {"EOG\n", ""}) {
        const std::string text = Replaced(ReadFile(FixturePath("quirks/plots.e00")), "IFO  2\n", grid + eog + "IFO  2\n");
        TempFile file(text);
        Coverage coverage = LoadScanned(file.path());
        ASSERT_TRUE(coverage.ok()) << coverage.failure;
        EXPECT_EQ(Summary(coverage.scan), kPlots) << (*eog ? "with EOG" : "without EOG");
        ASSERT_TRUE(coverage.hasGrid());
        const e00grid::Grid& read = *coverage.scan.grid;
        EXPECT_FALSE(read.damaged) << e00grid::DamageSentence(file.path(), read);
        EXPECT_EQ(read.floats, (std::vector<float>{1, 2, 3, 4, float(read.cellNoData), 6}));
        EXPECT_EQ(read.noDataCells, 1);

        TextScan inMemory;
        LineFacts facts;
        ReadText(text, file.path(), &inMemory, &facts);
        EXPECT_EQ(Summary(inMemory), kPlots) << "from memory";
        ASSERT_TRUE(inMemory.grid);
        EXPECT_EQ(inMemory.grid->floats, read.floats);
    }
}

}  // namespace
}  // namespace e00view
