// What convert names the attributes: every item under a name of its own,
// whatever names the export gives them, in the GeoJSON and the GeoPackage
// alike, and its name in UTF-8 through the code page of the values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "support/test_support.h"

using e00viewtest::Describe;
using e00viewtest::RunE00view;
using e00viewtest::RunResult;
using e00viewtest::TempDir;
using testsupport::FixturePath;
using testsupport::ReadFile;
using testsupport::TempFile;

namespace {

// A point coverage of two labels whose PAT has character items of these
// names (bytes, up to 16), the value of item k being k in both records.
std::string PointsWithItems(const std::string& cover, const std::vector<std::string>& items) {
    std::string text = "EXP  0 /X/" + cover + ".E00\nLAB  2\n";
    text += "         1         0 1.0000000E+01 2.0000000E+01\n"
            " 1.0000000E+01 2.0000000E+01 1.0000000E+01 2.0000000E+01\n"
            "         2         0 1.1000000E+01 2.1000000E+01\n"
            " 1.1000000E+01 2.1000000E+01 1.1000000E+01 2.1000000E+01\n"
            "        -1         0 0.0000000E+00 0.0000000E+00\nIFO  2\n";
    const int count = static_cast<int>(items.size());
    char line[128];
    std::snprintf(line, sizeof line, "XX%4d%4d%4d%10d\n", count, count, 4 * count, 2);
    text += (cover + ".PAT" + std::string(32, ' ')).substr(0, 32) + line;
    for (int k = 0; k < count; ++k) {
        std::snprintf(line, sizeof line, "  4-1%5d-1   4-1 20-1  -1  -1-1%20d-\n", 1 + 4 * k, k + 1);
        text += (items[k] + std::string(16, ' ')).substr(0, 16) + line;
    }
    std::string record;
    for (int k = 0; k < count; ++k) record += (std::to_string(k) + "    ").substr(0, 4);
    for (int r = 0; r < 2; ++r)
        for (size_t at = 0; at < record.size(); at += 80) text += record.substr(at, 80) + "\n";
    return text + "EOI\nEOS\n";
}

// The properties of a GeoJSON's first feature, between the braces.
std::string FirstProperties(const std::string& json) {
    const std::string start = "\"properties\":{";
    const size_t at = json.find(start);
    if (at == std::string::npos) return "(no feature)";
    const size_t from = at + start.size();
    return json.substr(from, json.find("},\"geometry\"", from) - from);
}

const char* const kReadBack = R"(
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
# Python's sqlite3 reads text as UTF-8 and stops at anything else.
rows = db.execute('SELECT * FROM "%s" ORDER BY fid LIMIT 1' % sys.argv[2])
names = [d[0] for d in rows.description]
print(",".join(json.dumps(n, ensure_ascii=False) + ":" + json.dumps(v, ensure_ascii=False)
               for n, v in zip(names, rows.fetchone()) if n not in ("fid", "geom")))
print(" ".join(r[0] for r in db.execute("SELECT identifier FROM gpkg_contents ORDER BY table_name")))
print(db.execute("PRAGMA integrity_check").fetchone()[0])
)";

// The first row of a GeoPackage's table as GeoJSON properties, the
// identifiers of its contents, and its integrity check, one a line, as
// Python's sqlite3 reads them; false with Python's words in *read when it cannot.
bool ReadGeoPackage(const std::string& path, const std::string& table, std::string* read) {
    TempFile script(kReadBack, ".py");
    const std::string command = "/usr/bin/python3 '" + script.path() + "' '" + path + "' '" + table + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char buffer[4096];
    size_t n;
    read->clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) read->append(buffer, n);
    return pclose(pipe) == 0;
}

bool CanReadGeoPackages() {
#ifdef E00VIEW_WRITES_GPKG
    return access("/usr/bin/python3", X_OK) == 0;
#else
    return false;
#endif
}

struct NamesCase {
    const char* name;
    std::string cover;
    std::vector<std::string> items;
    std::vector<std::string> options;
    std::string properties;   // the first label's
    std::string note;         // after "e00view: FILE: "; empty for none
};
void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

class AttributeNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(AttributeNames, KeepEveryItemUnderANameOfItsOwn) {
    const NamesCase& c = GetParam();
    TempFile input(PointsWithItems(c.cover, c.items));
    std::vector<std::string> args = {"convert", input.path(), "--layer", "labels", "-o", "-"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult run = RunE00view(args);
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    const std::string noPrj = "e00view: " + input.path() +
                              " has no PRJ section; the shapes keep their own coordinates, not longitude and latitude\n";
    EXPECT_EQ(run.err, (c.note.empty() ? "" : "e00view: " + input.path() + ": " + c.note + "\n") + noPrj);
    EXPECT_EQ(FirstProperties(run.out), c.properties);

    if (!CanReadGeoPackages()) GTEST_SKIP() << "no GeoPackage writer or no /usr/bin/python3 to read one back";
    TempDir dir;
    args = {"convert", input.path(), "-o", dir.File("x.gpkg")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    run = RunE00view(args);
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err.find("e00view: " + input.path() + ": " + c.note), c.note.empty() ? std::string::npos : 0)
        << run.err;
    std::string read;
    ASSERT_TRUE(ReadGeoPackage(dir.File("x.gpkg"), "labels", &read)) << read;
    EXPECT_EQ(read, c.properties + "\nlabels\nok\n");
}

INSTANTIATE_TEST_SUITE_P(
    Items, AttributeNames,
    ::testing::Values(
        NamesCase{"Distinct", "PTS", {"NAME", "geometry", "SAME_1"}, {},
                  "\"LABEL-ID\":1,\"POLYGON#\":0,\"NAME\":\"0\",\"geometry\":\"1\",\"SAME_1\":\"2\"", ""},
        // A number no later item has: SAME2 keeps its own.
        NamesCase{"RepeatedCaseAside", "PTS", {"SAME", "same", "SAME", "SAME2", "x", "X"}, {},
                  "\"LABEL-ID\":1,\"POLYGON#\":0,\"SAME\":\"0\",\"same3\":\"1\",\"SAME4\":\"2\",\"SAME2\":\"3\","
                  "\"x\":\"4\",\"X2\":\"5\"",
                  "3 items of the table PTS.PAT have the name of another column, case aside, and are written under "
                  "names of their own: same as same3, SAME as SAME4, X as X2"},
        NamesCase{"OurColumns", "PTS", {"fid", "fid_", "FID", "Geom", "LABEL-ID", "polygon#"}, {},
                  "\"LABEL-ID\":1,\"POLYGON#\":0,\"fid2\":\"0\",\"fid_\":\"1\",\"FID3\":\"2\",\"Geom2\":\"3\","
                  "\"LABEL-ID2\":\"4\",\"polygon#2\":\"5\"",
                  "5 items of the table PTS.PAT have the name of another column, case aside, and are written under "
                  "names of their own: fid as fid2, FID as FID3, Geom as Geom2, LABEL-ID as LABEL-ID2, "
                  "polygon# as polygon#2"},
        // É and È in windows-1252, and É in UTF-8, which the first becomes.
        NamesCase{"CodePage", "CAF\xC9", {"CAF\xC9", "CAF\xC8", "CAF\xC3\x89"}, {},
                  "\"LABEL-ID\":1,\"POLYGON#\":0,\"CAF\xC3\x89\":\"0\",\"CAF\xC3\x88\":\"1\",\"CAF\xC3\x89" "2\":\"2\"",
                  "1 item of the table CAF\xC3\x89.PAT has the name of another column, case aside, and is written "
                  "under a name of its own: CAF\xC3\x89 as CAF\xC3\x89" "2"},
        // The same bytes in cp850: box drawing, and the UTF-8 É its own.
        NamesCase{"OtherCodePage", "CAF\xC9", {"CAF\xC9", "CAF\xC8", "CAF\xC3\x89"}, {"--encoding", "cp850"},
                  "\"LABEL-ID\":1,\"POLYGON#\":0,\"CAF\xE2\x95\x94\":\"0\",\"CAF\xE2\x95\x9A\":\"1\","
                  "\"CAF\xC3\x89\":\"2\"",
                  ""}),
    [](const ::testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.name); });

