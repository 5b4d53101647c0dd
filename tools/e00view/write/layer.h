// The plain data the vector writers take: layers of one kind of feature
// each, with typed fields, and the coordinate system they share. The
// coverage level builds them; the writers know nothing of coverages.
#ifndef E00VIEW_WRITE_LAYER_H
#define E00VIEW_WRITE_LAYER_H

#include <stdint.h>

#include <cctype>
#include <string>
#include <vector>

#include "write/polygon_rings.h"

namespace e00view {

enum class FieldType { Integer, Real, Text, Date };

struct Field {
    std::string name;
    FieldType type = FieldType::Text;
};

struct Value {
    enum Kind { Null, Integer, Real, Text };
    Kind kind = Null;
    int64_t integer = 0;
    double real = 0;
    std::string text;   // Text: UTF-8; a Date field's ISO date (YYYY-MM-DD) is Text too
};

// None: a table of records without geometry (a GeoPackage's attributes
// table), for the INFO tables no layer of features holds.
enum class GeometryKind { Polygon, Line, Point, None };

struct Feature {
    // Polygon layers: one or more polygons, none for a feature without
    // geometry. Line layers: the line's points. Point layers: one point.
    std::vector<Polygon> polygons;
    std::vector<Point> points;
    std::vector<Value> values;   // one per field of the layer
    bool HasGeometry() const { return !polygons.empty() || !points.empty(); }
};

struct Layer {
    std::string name;   // "polygons", "arcs", "labels", "annotation", "nodes"; a table's: "landli_tic"
    GeometryKind kind = GeometryKind::Point;
    std::string table;  // kind None: the INFO table's own name ("LANDLI.TIC")
    std::vector<Field> fields;
    std::vector<Feature> features;
};

// The coordinate system of every layer: an EPSG code where one is known,
// otherwise its WKT, otherwise neither (an undefined system).
struct CoordinateSystem {
    int32_t epsg = 0;
    std::string wkt;
    std::string name;
    bool Defined() const { return epsg > 0 || !wkt.empty(); }
};

struct LayerSet {
    std::vector<Layer> layers;
    CoordinateSystem crs;
    // By its name, or a table by the INFO table's name in any case.
    const Layer* Find(const std::string& name) const {
        for (const Layer& layer : layers)
            if (layer.name == name || (!layer.table.empty() && SameText(layer.table, name))) return &layer;
        return nullptr;
    }
    Layer* Find(const std::string& name) {
        return const_cast<Layer*>(static_cast<const LayerSet*>(this)->Find(name));
    }

private:
    static bool SameText(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
};

// The box around a feature's positions; empty for a feature without geometry.
inline Bounds FeatureBounds(const Feature& feature) {
    Bounds box;
    for (const Polygon& polygon : feature.polygons)
        for (const Ring& ring : polygon)
            for (const Point& p : ring) box.Add(p);
    for (const Point& p : feature.points) box.Add(p);
    return box;
}

}  // namespace e00view

#endif
