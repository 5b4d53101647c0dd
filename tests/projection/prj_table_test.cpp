// PRJ sections as exports write them, one per projection, datum, spheroid
// and unit e00view reads: the CRS PROJ makes of each (its EPSG code, or
// PROJ's definition where EPSG has none) and one point taken to longitude
// and latitude on WGS 84. The points were taken back from GDAL
// (gdaltransform, from the CRS gdalsrsinfo reads in the same section, or
// from the PROJ string written here where GDAL reads it otherwise).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "coordinate_system.h"
#include "prj_section.h"

namespace {

struct PrjCase {
    const char* name;
    std::vector<std::string> lines;
    std::string crs;  // "EPSG:n", or PROJ's definition
    double x, y;      // in the CRS
    double lon, lat;  // WGS 84
};
void PrintTo(const PrjCase& c, std::ostream* os) { *os << c.name; }

class PrjTable : public ::testing::TestWithParam<PrjCase> {};

TEST_P(PrjTable, NamesTheCrsAndTakesAPointToLongitudeLatitude) {
    const PrjCase& c = GetParam();
    projection::PrjSection section;
    std::string problem;
    ASSERT_TRUE(projection::ReadPrjSection(c.lines, {}, "case.e00", &section, &problem)) << problem;
    projection::CoordinateSystem crs;
    ASSERT_TRUE(projection::MakeCoordinateSystem(section, "case.e00", &crs, &problem)) << problem;
    if (!projection::CanReproject()) {
        EXPECT_EQ(crs.name(), projection::Summary(section));
        GTEST_SKIP() << "this build has no PROJ: the section is read, not transformed";
    }
    if (c.crs.compare(0, 5, "EPSG:") == 0) {
        EXPECT_EQ(crs.epsg(), c.crs) << crs.definition();
    } else {
        EXPECT_EQ(crs.epsg(), "") << crs.name();
        EXPECT_EQ(crs.definition(), c.crs);
    }
    projection::LonLatTransform lonLat;
    ASSERT_TRUE(projection::MakeLonLatTransform(crs, "case.e00", &lonLat, &problem)) << problem;
    double xy[2] = {c.x, c.y};
    std::vector<projection::Operation> used;
    EXPECT_EQ(projection::Transform(lonLat, xy, 1, 1, &used), 0u);
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].positions, 1u);
    EXPECT_NEAR(xy[0], c.lon, 1e-7) << used[0].name;
    EXPECT_NEAR(xy[1], c.lat, 1e-7) << used[0].name;
}

// convert makes its operations before anything asks for the CRS's name, so
// before an EPSG entry stands in for it; info asks first. Both must place a
// position alike, by the same operation.
TEST_P(PrjTable, PlacesAsBeforeTheEpsgEntryIsLookedUp) {
    const PrjCase& c = GetParam();
    if (!projection::CanReproject()) GTEST_SKIP() << "this build has no PROJ";
    projection::PrjSection section;
    std::string problem;
    ASSERT_TRUE(projection::ReadPrjSection(c.lines, {}, "case.e00", &section, &problem)) << problem;
    projection::CoordinateSystem asRead, lookedUp;
    ASSERT_TRUE(projection::MakeCoordinateSystem(section, "case.e00", &asRead, &problem)) << problem;
    ASSERT_TRUE(projection::MakeCoordinateSystem(section, "case.e00", &lookedUp, &problem)) << problem;
    lookedUp.epsg();
    projection::LonLatTransform before, after;
    ASSERT_TRUE(projection::MakeLonLatTransform(asRead, "case.e00", &before, &problem)) << problem;
    ASSERT_TRUE(projection::MakeLonLatTransform(lookedUp, "case.e00", &after, &problem)) << problem;
    double one[2] = {c.x, c.y}, other[2] = {c.x, c.y};
    std::vector<projection::Operation> usedBefore, usedAfter;
    projection::Transform(before, one, 1, 1, &usedBefore);
    projection::Transform(after, other, 1, 1, &usedAfter);
    EXPECT_EQ(std::memcmp(one, other, sizeof one), 0);
    ASSERT_EQ(usedBefore.size(), 1u);
    ASSERT_EQ(usedAfter.size(), 1u);
    EXPECT_EQ(usedBefore[0].name, usedAfter[0].name);
    EXPECT_EQ(usedBefore[0].definition, usedAfter[0].definition);
    EXPECT_EQ(asRead.name(), lookedUp.name());
}