// A thousand items of one name keep a thousand values, told in one
// sentence that does not list them all.
TEST(AttributeNames, KeepsAThousandItemsOfOneName) {
    TempFile input(PointsWithItems("PTS", std::vector<std::string>(1000, "SAME")));
    RunResult run = RunE00view({"convert", input.path(), "--layer", "labels", "--keep-coordinates", "-o", "-"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.err, "e00view: " + input.path() +
                           ": 999 items of the table PTS.PAT have the name of another column, case aside, and are "
                           "written under names of their own: SAME as SAME2, SAME as SAME3, SAME as SAME4, SAME as "
                           "SAME5, SAME as SAME6 and 994 more, the last SAME as SAME1000\n");
    std::string wanted = "\"LABEL-ID\":1,\"POLYGON#\":0,\"SAME\":\"0\"";
    for (int k = 1; k < 1000; ++k) wanted += ",\"SAME" + std::to_string(k + 1) + "\":\"" + std::to_string(k) + "\"";
    EXPECT_EQ(FirstProperties(run.out), wanted);
}

// Without an AAT the arcs' numbers are named after the cover, whose name
// is text like any other; a cover named FNODE would give FNODE# twice, and
// a NUL, which no SQL name holds, is U+FFFD.
TEST(AttributeNames, NameTheArcsNumbersAfterTheCoverInItsCodePage) {
    const std::string arcs = ReadFile(FixturePath("e00view_arcs.e00"));
    const std::string body = arcs.substr(arcs.find('\n'));
    struct {
        std::string cover, properties, note;
    } cases[] = {
        {"R\xC9SEAU", "\"FNODE#\":1,\"TNODE#\":2,\"LPOLY#\":0,\"RPOLY#\":0,\"LENGTH\":223.60679774997897,"
                      "\"R\xC3\x89SEAU#\":1,\"R\xC3\x89SEAU-ID\":1", ""},
        {"FNODE", "\"FNODE#\":1,\"TNODE#\":2,\"LPOLY#\":0,\"RPOLY#\":0,\"LENGTH\":223.60679774997897,"
                  "\"FNODE#2\":1,\"FNODE-ID\":1",
         "1 column of the arcs has the name of another column, case aside, and is written under a name of its own: "
         "FNODE# as FNODE#2\n"},
        {std::string("N\0L", 3), "\"FNODE#\":1,\"TNODE#\":2,\"LPOLY#\":0,\"RPOLY#\":0,\"LENGTH\":223.60679774997897,"
                                 "\"N\xEF\xBF\xBDL#\":1,\"N\xEF\xBF\xBDL-ID\":1", ""},
    };
    for (const auto& c : cases) {
        TempFile input("EXP  0 /X/" + c.cover + ".E00" + body);
        RunResult run = RunE00view({"convert", input.path(), "--layer", "arcs", "--keep-coordinates", "-o", "-"});
        ASSERT_EQ(run.exitStatus, 0) << Describe(run);
        EXPECT_EQ(run.err, c.note.empty() ? "" : "e00view: " + input.path() + ": " + c.note);
        EXPECT_EQ(FirstProperties(run.out), c.properties);
        if (!CanReadGeoPackages()) continue;
        TempDir dir;
        run = RunE00view({"convert", input.path(), "-o", dir.File("x.gpkg")});
        ASSERT_EQ(run.exitStatus, 0) << Describe(run);
        std::string read;
        ASSERT_TRUE(ReadGeoPackage(dir.File("x.gpkg"), "arcs", &read)) << read;
        EXPECT_EQ(read, c.properties + "\narcs\nok\n");
    }
}

// Two tables of one name are two tables of the GeoPackage, each its own
// entry in its contents.
TEST(AttributeNames, WriteTablesOfOneNameUnderIdentifiersOfTheirOwn) {
    if (!CanReadGeoPackages()) GTEST_SKIP() << "no GeoPackage writer or no /usr/bin/python3 to read one back";
    std::string text = ReadFile(FixturePath("layers_nodes.e00"));
    const size_t from = text.find("ARCS.ROADS"), to = text.find("EOI");
    text.insert(to, text.substr(from, to - from));
    TempFile input(text);
    TempDir dir;
    RunResult run = RunE00view({"convert", input.path(), "-o", dir.File("x.gpkg")});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.out, input.path() + " -> " + dir.File("x.gpkg") + " (GeoPackage, 3 arcs, 6 nodes, 2 tables)\n");
    std::string read;
    ASSERT_TRUE(ReadGeoPackage(dir.File("x.gpkg"), "arcs_roads_", &read)) << read;
    EXPECT_EQ(read, "\"CODE\":1,\"NAME\":\"main st\"\narcs ARCS.ROADS ARCS.ROADS2 nodes\nok\n");
}

}  // namespace
