// INFO tables that are read by their counts, end to end: convert keeps the
// attributes of a PAT whose record reads as a table header, and of one with
// redefined items, which are no columns of their own.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "harness.h"
#include "support/test_support.h"

using e00viewtest::Describe;
using e00viewtest::RunE00view;
using e00viewtest::RunResult;
using testsupport::FixturePath;

namespace {

struct TableCase {
    const char* name;
    const char* fixture;
    std::string table;       // as info --json lists it
    size_t feature;          // 0-based, in the polygons layer
    std::string properties;  // that feature's
};
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class ConvertReadsTablesByCounts : public ::testing::TestWithParam<TableCase> {};

TEST_P(ConvertReadsTablesByCounts, KeepsEveryPolygonsAttributes) {
    const TableCase& c = GetParam();
    const std::string path = FixturePath(c.fixture);
    RunResult info = RunE00view({"info", path, "--json"});
    ASSERT_EQ(info.exitStatus, 0) << Describe(info);
    EXPECT_NE(info.out.find("\"tables\":[" + c.table + "]"), std::string::npos) << info.out;

    RunResult run = RunE00view({"convert", path, "-o", "-"});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    // The one sentence is the missing PRJ section's: no table is left out.
    EXPECT_EQ(run.err, "e00view: " + path +
                           " has no PRJ section; the shapes keep their own coordinates, not longitude and latitude\n");
    std::string wanted;
    size_t features = 0, at = 0;
    while ((at = run.out.find("\n{\"type\":\"Feature\"", at)) != std::string::npos) {
        std::string feature = run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
        EXPECT_EQ(feature.find("\"properties\":{}"), std::string::npos) << "a feature without attributes: " << feature;
        if (features++ == c.feature) wanted = feature;
        ++at;
    }
    const std::string start = "{\"type\":\"Feature\",\"properties\":{" + c.properties + "}";
    EXPECT_EQ(wanted.compare(0, start.size(), start), 0) << wanted;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ConvertReadsTablesByCounts,
    ::testing::Values(
        // Record 10 reads as a header of one item, record length 4.
        TableCase{"RecordLikeAHeader", "info_counts_poly.e00", "{\"name\":\"MUNI.PAT\",\"items\":4,\"records\":11}", 8,
                  "\"AREA\":10000.0,\"PERIMETER\":400.0,\"MUNI#\":10,\"MUNI-ID\":46095"},
        // Seven items in nine definitions; FULLCODE and FULLSTCO redefine STATE and COUNTY.
        TableCase{"RedefinedItems", "info_redefined.e00", "{\"name\":\"CNTY.PAT\",\"items\":7,\"records\":3}", 1,
                  "\"AREA\":10000.0,\"PERIMETER\":400.0,\"CNTY#\":3,\"CNTY-ID\":2,\"NAME\":\"Alexander\","
                  "\"STATE\":\"37\",\"COUNTY\":\"003\""}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

}  // namespace
