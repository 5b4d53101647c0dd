#include "write/geojson_writer.h"

#include <new>

#include "files/paths.h"
#include "write/json_text.h"

namespace e00view {

namespace {

// Every position the document holds is written here.
void AppendPosition(std::string& out, const Point& p) {
    out += '[';
    AppendJsonNumber(out, p.x);
    out += ',';
    AppendJsonNumber(out, p.y);
    out += ']';
}

void AppendPositions(std::string& out, const std::vector<Point>& points) {
    out += '[';
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0) out += ',';
        AppendPosition(out, points[i]);
    }
    out += ']';
}

void AppendPolygon(std::string& out, const Polygon& polygon) {
    out += '[';
    for (size_t r = 0; r < polygon.size(); ++r) {
        if (r > 0) out += ',';
        AppendPositions(out, polygon[r]);
    }
    out += ']';
}

void AppendGeometry(std::string& out, GeometryKind kind, const Feature& feature) {
    if (!feature.HasGeometry()) {
        out += "null";
        return;
    }
    switch (kind) {
    case GeometryKind::Polygon:
        // Polygon for one outer ring, MultiPolygon for several.
        if (feature.polygons.size() == 1) {
            out += "{\"type\":\"Polygon\",\"coordinates\":";
            AppendPolygon(out, feature.polygons[0]);
        } else {
            out += "{\"type\":\"MultiPolygon\",\"coordinates\":[";
            for (size_t k = 0; k < feature.polygons.size(); ++k) {
                if (k > 0) out += ',';
                AppendPolygon(out, feature.polygons[k]);
            }
            out += ']';
        }
        break;
    case GeometryKind::Line:
        out += "{\"type\":\"LineString\",\"coordinates\":";
        AppendPositions(out, feature.points);
        break;
    case GeometryKind::Point:
        out += "{\"type\":\"Point\",\"coordinates\":";
        AppendPosition(out, feature.points[0]);
        break;
    case GeometryKind::None:
        break;
    }
    out += '}';
}

// A real keeps a decimal point even when whole (80025.0), so that it
// reads back as a real.
void AppendReal(std::string& out, double value) {
    const size_t start = out.size();
    AppendJsonNumber(out, value);
    if (out.compare(start, std::string::npos, "null") == 0) return;
    if (out.find_first_of(".eE", start) == std::string::npos) out += ".0";
}

void AppendValue(std::string& out, const Value& value) {
    switch (value.kind) {
    case Value::Null: out += "null"; break;
    case Value::Text: out += JsonString(value.text); break;
    case Value::Integer: out += std::to_string(value.integer); break;
    case Value::Real: AppendReal(out, value.real); break;
    }
}

void BuildGeoJson(const Layer& layer, std::string* json) {
    Bounds extent;
    for (const Feature& feature : layer.features) {
        Bounds box = FeatureBounds(feature);
        if (!box.Empty()) {
            extent.Add(Point{box.minX, box.minY});
            extent.Add(Point{box.maxX, box.maxY});
        }
    }
    std::string& out = *json;
    out = "{\"type\":\"FeatureCollection\",\"name\":";
    out += JsonString(layer.name);
    if (!extent.Empty()) {
        out += ",\"bbox\":[";
        AppendJsonNumber(out, extent.minX);
        out += ',';
        AppendJsonNumber(out, extent.minY);
        out += ',';
        AppendJsonNumber(out, extent.maxX);
        out += ',';
        AppendJsonNumber(out, extent.maxY);
        out += ']';
    }
    out += ",\"features\":[";
    std::vector<std::string> keys;
    for (const Field& field : layer.fields) keys.push_back(JsonString(field.name) + ':');
    for (size_t i = 0; i < layer.features.size(); ++i) {
        const Feature& feature = layer.features[i];
        out += i == 0 ? "\n" : ",\n";
        out += "{\"type\":\"Feature\",\"properties\":{";
        for (size_t k = 0; k < keys.size() && k < feature.values.size(); ++k) {
            if (k > 0) out += ',';
            out += keys[k];
            AppendValue(out, feature.values[k]);
        }
        out += "},\"geometry\":";
        AppendGeometry(out, layer.kind, feature);
        out += '}';
    }
    out += "\n]}\n";
}

}  // namespace

bool MakeGeoJson(const Layer& layer, std::string* json) {
    try {
        BuildGeoJson(layer, json);
        return true;
    } catch (const std::bad_alloc&) {
        std::string().swap(*json);
        return false;
    }
}

bool IsGeoJsonName(const std::string& path) {
    return HasExtension(path, ".geojson") || HasExtension(path, ".json");
}

}  // namespace e00view