INSTANTIATE_TEST_SUITE_P(
    Sections, PrjTable,
    ::testing::Values(
        PrjCase{"GeographicNad83",
                {"Projection GEOGRAPHIC", "Units DD", "Datum NAD83", "Parameters"},
                "EPSG:4269",
                -100.5,
                40.25,
                -100.500000000,
                40.250000000},
        PrjCase{"GeographicWgs72",
                {"Projection GEOGRAPHIC", "Units DD", "Datum WGS72", "Parameters"},
                "EPSG:4322",
                12.5,
                -33.25,
                12.500153889,
                -33.249967729},
        PrjCase{"GeographicClarke1866",
                {"Projection GEOGRAPHIC", "Units DD", "Spheroid CLARKE1866", "Parameters"},
                "+proj=longlat +ellps=clrk66 +no_defs +type=crs",
                -90.0,
                35.0,
                -90.000000000,
                35.000000000},
        PrjCase{"GeographicWgs84",
                {"Projection GEOGRAPHIC", "Units DD", "Datum WGS84", "Spheroid WGS84", "Parameters"},
                "EPSG:4326",
                151.25,
                -33.75,
                151.250000000,
                -33.750000000},
        PrjCase{"UtmNad27",
                {"Projection UTM", "Zone 13", "Datum NAD27", "Zunits NO", "Units METERS", "Spheroid CLARKE1866",
                 "Xshift 0.0000000000", "Yshift 0.0000000000", "Parameters"},
                "EPSG:26713",
                340103.722,
                4100194.722,
                -106.798400001,
                37.036199997},
        PrjCase{"UtmByPointSouth",
                {"Projection UTM", "Datum WGS84", "Units METERS", "Parameters",
                 "  25  0  0.000 /* longitude of a point in the zone", "-30  0  0.000 /* its latitude"},
                "EPSG:32735",
                356051.176,
                6624851.999,
                25.499999998,
                -30.500000003},
        PrjCase{"UtmNad83Feet",
                {"Projection UTM", "Zone 18", "Datum NAD83", "Units FEET", "Parameters"},
                "+proj=utm +zone=18 +datum=NAD83 +units=us-ft +no_defs +type=crs",
                1500390.88,
                14527126.209,
                -75.500000001,
                40.000000000},
        PrjCase{"StatePlaneNad83Metres",
                {"Projection STATEPLANE", "Fipszone 3001", "Datum NAD83", "Units METERS", "Parameters"},
                "EPSG:32112",
                195792.195,
                332706.962,
                -103.999999998,
                33.999999999},
        PrjCase{"StatePlaneNad83Feet",
                {"Projection STATEPLANE", "Fipszone 3001", "Datum NAD83", "Units FEET", "Parameters"},
                "EPSG:2257",
                642361.559,
                1091556.092,
                -104.000000000,
                34.000000001},
        PrjCase{"StatePlaneNad27Feet",
                {"Projection STATEPLANE", "Fipszone 0405", "Datum NAD27", "Units FEET", "Parameters"},
                "EPSG:26745",
                1924538.315,
                200246.368,
                -118.250000001,
                34.050000001},
        PrjCase{"AlbersNad83",
                {"Projection ALBERS", "Datum NAD83", "Units METERS", "Spheroid GRS1980", "Parameters",
                 "  29 30  0.000 /* 1st standard parallel", "  45 30  0.000 /* 2nd standard parallel",
                 " -96  0  0.000 /* central meridian", "  23  0  0.000 /* latitude of projection's origin",
                 "0.00000000 /* false easting (meters)", "0.00000000 /* false northing (meters)"},
                "EPSG:5070",
                216577.917,
                2446628.89,
                -93.250000001,
                44.979999996},
        PrjCase{"LambertNad27",
                {"Projection LAMBERT", "Datum NAD27", "Units METERS", "Parameters", "33 0 0.0", "45 0 0.0",
                 "-100 0 0.0", "39 0 0.0", "0", "0"},
                "+proj=lcc +lat_0=39 +lon_0=-100 +lat_1=33 +lat_2=45 +x_0=0 +y_0=0 +datum=NAD27 +units=m +no_defs "
                "+type=crs",
                216909.187,
                -52220.857,
                -97.500000000,
                38.499999999},
        PrjCase{"TransverseMercatorNad27Feet",
                {"Projection TRANSVERSE", "Datum NAD27", "Units FEET", "Parameters", "0.9999", "-115 35 0.0", "36 0 0",
                 "200000", "0"},
                "+proj=tmerc +lat_0=36 +lon_0=-115.583333333333 +k=0.9999 +x_0=200000 +y_0=0 +datum=NAD27 +units=us-ft "
                "+no_defs +type=crs",
                828299.761,
                109728.019,
                -115.000000003,
                36.300000001},
        PrjCase{"PolyconicWgs84",
                {"Projection POLYCONIC", "Datum WGS84", "Units METERS", "Parameters", "-54 0 0", "0 0 0", "5000000",
                 "10000000"},
                "+proj=poly +lat_0=0 +lon_0=-54 +x_0=5000000 +y_0=10000000 +datum=WGS84 +units=m +no_defs +type=crs",
                5438546.714,
                8891486.899,
                -50.000000002,
                -9.999999997},
        PrjCase{"MercatorWgs72",
                {"Projection MERCATOR", "Datum WGS72", "Units METERS", "Parameters", "100 0 0", "5 0 0", "0", "0"},
                "+proj=merc +lat_ts=5 +lon_0=100 +x_0=0 +y_0=0 +ellps=WGS72 +units=m +no_defs +type=crs",
                443577.62,
                165249.058,
                104.000000003,
                1.499999998},
        PrjCase{"PolarSouthWgs84",
                {"Projection POLAR", "Datum WGS84", "Units METERS", "Parameters", "0 0 0", "-71 0 0", "0", "0"},
                "+proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=0 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs +type=crs",
                305467.163,
                -1289201.538,
                166.669999992,
                -77.849999997},
        PrjCase{"LambertAzimuthalWgs84",
                {"Projection LAMBERT_AZIMUTHAL", "Datum WGS84", "Units METERS", "Parameters", "10 0 0", "52 0 0",
                 "4321000", "3210000"},
                "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 +datum=WGS84 +units=m +no_defs +type=crs",
                4551801.973,
                3271028.983,
                13.399999996,
                52.499999996},
        PrjCase{
            "LambertAzimuthalSphere",
            {"Projection LAMBERT_AZIMUTHAL", "Units METERS", "Parameters", "6370997", "-100 0 0", "45 0 0", "0", "0"},
            "+proj=laea +lat_0=45 +lon_0=-100 +x_0=0 +y_0=0 +ellps=sphere +units=m +no_defs +type=crs",
            357414.923,
            567073.364,
            -94.999999998,
            49.999999998},
        PrjCase{"EquidistantConicOne",
                {"Projection EQUIDISTANT_CONIC", "Datum NAD83", "Units METERS", "Parameters", "1", "40 0 0", "-96 0 0",
                 "37 30 0", "0", "0"},
                "+proj=eqdc +lat_0=37.5 +lon_0=-96 +lat_1=40 +lat_2=40 +x_0=0 +y_0=0 +datum=NAD83 +units=m +no_defs "
                "+type=crs",
                504507.281,
                405557.401,
                -90.000000003,
                40.999999997},
        PrjCase{"EquidistantConicTwo",
                {"Projection EQUIDISTANT_CONIC", "Datum NAD83", "Units METERS", "Parameters", "2", "33 0 0", "45 0 0",
                 "-96 0 0", "39 0 0", "100000", "0"},
                "+proj=eqdc +lat_0=39 +lon_0=-96 +lat_1=33 +lat_2=45 +x_0=100000 +y_0=0 +datum=NAD83 +units=m +no_defs "
                "+type=crs",
                601951.649,
                238585.659,
                -90.000000002,
                40.999999998},
        PrjCase{"GeographicClarke1880",
                {"Projection GEOGRAPHIC", "Units DD", "Spheroid CLARKE1880", "Parameters"},
                "+proj=longlat +a=6378249.145 +rf=293.465 +no_defs +type=crs",
                30.0,
                -1.0,
                30.000000000,
                -1.000000000},
        PrjCase{"AlbersGrs1980Spheroid",
                {"Projection ALBERS", "Units METERS", "Spheroid GRS1980", "Parameters", "55 0 0", "65 0 0", "-154 0 0",
                 "50 0 0", "0", "0"},
                "+proj=aea +lat_0=50 +lon_0=-154 +lat_1=55 +lat_2=65 +x_0=0 +y_0=0 +ellps=GRS80 +units=m +no_defs "
                "+type=crs",
                215490.151,
                1230626.735,
                -150.000000006,
                60.999999997}),
    [](const ::testing::TestParamInfo<PrjCase>& info) { return std::string(info.param.name); });

