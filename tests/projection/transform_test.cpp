// Transform takes each distinct position once and may split the work over
// threads, beside a caller that takes the points as they come; none of it
// may show in what comes out: every position must come out bit for bit as
// it does transformed on its own, and every one that cannot be placed
// counts, however often it repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "coordinate_system.h"
#include "prj_section.h"
#include "support/test_support.h"

namespace {

struct Crs {
    const char* name;
    std::vector<std::string> lines;
    double x, y;   // a point in the CRS around which the points go
    double step;   // between neighbouring points
};
void PrintTo(const Crs& c, std::ostream* os) { *os << c.name; }

bool MakeTransform(const Crs& c, projection::CoordinateSystem* crs, projection::LonLatTransform* lonLat) {
    projection::PrjSection section;
    std::string problem;
    return projection::ReadPrjSection(c.lines, {}, "case.e00", &section, &problem) &&
           projection::MakeCoordinateSystem(section, "case.e00", crs, &problem) &&
           projection::MakeLonLatTransform(*crs, "case.e00", lonLat, &problem);
}

// Each point through Transform by itself.
std::vector<double> OneByOne(const projection::LonLatTransform& lonLat, const std::vector<double>& xy) {
    std::vector<double> out = xy;
    for (size_t i = 0; i < out.size(); i += 2) projection::Transform(lonLat, &out[i], 1);
    return out;
}

const Crs kGeographicNad27{"GeographicNad27",
                           {"Projection GEOGRAPHIC", "Units DD", "Datum NAD27", "Parameters"},
                           -105, 35, 0.05};

TEST(Transform, RepeatedPositionsComeOutAsAloneAndEachUnplacedOneCounts) {
    if (!projection::CanReproject()) GTEST_SKIP() << "this build has no PROJ";
    projection::CoordinateSystem crs;
    projection::LonLatTransform lonLat;
    ASSERT_TRUE(MakeTransform(kGeographicNad27, &crs, &lonLat));
    // Latitude 95 has no place; infinity was none before and does not count.
    const std::vector<double> xy = {-105, 35, -104.5, 35.5, -105, 35, -105, 95,  -104.5, 35.5,
                                    -105, 95, INFINITY, 35, -0.0, 36, 0.0,  36, -105,   35};
    std::vector<double> out = xy;
    EXPECT_EQ(projection::Transform(lonLat, out.data(), xy.size() / 2), 2u);
    const std::vector<double> alone = OneByOne(lonLat, xy);
    ASSERT_EQ(std::memcmp(out.data(), alone.data(), out.size() * sizeof(double)), 0);
    EXPECT_TRUE(std::isinf(out[6]) && std::isinf(out[7]));
    EXPECT_TRUE(std::isinf(out[10]) && std::isinf(out[11]));
    EXPECT_TRUE(std::isinf(out[12]) && std::isinf(out[13]));
    EXPECT_NE(out[0], xy[0]);   // a datum shift, not the numbers handed in
}

// A Lambert chart on NAD27 from Minnesota to Hudson Bay and Labrador, as
// ice charts are drawn: nine positions in each of the three, and in each a
// better operation than the one for all of Canada. PROJ picks for GDAL
// (gdaltransform, from GDAL's own reading of the section) the best one whose
// area of use holds the position; so must we, to the last digits.
TEST(Transform, TakesEachPositionByTheOperationGdalTakes) {
    if (!projection::CanReproject()) GTEST_SKIP() << "this build has no PROJ";
    if (std::system("command -v gdaltransform >/dev/null 2>&1 && command -v gdalsrsinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gdaltransform and gdalsrsinfo are not installed (Debian package gdal-bin)";
    const Crs lambert{"LambertNad27",
                      {"Projection LAMBERT", "Datum NAD27", "Units METERS", "Spheroid CLARKE1866", "Parameters",
                       "49 0 0", "77 0 0", "-80 0 0", "40 0 0", "0", "0"},
                      0, 0, 0};
    projection::CoordinateSystem crs;
    projection::LonLatTransform lonLat;
    ASSERT_TRUE(MakeTransform(lambert, &crs, &lonLat));
    // Hudson Bay, Labrador and Minnesota, by their corners in the chart.
    const double corners[][2] = {{-290000, 2000000}, {1560000, 1680000}, {-840000, 640000}};
    std::vector<double> xy;
    for (const auto& corner : corners)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                xy.push_back(corner[0] + 25000.0 * i);
                xy.push_back(corner[1] + 25000.0 * j);
            }
    std::vector<double> ours = xy;
    std::vector<projection::Operation> used;
    EXPECT_EQ(projection::Transform(lonLat, ours.data(), ours.size() / 2, 2, &used), 0u);

    std::string prj;
    for (const std::string& line : lambert.lines) prj += line + "\n";
    testsupport::TempFile section(prj, ".prj");
    std::ostringstream points;
    points.precision(17);
    for (size_t i = 0; i < xy.size(); i += 2) points << xy[i] << " " << xy[i + 1] << "\n";
    testsupport::TempFile input(points.str(), ".txt");
    const std::string wkt = section.path() + ".wkt", output = section.path() + ".out";
    const std::string command = "gdalsrsinfo -o wkt1 '" + section.path() + "' > '" + wkt + "' && gdaltransform -s_srs '" +
                                wkt + "' -t_srs EPSG:4326 -output_xy < '" + input.path() + "' > '" + output + "'";
    const int status = std::system(command.c_str());
    std::ifstream read(output);
    std::vector<double> theirs;
    for (double value; read >> value;) theirs.push_back(value);
    std::remove(wkt.c_str());
    std::remove(output.c_str());
    ASSERT_EQ(status, 0) << command;
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_NEAR(ours[i], theirs[i], 1e-9) << "position " << i / 2 << (i % 2 ? ", latitude" : ", longitude");

    // Each region by an operation of its own, and info's counts.
    ASSERT_EQ(used.size(), 3u);
    std::vector<std::string> names;
    for (const projection::Operation& operation : used) {
        EXPECT_EQ(operation.positions, 9u) << operation.name;
        EXPECT_FALSE(operation.ballpark) << operation.name;
        names.push_back(operation.name.substr(operation.name.rfind(" + ") + 3));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NAD27 to WGS 84 (12)", "NAD27 to WGS 84 (13)", "NAD27 to WGS 84 (6)"}));
}

class Split : public ::testing::TestWithParam<Crs> {
protected:
    void SetUp() override {
        if (!projection::CanReproject()) GTEST_SKIP() << "this build has no PROJ";
        ASSERT_TRUE(MakeTransform(GetParam(), &crs_, &lonLat_));
        // 40000 distinct points, each twice.
        const Crs& c = GetParam();
        for (int i = 0; i < 200; ++i)
            for (int j = 0; j < 200; ++j) {
                xy_.push_back(c.x + c.step * (i - 100));
                xy_.push_back(c.y + c.step * (j - 100));
            }
        xy_.insert(xy_.end(), xy_.begin(), xy_.end());
        alone_ = OneByOne(lonLat_, xy_);
    }

    void ExpectAsAlone(const std::vector<double>& out, size_t from, size_t to) {
        for (size_t i = 2 * from; i < 2 * to; i += 2)
            ASSERT_EQ(std::memcmp(&out[i], &alone_[i], 2 * sizeof(double)), 0) << "point " << i / 2;
    }

    projection::CoordinateSystem crs_;
    projection::LonLatTransform lonLat_;
    std::vector<double> xy_, alone_;
};

TEST_P(Split, OverThreadsAsAlone) {
    std::vector<double> out = xy_;
    EXPECT_EQ(projection::Transform(lonLat_, out.data(), out.size() / 2, 4), 0u);
    ExpectAsAlone(out, 0, out.size() / 2);
}

TEST_P(Split, TakenAsTheyComeAsAlone) {
    std::vector<double> out = xy_;
    const size_t count = out.size() / 2;
    projection::BackgroundTransform work(lonLat_, out.data(), count, 3);
    for (size_t n : {size_t(1), size_t(5000), count / 2 + 17, count}) {
        work.WaitFor(n);
        ExpectAsAlone(out, 0, n);
    }
    EXPECT_EQ(work.Finish(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Crss, Split,
    ::testing::Values(kGeographicNad27,
                      Crs{"TransverseMercatorNad27Feet",
                          {"Projection TRANSVERSE", "Datum NAD27", "Units FEET", "Parameters", "0.9999", "-115 35 0.0",
                           "36 0 0", "200000", "0"},
                          828299.761, 109728.019, 30},
                      Crs{"GeographicNad83",
                          {"Projection GEOGRAPHIC", "Units DD", "Datum NAD83", "Parameters"}, -100.5, 40.25, 0.01}),
    [](const ::testing::TestParamInfo<Crs>& info) { return std::string(info.param.name); });

}  // namespace
