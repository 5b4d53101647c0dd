// Every spheroid and datum keyword the exports write, aliases among them:
// the row it finds (by the row's EPSG entry) and the CRS PROJ makes of it,
// which is GDAL's reading of the same section (gdalsrsinfo -o proj4, or -e)
// wherever GDAL knows the keyword. GDAL reads a keyword it does not know as
// WGS 84; those rows are marked so and hold the ellipsoid the keyword names.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "coordinate_system.h"
#include "prj_section.h"

namespace {

struct KeywordCase {
    const char* name;
    std::vector<std::string> lines;   // between "Projection GEOGRAPHIC", "Units DD" and "Parameters"
    const char* spheroid;             // the EPSG ellipsoid of the spheroid the section is on
    const char* datum;                // the EPSG geographic CRS of its datum; "" for none
    std::string crs;                  // "EPSG:n", or PROJ's definition
};
void PrintTo(const KeywordCase& c, std::ostream* os) { *os << c.name; }

class KeywordTable : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(KeywordTable, FindsTheRowAndTheCrsGdalReads) {
    const KeywordCase& c = GetParam();
    std::vector<std::string> lines = {"Projection GEOGRAPHIC", "Units DD"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    lines.push_back("Parameters");
    projection::PrjSection section;
    std::string problem;
    ASSERT_TRUE(projection::ReadPrjSection(lines, {}, "case.e00", &section, &problem)) << problem;
    ASSERT_NE(section.spheroid, nullptr);
    EXPECT_STREQ(section.spheroid->epsg, c.spheroid);
    EXPECT_STREQ(section.datum ? section.datum->epsg : "", c.datum);
    if (!projection::CanReproject()) GTEST_SKIP() << "this build has no PROJ: the section is read, not made a CRS";
    projection::CoordinateSystem crs;
    ASSERT_TRUE(projection::MakeCoordinateSystem(section, "case.e00", &crs, &problem)) << problem;
    if (c.crs.compare(0, 5, "EPSG:") == 0) {
        EXPECT_EQ(crs.epsg(), c.crs) << crs.definition();
    } else {
        EXPECT_EQ(crs.epsg(), "") << crs.name();
        EXPECT_EQ(crs.definition(), c.crs);
    }
}

// The keyword in lower case, and one that is no row's.
TEST(KeywordTable, TakesAnyCaseAndListsTheKnownOnesForAnother) {
    projection::PrjSection section;
    std::string problem;
    ASSERT_TRUE(projection::ReadPrjSection({"Projection GEOGRAPHIC", "Spheroid grs80", "Parameters"}, {}, "case.e00",
                                           &section, &problem))
        << problem;
    EXPECT_STREQ(section.spheroid->keyword, "GRS1980");
    EXPECT_FALSE(projection::ReadPrjSection({"Projection GEOGRAPHIC", "Datum TOKYO", "Parameters"}, {10, 11, 12},
                                            "case.e00", &section, &problem));
    EXPECT_EQ(problem, "case.e00, line 11: the datum 'TOKYO' is not one e00view knows (NAD27, NAD83, WGS84, WGS72, "
                       "ED50, GDA94)");
    // An alias of the datum's own spheroid agrees with it; another does not.
    EXPECT_TRUE(projection::ReadPrjSection({"Projection GEOGRAPHIC", "Datum EUR", "Spheroid INTERNATIONAL", "Parameters"},
                                           {}, "case.e00", &section, &problem))
        << problem;
    EXPECT_FALSE(projection::ReadPrjSection({"Projection GEOGRAPHIC", "Datum NAD83", "Spheroid CLARKE1866", "Parameters"},
                                            {}, "case.e00", &section, &problem));
    EXPECT_EQ(problem, "case.e00, line 3: the spheroid CLARKE1866 is not the one of datum NAD83");
}

std::string OnEllipsoid(const std::string& ellps) { return "+proj=longlat " + ellps + " +no_defs +type=crs"; }

INSTANTIATE_TEST_SUITE_P(
    Keywords, KeywordTable,
    ::testing::Values(
        KeywordCase{"Clarke1866", {"Spheroid CLARKE1866"}, "7008", "", OnEllipsoid("+ellps=clrk66")},
        KeywordCase{"Clarke1880", {"Spheroid CLARKE1880"}, "7012", "", OnEllipsoid("+a=6378249.145 +rf=293.465")}, // GDAL: WGS 84
        KeywordCase{"Grs1980", {"Spheroid GRS1980"}, "7019", "", OnEllipsoid("+ellps=GRS80")}, // GDAL: WGS 84
        KeywordCase{"Grs80", {"Spheroid GRS80"}, "7019", "", OnEllipsoid("+ellps=GRS80")},
        KeywordCase{"Wgs84Spheroid", {"Spheroid WGS84"}, "7030", "", OnEllipsoid("+ellps=WGS84")},
        KeywordCase{"Wgs72Spheroid", {"Spheroid WGS72"}, "7043", "", OnEllipsoid("+ellps=WGS72")}, // GDAL: WGS 84
        KeywordCase{"Grs1967", {"Spheroid GRS1967"}, "7036", "", OnEllipsoid("+ellps=GRS67")}, // GDAL: WGS 84
        KeywordCase{"Bessel", {"Spheroid BESSEL"}, "7004", "", OnEllipsoid("+ellps=bessel")},
        KeywordCase{"International1909", {"Spheroid INTERNATIONAL1909"}, "7022", "", OnEllipsoid("+ellps=intl")},
        KeywordCase{"International", {"Spheroid INTERNATIONAL"}, "7022", "", OnEllipsoid("+ellps=intl")}, // GDAL: WGS 84
        KeywordCase{"Airy", {"Spheroid AIRY"}, "7001", "", OnEllipsoid("+ellps=airy")},
        KeywordCase{"Australian", {"Spheroid AUSTRALIAN"}, "7003", "", OnEllipsoid("+ellps=aust_SA")}, // GDAL: WGS 84
        KeywordCase{"Krasovsky", {"Spheroid KRASOVSKY"}, "7024", "", OnEllipsoid("+ellps=krass")},
        KeywordCase{"Krassovsky", {"Spheroid KRASSOVSKY"}, "7024", "", OnEllipsoid("+ellps=krass")},
        KeywordCase{"Everest", {"Spheroid EVEREST"}, "7015", "", OnEllipsoid("+ellps=evrst30")}, // GDAL: WGS 84
        KeywordCase{"Helmert1906", {"Spheroid HELMERT1906"}, "7020", "", OnEllipsoid("+ellps=helmert")}, // GDAL: WGS 84
        KeywordCase{"Sphere", {"Spheroid SPHERE"}, "7047", "", OnEllipsoid("+ellps=sphere")}, // GDAL: WGS 84
        // A datum without a spheroid is on its own.
        KeywordCase{"Nad27", {"Datum NAD27"}, "7008", "4267", "EPSG:4267"},
        KeywordCase{"Nad83", {"Datum NAD83"}, "7019", "4269", "EPSG:4269"},
        KeywordCase{"Wgs84", {"Datum WGS84"}, "7030", "4326", "EPSG:4326"},
        KeywordCase{"Wgs72", {"Datum WGS72"}, "7043", "4322", "EPSG:4322"},
        KeywordCase{"Ed50", {"Datum ED50"}, "7022", "4230", "EPSG:4230"},
        KeywordCase{"Eur", {"Datum EUR"}, "7022", "4230", "EPSG:4230"},
        KeywordCase{"Gda94", {"Datum GDA94"}, "7019", "4283", "EPSG:4283"},
        // As USGS exports write NAD83: the spheroid by its alias.
        KeywordCase{"Nad83Grs80", {"Datum NAD83", "Spheroid GRS80"}, "7019", "4269", "EPSG:4269"}),
    [](const ::testing::TestParamInfo<KeywordCase>& info) { return std::string(info.param.name); });

}  // namespace