// A sphere is named by its radius, which its name must not lose: six
// decimals as ever where they hold it, else the digits that do.
TEST(PrjSphere, NamesTheRadiusWithoutLosingIt) {
    if (!projection::CanReproject()) GTEST_SKIP() << "this build has no PROJ: a summary names no sphere";
    const std::pair<const char*, const char*> cases[] = {
        {"6370997", "6370997.000000"}, {"6370997.25", "6370997.250000"}, {"6370997.0000001", "6370997.0000001"},
        {"6370997.1234567", "6370997.1234567"}};
    for (const auto& c : cases) {
        projection::PrjSection section;
        std::string problem;
        ASSERT_TRUE(projection::ReadPrjSection({"Projection LAMBERT_AZIMUTHAL", "Units METERS", "Parameters", c.first,
                                                "-100 0 0", "45 0 0", "0", "0"},
                                               {}, "case.e00", &section, &problem))
            << problem;
        projection::CoordinateSystem crs;
        ASSERT_TRUE(projection::MakeCoordinateSystem(section, "case.e00", &crs, &problem)) << problem;
        EXPECT_NE(crs.name().find(std::string("Sphere of radius ") + c.second + " m"), std::string::npos)
            << c.first << ": " << crs.name();
    }
}

// Sections no projection can take: too few values for the layout their
// first value asks for, parallels that make the cone degenerate, values no
// map of the earth has. One sentence naming the line (the lines are
// numbered from 1), never a CRS.
struct RefusedCase {
    const char* name;
    std::vector<std::string> lines;
    std::string sentence;   // after "case.e00, line "
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedPrj : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPrj, IsOneSentenceNamingTheLine) {
    const RefusedCase& c = GetParam();
    std::vector<std::string> lines = {"Projection " + c.lines[0], "Datum NAD27", "Units METERS", "Parameters"};
    lines.insert(lines.end(), c.lines.begin() + 1, c.lines.end());
    projection::PrjSection section;
    std::string problem;
    EXPECT_FALSE(projection::ReadPrjSection(lines, {}, "case.e00", &section, &problem));
    EXPECT_EQ(problem, "case.e00, line " + c.sentence);
}

