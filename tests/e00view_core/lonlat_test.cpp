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
    coverage->crsKnown = e00view::ReadCoordinateSystem(coverage->scan, "x.e00", &coverage->crs, &coverage->noCrs);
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
