// The layers a GeoJSON holds, taken to longitude and latitude in one go:
// every position as PROJ gives it alone, and the rings, lines and points
// that lose positions PROJ cannot place kept only while they still make
// a geometry. The CRS the layers carry into a GeoPackage.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "coverage/lonlat.h"

namespace e00view {
void PrintTo(const Point& p, std::ostream* os);   // polygon_rings_test.cpp
}  // namespace e00view

using e00view::Coverage;
using e00view::Feature;
using e00view::GeometryKind;
using e00view::Layer;
using e00view::Point;
// Not a using declaration: Windows has a function of the name.
using Polygons = std::vector<e00view::Polygon>;

namespace {

// A coverage of which only the PRJ section, its CRS and the extent are looked at.
bool CoverageIn(const std::vector<std::string>& prj, Coverage* coverage) {
    coverage->figures.minimum.x = -106;
    coverage->figures.minimum.y = 34;
    coverage->figures.maximum.x = -101;
    coverage->figures.maximum.y = 37;
    coverage->scan.hasProjection = true;
    coverage->scan.projection = prj;
    coverage->crsKnown =
        e00view::ReadCoordinateSystem(coverage->scan, "x.e00", &coverage->crs, &coverage->noCrs, &coverage->notes);
    return coverage->crsKnown;
}

const std::vector<std::string> kGeographicNad27 = {"Projection GEOGRAPHIC", "Units DD", "Datum NAD27", "Parameters"};

Layer Made(GeometryKind kind, std::vector<Feature> features) {
    Layer layer;
    layer.name = kind == GeometryKind::Polygon ? "polygons" : kind == GeometryKind::Line ? "arcs" : "labels";
    layer.kind = kind;
    layer.features = std::move(features);
    return layer;
}

Feature WithPolygons(Polygons polygons) {
    Feature f;
    f.polygons = std::move(polygons);
    return f;
}

Feature WithPoints(std::vector<Point> points) {
    Feature f;
    f.points = std::move(points);
    return f;
}

TEST(LonLatOperation, TakesEveryLayerAndLeavesOutWhatLosesItsPlace) {
    Coverage coverage;
    if (!projection::CanReproject()) GTEST_SKIP() << "this build has no PROJ";
    ASSERT_TRUE(CoverageIn(kGeographicNad27, &coverage));
    projection::LonLatTransform lonLat;
    ASSERT_TRUE(projection::MakeLonLatTransform(coverage.crs, "x.e00", &lonLat, &coverage.noCrs));
    // What a position becomes by itself; latitude 95 has no place.
    auto alone = [&](Point p) {
        projection::Transform(lonLat, &p.x, 1);
        return p;
    };
    const Point a{-105, 35}, b{-104, 35}, c{-104, 36}, d{-105, 36}, lost{-104.5, 95};
    const Point h1{-104.8, 35.2}, h2{-104.2, 35.2}, h3{-104.5, 35.8};
    const Point e{-103, 35}, f{-102, 35}, g{-102, 36};

    std::vector<Layer> layers = {
        Made(GeometryKind::Polygon,
             {// One position lost from the outer ring, which closes again; the
              // hole keeps too few to enclose anything.
              WithPolygons({{{a, b, lost, c, d, a}, {h1, lost, lost, h1}}}),
              // An outer ring that keeps too few takes its hole with it; the
              // feature's other polygon stays.
              WithPolygons({{{e, f, lost, e}, {h1, h2, h3, h1}}, {{e, f, g, e}}})}),
        Made(GeometryKind::Line, {WithPoints({a, lost}), WithPoints({a, lost, b})}),
        Made(GeometryKind::Point, {WithPoints({lost}), WithPoints({c})}),
    };
    std::vector<Layer*> all;
    for (Layer& layer : layers) all.push_back(&layer);
    std::vector<std::string> notes;
    e00view::LonLatOperation(coverage, "x.e00").Apply(0, all, &notes);

    EXPECT_EQ(layers[0].features[0].polygons, (Polygons{{{alone(a), alone(b), alone(c), alone(d), alone(a)}}}));
    EXPECT_EQ(layers[0].features[1].polygons, (Polygons{{{alone(e), alone(f), alone(g), alone(e)}}}));
    EXPECT_TRUE(layers[1].features[0].points.empty());
    EXPECT_EQ(layers[1].features[1].points, (std::vector<Point>{alone(a), alone(b)}));
    EXPECT_FALSE(layers[2].features[0].HasGeometry());
    EXPECT_EQ(layers[2].features[1].points, (std::vector<Point>{alone(c)}));
    EXPECT_NE(alone(a), a) << "NAD27 to WGS 84 moves the positions";
    EXPECT_EQ(notes, (std::vector<std::string>{"x.e00: 7 positions have no longitude and latitude in " +
                                               coverage.crs.name() + " and are left out"}));
}

// Layers none of whose positions PROJ places keep their own, with one
// sentence, rather than go out with every geometry null.
TEST(LonLatOperation, KeepsTheCoordinatesWhenNoPositionIsPlaced) {
    Coverage coverage;
    if (!projection::CanReproject()) GTEST_SKIP() << "this build has no PROJ";
    ASSERT_TRUE(CoverageIn(kGeographicNad27, &coverage));
    const Point a{-105, 95}, b{-104, 95}, c{-104, 96};
    std::vector<Layer> layers = {Made(GeometryKind::Polygon, {WithPolygons({{{a, b, c, a}}})}),
                                 Made(GeometryKind::Point, {WithPoints({a}), WithPoints({c})})};
    std::vector<Layer*> all = {&layers[0], &layers[1]};
    std::vector<std::string> notes;
    e00view::LonLatOperation(coverage, "x.e00").Apply(1, all, &notes);
    EXPECT_EQ(layers[0].features[0].polygons, (Polygons{{{a, b, c, a}}}));
    EXPECT_EQ(layers[1].features[0].points, (std::vector<Point>{a}));
    EXPECT_EQ(layers[1].features[1].points, (std::vector<Point>{c}));
    EXPECT_EQ(notes, (std::vector<std::string>{"x.e00: PROJ places none of the coverage's positions by NAD27; the "
                                               "shapes keep their own coordinates, not longitude and latitude"}));
}

// A position outside every datum shift's area takes PROJ's ballpark, and
// the note says how many did.
TEST(LonLatOperation, CountsThePositionsABallparkTook) {
    Coverage coverage;
    if (!projection::CanReproject()) GTEST_SKIP() << "this build has no PROJ";
    ASSERT_TRUE(CoverageIn(kGeographicNad27, &coverage));
    std::vector<Layer> layers = {Made(GeometryKind::Point, {WithPoints({{-100, 40}}), WithPoints({{10, 50}})})};
    std::vector<Layer*> all = {&layers[0]};
    std::vector<std::string> notes;
    e00view::LonLatOperation(coverage, "x.e00").Apply(1, all, &notes);
    EXPECT_NE(layers[0].features[0].points[0], (Point{-100, 40}));
    EXPECT_EQ(layers[0].features[1].points[0], (Point{10, 50}));
    EXPECT_EQ(notes, (std::vector<std::string>{"x.e00: 1 position lies outside the areas of PROJ's datum shifts from NAD27 "
                                               "to WGS 84, so its longitude and latitude are written as WGS 84's (a "
                                               "ballpark)"}));
}

// info's lines for the operations: one that took every position keeps the
// line it always had; several are listed, each with its positions (the
// arcs' vertices and the labels), most first.
TEST(ReportCrs, NamesTheOperationsAndThePositionsEachTook) {
    if (!projection::CanReproject()) GTEST_SKIP() << "this build has no PROJ";
    Coverage chart;
    ASSERT_TRUE(CoverageIn({"Projection LAMBERT", "Datum NAD27", "Units METERS", "Parameters", "49 0 0", "77 0 0",
                            "-80 0 0", "40 0 0", "0", "0"},
                           &chart));
    // Hudson Bay, Labrador and Minnesota, as in tests/fixtures/projected/lambert-nad27.e00.
    for (const Point& corner : {Point{-290000, 2000000}, Point{1560000, 1680000}, Point{-840000, 640000}}) {
        e00view::ArcRecord arc;
        arc.xy = {corner.x, corner.y, corner.x + 50000, corner.y, corner.x + 50000, corner.y + 50000};
        chart.scan.arcs.push_back(arc);
    }
    chart.scan.labels.push_back(e00view::LabelRecord{1, 0, -265000, 2025000});
    std::string problem;
    const e00view::CrsReport report = e00view::ReportCrs(chart, "x.e00", &problem);
    EXPECT_EQ(problem, "");
    const std::string text = e00view::InfoText("x.e00", {}, {}, nullptr, &report, nullptr);
    const std::string inverse = "    Inverse of Lambert Conic Conformal (2SP) + NAD27 to WGS 84 ";
    EXPECT_NE(text.find("  to WGS 84: 3 operations, each position by the best one whose area of use holds it:\n" +
                        inverse + "(13), accurate to 8 m: 4 positions\n" + inverse +
                        "(12), accurate to 9 m: 3 positions\n" + inverse + "(6), accurate to 7 m: 3 positions\n"),
              std::string::npos)
        << text;
    const std::string json = e00view::InfoJson("x.e00", {}, {}, nullptr, &report, nullptr);
    EXPECT_NE(json.find("\"operation\":\"Inverse of Lambert Conic Conformal (2SP) + NAD27 to WGS 84 (13)\",\"accuracy\":8,"
                        "\"ballpark\":false,\"operations\":[{\"name\":\"Inverse of Lambert Conic Conformal (2SP) + NAD27 to "
                        "WGS 84 (13)\",\"accuracy\":8,\"ballpark\":false,\"positions\":4},"),
              std::string::npos)
        << json;

    Coverage utm;
    ASSERT_TRUE(CoverageIn({"Projection UTM", "Zone 13", "Datum NAD27", "Units METERS", "Parameters"}, &utm));
    utm.scan.labels.push_back(e00view::LabelRecord{1, 0, 340200, 4100200});
    const e00view::CrsReport one = e00view::ReportCrs(utm, "x.e00", &problem);
    EXPECT_NE(e00view::InfoText("x.e00", {}, {}, nullptr, &one, nullptr)
                  .find("  crs:     NAD27 / UTM zone 13N (EPSG:26713)\n"
                        "  to WGS 84: Inverse of UTM zone 13N + NAD27 to WGS 84 (6), accurate to 7 m\n"),
              std::string::npos);
}

// EPSG code where PROJ identifies one, the WKT where it does not, and
// nothing for a coverage whose CRS is not known.
TEST(LayerCrs, IsTheEpsgEntryOrTheWktOrUndefined) {
    if (!projection::CanReproject()) GTEST_SKIP() << "this build has no PROJ";
    Coverage utm;
    ASSERT_TRUE(CoverageIn({"Projection UTM", "Zone 13", "Datum NAD27", "Units METERS", "Parameters"}, &utm));
    const e00view::CoordinateSystem identified = e00view::LayerCrs(utm);
    EXPECT_EQ(identified.epsg, 26713);
    EXPECT_EQ(identified.name, "NAD27 / UTM zone 13N");
    EXPECT_EQ(identified.wkt.compare(0, 29, "PROJCS[\"NAD27 / UTM zone 13N\""), 0) << identified.wkt;

    // A spheroid alone names no datum: no EPSG entry stands in for it.
    Coverage sphere;
    ASSERT_TRUE(CoverageIn({"Projection GEOGRAPHIC", "Units DD", "Spheroid CLARKE1866", "Parameters"}, &sphere));
    const e00view::CoordinateSystem own = e00view::LayerCrs(sphere);
    EXPECT_EQ(own.epsg, 0);
    EXPECT_EQ(own.wkt.compare(0, 7, "GEOGCS["), 0) << own.wkt;
    EXPECT_TRUE(own.Defined());

    EXPECT_FALSE(e00view::LayerCrs(Coverage{}).Defined());
}

}  // namespace