INSTANTIATE_TEST_SUITE_P(
    Sections, RefusedPrj,
    ::testing::Values(
        // Two parallels by their number written as a real: seven values, not six.
        RefusedCase{"EquidistantConicTwoAsReal",
                    {"EQUIDISTANT_CONIC", "2.0", "33 0 0", "-96 0 0", "39 0 0", "0", "0"},
                    "4: EQUIDISTANT_CONIC takes 7 Parameters, the section has 6: it ends after the false easting"},
        RefusedCase{"EquidistantConicOneOfSeven",
                    {"EQUIDISTANT_CONIC", "1", "33 0 0", "45 0 0", "-96 0 0", "39 0 0", "0", "0"},
                    "11: EQUIDISTANT_CONIC takes 6 Parameters, the section has 7"},
        RefusedCase{"EquidistantConicOnTheEquator",
                    {"EQUIDISTANT_CONIC", "1", "0 0 0", "-96 0 0", "0 0 0", "0", "0"},
                    "6: a standard parallel on the equator makes the cone a cylinder"},
        RefusedCase{"AlbersAcrossTheEquator",
                    {"ALBERS", "30 0 0", "-30 0 0", "-96 0 0", "0 0 0", "0", "0"},
                    "6: standard parallels as far south of the equator as north of it make the cone a cylinder"},
        RefusedCase{"LambertAcrossTheEquator",
                    {"LAMBERT", "-30 0 0", "30 0 0", "-96 0 0", "0 0 0", "0", "0"},
                    "6: standard parallels as far south of the equator as north of it make the cone a cylinder"},
        RefusedCase{"LambertAtThePole",
                    {"LAMBERT", "90 0 0", "90 0 0", "-96 0 0", "0 0 0", "0", "0"},
                    "5: a standard parallel at the pole shrinks the conformal cone to a point"},
        RefusedCase{"LambertOneAtThePole",
                    {"LAMBERT", "45 0 0", "-90 0 0", "-96 0 0", "0 0 0", "0", "0"},
                    "6: a standard parallel at the pole shrinks the conformal cone to a point"},
        RefusedCase{"MercatorTrueAtThePole",
                    {"MERCATOR", "-105 0 0", "90 0 0", "0", "0"},
                    "6: a latitude of true scale at the pole leaves Mercator no scale"},
        RefusedCase{"TransverseMercatorScaleOfNothing",
                    {"TRANSVERSE", "1e-300", "-105 0 0", "0 0 0", "500000", "0"},
                    "5: the scale factor 1e-300 is out of range (0.1 to 10)"},
        RefusedCase{"FalseEastingPastTheEarth",
                    {"TRANSVERSE", "0.9996", "-105 0 0", "0 0 0", "1e308", "0"},
                    "8: the false easting 1e308 is out of range (-1e9 to 1e9 metres)"},
        RefusedCase{"FalseNorthingPastTheEarth",
                    {"POLYCONIC", "-54 0 0", "0 0 0", "0", "-1e308"},
                    "8: the false northing -1e308 is out of range (-1e9 to 1e9 metres)"},
        RefusedCase{"SphereOfAMetre",
                    {"LAMBERT_AZIMUTHAL", "1", "-100 0 0", "45 0 0", "0", "0"},
                    "5: the sphere radius 1 is out of range (6000000 to 7000000 metres)"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A keyword given twice: the first is read, as GDAL reads it, and the
// second is said to be passed over.
TEST(PrjSection, ReadsTheFirstOfAKeywordGivenTwiceAndSaysSo) {
    projection::PrjSection section;
    std::string problem;
    ASSERT_TRUE(projection::ReadPrjSection({"Projection UTM", "Zone 13", "Datum NAD27", "Zone 14", "Datum WGS84",
                                            "Units METERS", "Parameters"},
                                           {19, 21, 23, 25, 27, 29, 31}, "case.e00", &section, &problem))
        << problem;
    EXPECT_EQ(section.zone, 13);
    EXPECT_STREQ(section.datum->keyword, "NAD27");
    EXPECT_STREQ(section.spheroid->keyword, "CLARKE1866");
    EXPECT_EQ(section.notes, (std::vector<std::string>{
                                 "case.e00, line 25: a second Zone line, passed over: the one on line 21 is read",
                                 "case.e00, line 27: a second Datum line, passed over: the one on line 23 is read"}));
}

// Sections made otherwise than by the reader, as a caller may fill one:
// each projection one value short is refused, not read past (the
// sanitizer build aborts on a read past the vector), and a conversion that
// PROJ describes but that places nothing is told by PlacedOnTheEarth.
struct MadeCase {
    const char* name;
    projection::Method method;
    std::vector<double> parameters;
    size_t placed;   // of the five points around the coverage of projected/utm-nad27.e00
};
void PrintTo(const MadeCase& c, std::ostream* os) { *os << c.name; }

projection::PrjSection Made(const MadeCase& c) {
    projection::PrjSection section;
    section.method = c.method;
    section.projection = c.name;
    section.zone = 13;
    section.datum = projection::FindDatum("NAD27");
    section.spheroid = projection::FindSpheroid("CLARKE1866");
    section.parameters = c.parameters;
    return section;
}

TEST(MadeSections, OneParameterShortIsRefusedNotReadPast) {
    if (!projection::CanReproject()) GTEST_SKIP() << "this build has no PROJ: nothing reads the parameters";
    using projection::Method;
    const MadeCase shortOne[] = {
        {"ALBERS", Method::Albers, {29.5, 45.5, -96, 23, 0}, 0},
        {"LAMBERT", Method::Lambert, {33, 45, -100, 39, 0}, 0},
        {"TRANSVERSE", Method::TransverseMercator, {0.9999, -115, 36, 200000}, 0},
        {"POLYCONIC", Method::Polyconic, {-54, 0, 5000000}, 0},
        {"MERCATOR", Method::Mercator, {100, 5, 0}, 0},
        {"POLAR", Method::PolarStereographic, {0, -71, 0}, 0},
        {"LAMBERT_AZIMUTHAL", Method::LambertAzimuthal, {10, 52, 0}, 0},
        {"EQUIDISTANT_CONIC", Method::EquidistantConic, {2, 33, 45, -96, 39, 0}, 0},
        {"EQUIDISTANT_CONIC", Method::EquidistantConic, {1, 40, -96, 37.5, 0}, 0},
        {"EQUIDISTANT_CONIC", Method::EquidistantConic, {}, 0},
        {"UTM", Method::Utm, {-105, 37}, 0},
    };
    for (const MadeCase& c : shortOne) {
        projection::CoordinateSystem crs;
        std::string problem;
        EXPECT_FALSE(projection::MakeCoordinateSystem(Made(c), "case.e00", &crs, &problem)) << c.name;
        EXPECT_EQ(problem, "case.e00: " + std::string(c.name) + " does not take " + std::to_string(c.parameters.size()) +
                               " Parameters");
    }
}

class MadeSections : public ::testing::TestWithParam<MadeCase> {};

TEST_P(MadeSections, PlaceTheCoverageOnlyWhereTheirMapHasIt) {
    const MadeCase& c = GetParam();
    if (!projection::CanReproject()) GTEST_SKIP() << "this build has no PROJ: it cannot tell";
    projection::CoordinateSystem crs;
    std::string problem;
    ASSERT_TRUE(projection::MakeCoordinateSystem(Made(c), "case.e00", &crs, &problem)) << problem;
    const double xy[] = {340000, 4100000, 340800, 4100000, 340800, 4100400, 340000, 4100400, 340400, 4100200};
    EXPECT_EQ(projection::PlacedOnTheEarth(crs, xy, 5), c.placed);
}

// The eight the reader refuses, made all the same, and two that place.
INSTANTIATE_TEST_SUITE_P(
    Sections, MadeSections,
    ::testing::Values(MadeCase{"AlbersAcrossTheEquator", projection::Method::Albers, {30, -30, -96, 0, 0, 0}, 0},
                      MadeCase{"LambertAcrossTheEquator", projection::Method::Lambert, {30, -30, -96, 0, 0, 0}, 0},
                      MadeCase{"LambertAtThePole", projection::Method::Lambert, {90, 90, -96, 0, 0, 0}, 0},
                      MadeCase{"TransverseMercatorScaleOfNothing", projection::Method::TransverseMercator,
                               {1e-300, -105, 0, 500000, 0}, 0},
                      MadeCase{"MercatorTrueAtThePole", projection::Method::Mercator, {-105, 90, 0, 0}, 0},
                      MadeCase{"FalseEastingPastTheEarth", projection::Method::TransverseMercator,
                               {0.9996, -105, 0, 1e308, 0}, 0},
                      MadeCase{"FalseEastingPastTheEarthWest", projection::Method::TransverseMercator,
                               {0.9996, -105, 0, -1e308, 0}, 0},
                      MadeCase{"EquidistantConicOnTheEquator", projection::Method::EquidistantConic,
                               {1, 0, -96, 0, 0, 0}, 0},
                      // Both parallels at the pole make Albers the polar azimuthal equal-area map.
                      MadeCase{"AlbersAtThePole", projection::Method::Albers, {90, 90, -96, 0, 0, 0}, 5},
                      MadeCase{"Utm", projection::Method::Utm, {}, 5}),
    [](const ::testing::TestParamInfo<MadeCase>& info) { return std::string(info.param.name); });

// PROJ_DATA set for one test, as it was before once it ends.
class ProjData {
public:
    explicit ProjData(const char* value) {
        const char* old = std::getenv("PROJ_DATA");
        had_ = old != nullptr;
        if (had_) old_ = old;
        Set(value);
    }
    ~ProjData() { Set(had_ ? old_.c_str() : nullptr); }
    ProjData(const ProjData&) = delete;
    ProjData& operator=(const ProjData&) = delete;

private:
    static void Set(const char* value) {
#if defined(_WIN32)
        _putenv_s("PROJ_DATA", value ? value : "");
#else
        if (value) setenv("PROJ_DATA", value, 1);
        else unsetenv("PROJ_DATA");
#endif
    }
    bool had_ = false;
    std::string old_;
};

// Without proj.db PROJ makes no CRS and calls it an unknown error: the
// sentence names the file that is missing, and where it was looked for.
TEST(PrjDatabase, AMissingDatabaseIsNamed) {
    if (!projection::CanReproject()) GTEST_SKIP() << "this build has no PROJ";
    projection::PrjSection section;
    std::string problem;
    ASSERT_TRUE(projection::ReadPrjSection({"Projection UTM", "Zone 13", "Datum NAD27", "Units METERS", "Parameters"},
                                           {}, "case.e00", &section, &problem))
        << problem;
    projection::CoordinateSystem crs;
    {
        ProjData absent("no-such-folder-of-proj-data");
        EXPECT_FALSE(projection::MakeCoordinateSystem(section, "case.e00", &crs, &problem));
        EXPECT_NE(problem.find("case.e00: "), std::string::npos) << problem;
        EXPECT_NE(problem.find("proj.db, is found neither"), std::string::npos) << problem;
    }
    // Found again once PROJ_DATA is as it was.
    EXPECT_TRUE(projection::MakeCoordinateSystem(section, "case.e00", &crs, &problem)) << problem;
    EXPECT_EQ(crs.epsg(), "EPSG:26713");
}

}  // namespace
