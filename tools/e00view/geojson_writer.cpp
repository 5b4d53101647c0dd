/*
 * Builds one GeoJSON document in memory from a filled drawing and decides which table records its
 * shapes may carry. PairAttributes comes first: it checks record counts and label coordinates
 * against the drawing and returns pointers into the scan, which must outlive the result.
 * MakeGeoJson then has BuildGeoJson fetch the shapes and their extent in one pass and append the
 * features in a second. Paths pass through RingsOf and AppendPolygonGeometry, which sort loose
 * rings into polygons with holes. Records are matched by counting shapes of a kind in drawing
 * order, so both calls need the same, unchanged drawing.
 */
#include "geojson_writer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "drawing_points.h"
#include "info_output.h"
#include "os.h"
#include "platform/orvessa/orvessa_ext.h"

namespace e00view {

namespace {

struct Point {
    double x, y;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Point& o) const { return !(*this == o); }
};
using Ring = std::vector<Point>;

// Starts inverted, so the first Add sets both ends of each axis and a box without points reads as
// Empty. Holds accepts touching edges, so a hole sharing a node with its outer ring still passes
// the quick test in Contains.
struct Bounds {
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    void Add(const Point& p) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    bool Empty() const { return minX > maxX; }
    bool Holds(const Bounds& b) const {
        return minX <= b.minX && minY <= b.minY && maxX >= b.maxX && maxY >= b.maxY;
    }
};

// Twice the signed area: positive for a counter-clockwise ring.
double SignedArea2(const Ring& ring) {
    // The ring must repeat its first point at the end, since no closing edge is added here. The
    // square (0,0), (4,0), (4,4), (0,4), (0,0) gives 0 + 16 + 16 + 0 = 32, twice its area.
    double sum = 0;
    for (size_t i = 0; i + 1 < ring.size(); ++i) sum += ring[i].x * ring[i + 1].y - ring[i + 1].x * ring[i].y;
    return sum;
}

enum Location { OUTSIDE, INSIDE, ON_BOUNDARY };

// Casts a ray from p towards larger x and flips inside at each edge it crosses. In a square from
// (0,0) to (4,4) with p = (1,2), the right edge is met at x = 4 and flips it; the left edge, at x
// = 0, does not, so p is INSIDE.
Location Locate(const Point& p, const Ring& ring) {
    bool inside = false;
    for (size_t i = 0; i + 1 < ring.size(); ++i) {
        const Point& a = ring[i];
        const Point& b = ring[i + 1];
        // Zero when p is on the line through a and b; the range tests limit that to the segment.
        // If p equals a, both differences are zero, so a shared vertex is recognised without
        // rounding error.
        double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (cross == 0 && p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
            p.y <= std::max(a.y, b.y))
            return ON_BOUNDARY;
        // Counting a level end as not above keeps a vertex the ring passes through from being
        // counted twice. It also skips horizontal edges, so the division below never has a zero
        // divisor.
        if ((a.y > p.y) != (b.y > p.y)) {
            double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (p.x < x) inside = !inside;
        }
    }
    return inside ? INSIDE : OUTSIDE;
}

// Whether inner lies inside outer. Rings of a coverage may share nodes, so
// the first vertex (or edge midpoint) off outer's boundary decides.
bool Contains(const Ring& outer, const Bounds& outerBounds, const Ring& inner, const Bounds& innerBounds) {
    if (!outerBounds.Holds(innerBounds)) return false;
    for (const Point& p : inner) {
        Location where = Locate(p, outer);
        if (where != ON_BOUNDARY) return where == INSIDE;
    }
    // Reached when the vertices of inner all lie on outer's boundary, as when a hole's corners
    // touch it. The middle of an edge can still decide.
    for (size_t i = 0; i + 1 < inner.size(); ++i) {
        Point middle{(inner[i].x + inner[i + 1].x) / 2, (inner[i].y + inner[i + 1].y) / 2};
        Location where = Locate(middle, outer);
        if (where != ON_BOUNDARY) return where == INSIDE;
    }
    // Nothing left the boundary, as with two identical rings; answering false both ways keeps
    // either from becoming the other's hole.
    return false;
}

// The path's figures as closed rings. Where two arcs meet the path holds
// their shared node twice; one is enough. A ring with fewer than three
// distinct points encloses nothing and is left out.
std::vector<Ring> RingsOf(const OvShapeInfo& shape) {
    std::vector<Ring> rings;
    Ring ring;
    auto finish = [&] {
        if (!ring.empty() && ring.front() != ring.back()) ring.push_back(ring.front());
        // Three points plus the repeated first make four: A, B, C becomes A, B, C, A and stays,
        // while A, B becomes A, B, A and is dropped.
        if (ring.size() >= 4) rings.push_back(std::move(ring));
        ring.clear();
    };
    for (int32_t i = 0; i < shape.pointCount; ++i) {
        // The close bit can accompany the point type, so it is masked off first. Testing this
        // ahead of Finite lets a move-to with an unusable coordinate still end the previous
        // figure.
        if ((shape.types[i] & ~PT_CLOSEFIGURE_BIT) == PT_MOVETO_TYPE) finish();
        if (!Finite(shape.xy[i])) continue;
        Point p{shape.xy[i].x, shape.xy[i].y};
        if (ring.empty() || ring.back() != p) ring.push_back(p);
    }
    finish();
    return rings;
}

void AppendPosition(std::string& out, const Point& p) {
    out += '[';
    AppendJsonNumber(out, p.x);
    out += ',';
    AppendJsonNumber(out, p.y);
    out += ']';
}

void AppendRing(std::string& out, const Ring& ring) {
    out += '[';
    for (size_t i = 0; i < ring.size(); ++i) {
        if (i > 0) out += ',';
        AppendPosition(out, ring[i]);
    }
    out += ']';
}

// Even-odd nesting, as the painter fills the path: a ring inside an even
// number of others is an outer ring, counter-clockwise; one inside an odd
// number is a hole, clockwise, of the innermost outer ring around it.
void AppendPolygonGeometry(std::string& out, std::vector<Ring> rings) {
    const size_t n = rings.size();
    if (n == 0) {
        out += "null";
        return;
    }
    std::vector<Bounds> bounds(n);
    std::vector<double> area(n);
    for (size_t i = 0; i < n; ++i) {
        for (const Point& p : rings[i]) bounds[i].Add(p);
        area[i] = std::fabs(SignedArea2(rings[i]));
    }
    std::vector<std::vector<size_t>> around(n);   // the rings each ring lies in
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (i != j && Contains(rings[j], bounds[j], rings[i], bounds[i])) around[i].push_back(j);
    std::vector<size_t> outers;
    std::vector<std::vector<size_t>> holes(n);
    // The number of surrounding rings is the depth. With A around B around C the depths are 0, 1
    // and 2: A is outer, B is a hole of A, and C, an island in that hole, is outer again.
    for (size_t i = 0; i < n; ++i) {
        size_t depth = around[i].size();
        size_t parent = n;
        if (depth % 2 == 1) {
            // The parent must lie exactly one level up; among several, the smallest area wins. Its
            // depth is even, so it is in outers itself and its holes are written with it.
            for (size_t j : around[i])
                if (around[j].size() == depth - 1 && (parent == n || area[j] < area[parent])) parent = j;
        }
        // Here n means no parent. A ring of odd depth that found none is written as a polygon of
        // its own instead of being lost.
        if (parent == n) {
            outers.push_back(i);
        } else {
            holes[parent].push_back(i);
        }
    }
    for (size_t i : outers)
        if (SignedArea2(rings[i]) < 0) std::reverse(rings[i].begin(), rings[i].end());
    for (size_t i = 0; i < n; ++i)
        for (size_t h : holes[i])
            if (SignedArea2(rings[h]) > 0) std::reverse(rings[h].begin(), rings[h].end());

    auto appendPolygon = [&](size_t outer) {
        out += '[';
        AppendRing(out, rings[outer]);
        for (size_t h : holes[outer]) {
            out += ',';
            AppendRing(out, rings[h]);
        }
        out += ']';
    };
    if (outers.size() == 1) {
        out += "{\"type\":\"Polygon\",\"coordinates\":";
        appendPolygon(outers[0]);
    } else {
        out += "{\"type\":\"MultiPolygon\",\"coordinates\":[";
        for (size_t k = 0; k < outers.size(); ++k) {
            if (k > 0) out += ',';
            appendPolygon(outers[k]);
        }
        out += ']';
    }
    out += '}';
}

void AppendLineGeometry(std::string& out, const OvShapeInfo& shape) {
    Ring line;
    // Unusable points are skipped and their neighbours joined; unlike in RingsOf, repeated points
    // stay.
    for (int32_t i = 0; i < shape.pointCount; ++i)
        if (Finite(shape.xy[i])) line.push_back(Point{shape.xy[i].x, shape.xy[i].y});
    if (line.size() < 2) {
        out += "null";
        return;
    }
    out += "{\"type\":\"LineString\",\"coordinates\":";
    AppendRing(out, line);
    out += '}';
}

void AppendPointGeometry(std::string& out, const OvShapeInfo& shape) {
    if (shape.pointCount != 1 || !Finite(shape.xy[0])) {
        out += "null";
        return;
    }
    out += "{\"type\":\"Point\",\"coordinates\":";
    AppendPosition(out, Point{shape.xy[0].x, shape.xy[0].y});
    out += '}';
}

void AppendValue(std::string& out, const infotables::Value& value) {
    switch (value.kind) {
    case infotables::Value::Null: out += "null"; break;
    case infotables::Value::String: out += JsonString(value.text); break;
    // Copied digit for digit, so a long integer is not rounded by a trip through double; the text
    // must already be a valid JSON number.
    case infotables::Value::Integer: out += value.text; break;
    case infotables::Value::Real: AppendJsonNumber(out, value.real); break;
    }
}

// "layer" first, then the record's items; an item of that name would
// repeat the key and is left out.
void AppendProperties(std::string& out, const char* layer, const infotables::Table* table, long record) {
    out += "\"properties\":{\"layer\":\"";
    out += layer;
    out += '"';
    // Records count from 0. One outside the table, such as the -1 of a label without a polygon,
    // leaves just the layer property.
    if (table && record >= 0 && record < table->recordCount) {
        for (size_t k = 0; k < table->items.size(); ++k) {
            if (table->items[k].name == "layer") continue;
            out += ',';
            out += JsonString(table->items[k].name);
            out += ':';
            AppendValue(out, table->At(static_cast<size_t>(record), k));
        }
    }
    out += '}';
}

int32_t BuildGeoJson(const DrawingHandle& drawing, const FeatureAttributes& attributes, std::string* json) {
    const int32_t count = ovShapeCount(&drawing);
    // The shapes are kept from this first pass because the bbox, written ahead of the features,
    // needs the whole extent. A negative count gives an empty vector.
    std::vector<OvShapeInfo> shapes(static_cast<size_t>(count > 0 ? count : 0));
    // The bbox spans the shapes themselves: the drawing's own extent is widened.
    Bounds extent;
    for (int32_t i = 0; i < count; ++i) {
        int32_t result = ovShapeAt(&drawing, i, &shapes[static_cast<size_t>(i)]);
        if (result != RESULT_OK) return result;
        const OvShapeInfo& s = shapes[static_cast<size_t>(i)];
        for (int32_t k = 0; k < s.pointCount; ++k)
            if (Finite(s.xy[k])) extent.Add(Point{s.xy[k].x, s.xy[k].y});
    }

    std::string& out = *json;
    out = "{\"type\":\"FeatureCollection\"";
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
    long paths = 0, polylines = 0, points = 0;
    bool first = true;
    // --no-labels: the drawing keeps its points, marked to be left out.
    const bool hidePoints = (ovOptions(&drawing) & OPTION_HIDE_POINTS) != 0;
    for (const OvShapeInfo& shape : shapes) {
        // Skipped shapes must leave before the separator is written, or a stray comma would break
        // the JSON.
        if (shape.kind != SHAPE_PATH && shape.kind != SHAPE_POLYLINE && shape.kind != SHAPE_POINT) continue;
        if (shape.kind == SHAPE_POINT && hidePoints) continue;
        out += first ? "\n" : ",\n";
        first = false;
        out += "{\"type\":\"Feature\",";
        switch (shape.kind) {
        case SHAPE_PATH:
            // The first PAL record, the universe, has no path: path i is record i + 2.
            AppendProperties(out, "polygon", attributes.polygons, paths + 1);
            out += ",\"geometry\":";
            if (shape.types) {
                AppendPolygonGeometry(out, RingsOf(shape));
            } else {
                out += "null";
            }
            ++paths;
            break;
        case SHAPE_POLYLINE:
            AppendProperties(out, "arc", attributes.arcs, polylines);
            out += ",\"geometry\":";
            AppendLineGeometry(out, shape);
            ++polylines;
            break;
        default: {
            // Polygon numbers count from 1, the universe included, and records from 0: a label
            // naming polygon 3 takes record 2, as the second path does. Number 0 gives -1, hence
            // no attributes.
            long record = -1;
            if (attributes.labels && static_cast<size_t>(points) < attributes.labels->size())
                record = static_cast<long>((*attributes.labels)[static_cast<size_t>(points)].polygon) - 1;
            AppendProperties(out, "label", attributes.labels ? attributes.polygons : nullptr, record);
            out += ",\"geometry\":";
            AppendPointGeometry(out, shape);
            ++points;
            break;
        }
        }
        out += '}';
    }
    out += "\n]}\n";
    return RESULT_OK;
}

// NaN differs from itself, so a coordinate that is NaN on both sides needs its own test to match.
bool SameCoordinate(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

FeatureAttributes PairAttributes(const DrawingHandle& drawing, const CoverageScan& scan, const std::string& name,
                                 std::vector<std::string>* notes) {
    FeatureAttributes pairs;
    const long paths = ovShapeCountOfKind(&drawing, SHAPE_PATH);
    const long polylines = ovShapeCountOfKind(&drawing, SHAPE_POLYLINE);
    const long points = ovShapeCountOfKind(&drawing, SHAPE_POINT);
    const infotables::Table* pat = infotables::FindTable(scan.tables, ".PAT");
    const infotables::Table* aat = infotables::FindTable(scan.tables, ".AAT");

    // A table of another size belongs to other shapes: better no attributes
    // than someone else's.
    if (pat && paths > 0) {
        if (pat->recordCount == paths + 1) {
            pairs.polygons = pat;
        } else {
            notes->push_back(name + ": the table " + pat->name + " has " + std::to_string(pat->recordCount) +
                             " records for " + std::to_string(paths + 1) +
                             " polygons (the universe included); the polygons are written without its attributes");
        }
    }
    if (aat && polylines > 0) {
        if (aat->recordCount == polylines) {
            pairs.arcs = aat;
        } else {
            notes->push_back(name + ": the table " + aat->name + " has " + std::to_string(aat->recordCount) +
                             " records for " + std::to_string(polylines) +
                             " arcs; the arcs are written without its attributes");
        }
    }
    const bool hidePoints = (ovOptions(&drawing) & OPTION_HIDE_POINTS) != 0;
    // Labels find their record by polygon number, so a table refused for the polygons is not used
    // for labels either. Without paths the check above did not run, and matching labels alone make
    // the table pair.
    if (pat && points > 0 && !hidePoints && (pairs.polygons || paths == 0) && pat->recordCount > 0) {
        // Only labels read exactly as the filter read them name their polygons.
        bool same = scan.labels.size() == static_cast<size_t>(points);
        // Here i walks the shapes of all kinds while k advances on points; the size comparison
        // above keeps k inside scan.labels.
        for (int32_t i = 0, k = 0; same && i < ovShapeCount(&drawing); ++i) {
            OvShapeInfo shape;
            if (ovShapeAt(&drawing, i, &shape) != RESULT_OK) {
                same = false;
            } else if (shape.kind == SHAPE_POINT) {
                const LabelRecord& label = scan.labels[static_cast<size_t>(k++)];
                same = shape.pointCount == 1 && SameCoordinate(shape.xy[0].x, label.x) &&
                       SameCoordinate(shape.xy[0].y, label.y);
            }
        }
        if (same) {
            pairs.polygons = pat;
            pairs.labels = &scan.labels;
        } else {
            notes->push_back(name + ": the LAB records do not read as the label points the filter made; "
                             "the labels are written without the attributes of " + pat->name);
        }
    }
    return pairs;
}

int32_t MakeGeoJson(const DrawingHandle& drawing, const FeatureAttributes& attributes, std::string* json) {
    try {
        int32_t result = BuildGeoJson(drawing, attributes, json);
        if (result != RESULT_OK) json->clear();
        return result;
    } catch (const std::bad_alloc&) {
        // Swapping with an empty string releases the partial document's memory, where clear()
        // would usually keep the capacity.
        std::string().swap(*json);
        return RESULT_NO_MEMORY;
    }
}

bool IsGeoJsonName(const std::string& path) {
    return HasExtension(path, ".geojson") || HasExtension(path, ".json");
}

}  // namespace e00view
