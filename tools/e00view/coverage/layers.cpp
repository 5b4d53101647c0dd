#include "coverage/layers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/orvessa/orvessa_ext.h"
#include "write/drawing_points.h"
#include "write/ring_repair.h"

namespace e00view {

const char* const kLayerNames[5] = {"polygons", "arcs", "labels", "annotation", "nodes"};

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The table's extension ("PAT" of "STATES.PAT"), in capitals.
std::string Extension(const std::string& table) {
    size_t dot = table.rfind('.');
    return dot == std::string::npos ? std::string() : Upper(table.substr(dot + 1));
}

// The coverage's name, as its tables and the EXP line give it: the prefix
// of the AAT and PAT items (<COVER>#, <COVER>-ID).
std::string CoverName(const TextScan& scan, const std::string& path) {
    for (const infotables::Table& table : scan.tables) {
        const std::string ext = Extension(table.name);
        if ((ext == "AAT" || ext == "PAT") && table.name.size() > 4) return Upper(table.name.substr(0, table.name.size() - 4));
    }
    std::string name = scan.exportName.empty() ? path : scan.exportName;
    size_t slash = name.find_last_of("/\\:");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    return Upper(name);
}

FieldType TypeOf(const infotables::Item& item) {
    switch (item.type) {
    case infotables::TYPE_DATE: return FieldType::Date;
    case infotables::TYPE_INTEGER:
    case infotables::TYPE_BINARY_INT: return FieldType::Integer;
    case infotables::TYPE_NUMBER:
    case infotables::TYPE_BINARY_REAL: return FieldType::Real;
    default: return FieldType::Text;
    }
}

Value IntegerValue(int64_t n) {
    Value v;
    v.kind = Value::Integer;
    v.integer = n;
    return v;
}

Value RealValue(double r) {
    Value v;
    v.kind = Value::Real;
    v.real = r;
    return v;
}

Value TextValue(const std::string& bytes, CodePage page) {
    Value v;
    if (bytes.empty()) return v;   // blanks are no value
    v.kind = Value::Text;
    v.text = TextToUtf8(bytes, page);
    return v;
}

Value ValueOf(const infotables::Value& value, FieldType type, CodePage page) {
    switch (value.kind) {
    case infotables::Value::Null: return Value{};
    case infotables::Value::Real: return RealValue(value.real);
    case infotables::Value::Integer: {
        int64_t n = 0;
        std::from_chars_result r = std::from_chars(value.text.data(), value.text.data() + value.text.size(), n);
        if (r.ec == std::errc()) return IntegerValue(n);
        // Past 64 bits: the nearest real rather than nothing.
        return RealValue(std::strtod(value.text.c_str(), nullptr));
    }
    case infotables::Value::String:
        // Dates come as ISO text already.
        return TextValue(value.text, page);
    }
    return Value{};
}

bool SameName(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// The table's items as fields after those the layer has already; an item
// of a name the layer has is left out.
std::vector<size_t> AddTableFields(const infotables::Table& table, std::vector<Field>* fields) {
    std::vector<size_t> taken;
    for (size_t k = 0; k < table.items.size(); ++k) {
        bool clash = false;
        for (const Field& field : *fields) clash = clash || SameName(field.name, table.items[k].name);
        if (clash) continue;
        fields->push_back(Field{table.items[k].name, TypeOf(table.items[k])});
        taken.push_back(k);
    }
    return taken;
}

// Appends the values of the record's items (nulls when record is out of
// the table) to the feature.
void AddRecord(const infotables::Table& table, const std::vector<size_t>& items, long record,
               const std::vector<Field>& fields, CodePage page, Feature* feature) {
    const size_t first = fields.size() - items.size();
    for (size_t i = 0; i < items.size(); ++i) {
        if (record < 0 || record >= table.recordCount) {
            feature->values.push_back(Value{});
        } else {
            feature->values.push_back(ValueOf(table.At(static_cast<size_t>(record), items[i]), fields[first + i].type, page));
        }
    }
}

Point At(double x, double y) { return Point{x, y}; }
bool FinitePoint(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

int32_t BuildPolygons(const Coverage& coverage, const infotables::Table* pat, const LayerRequest& request,
                      const std::string& name, Layer* layer, std::vector<std::string>* notes) {
    const DrawingHandle& drawing = **coverage.drawing;
    layer->name = kLayerNames[0];
    layer->kind = GeometryKind::Polygon;
    std::vector<size_t> items;
    if (pat) items = AddTableFields(*pat, &layer->fields);
    long paths = 0, crossing = 0;
    const int32_t count = ovShapeCount(&drawing);
    for (int32_t i = 0; i < count; ++i) {
        OvShapeInfo shape;
        int32_t result = ovShapeAt(&drawing, i, &shape);
        if (result != RESULT_OK) return result;
        if (shape.kind != SHAPE_PATH) continue;
        Feature feature;
        if (shape.types) {
            std::vector<Ring> rings = RingsOf(shape);
            bool cross = false;
            if (!rings.empty()) rings = RepairRings(std::move(rings), &cross);
            if (cross) ++crossing;
            if (!rings.empty()) feature.polygons = NestRings(std::move(rings));
        }
        // The first PAL record, the universe, has no path: path i is record i + 1.
        if (pat) AddRecord(*pat, items, paths + 1, layer->fields, request.codePage, &feature);
        layer->features.push_back(std::move(feature));
        ++paths;
    }
    if (crossing > 0)
        notes->push_back(name + ": " + std::to_string(crossing) + (crossing == 1 ? " polygon has" : " polygons have") +
                         " arcs that cross; written as the arcs run, not valid as simple features");
    return RESULT_OK;
}

double Length(const ArcRecord& arc) {
    double sum = 0;
    for (size_t i = 2; i + 1 < arc.xy.size(); i += 2) {
        // Not std::hypot: the C libraries of the two builds round it apart,
        // and a square root is rounded the same everywhere.
        const double dx = arc.xy[i] - arc.xy[i - 2], dy = arc.xy[i + 1] - arc.xy[i - 1];
        sum += std::sqrt(dx * dx + dy * dy);
    }
    return sum;
}

void BuildArcs(const TextScan& scan, const infotables::Table* aat, const std::string& cover, const LayerRequest& request,
               Layer* layer) {
    layer->name = kLayerNames[1];
    layer->kind = GeometryKind::Line;
    std::vector<size_t> items;
    if (aat) {
        items = AddTableFields(*aat, &layer->fields);
    } else {
        // The arc's own numbers, under the names the AAT gives them.
        const char* own[] = {"FNODE#", "TNODE#", "LPOLY#", "RPOLY#"};
        for (const char* field : own) layer->fields.push_back(Field{field, FieldType::Integer});
        layer->fields.push_back(Field{"LENGTH", FieldType::Real});
        layer->fields.push_back(Field{cover + "#", FieldType::Integer});
        layer->fields.push_back(Field{cover + "-ID", FieldType::Integer});
    }
    long k = 0;
    for (const ArcRecord& arc : scan.arcs) {
        Feature feature;
        for (size_t i = 0; i + 1 < arc.xy.size(); i += 2)
            if (FinitePoint(arc.xy[i], arc.xy[i + 1])) feature.points.push_back(At(arc.xy[i], arc.xy[i + 1]));
        if (feature.points.size() < 2) feature.points.clear();
        if (aat) {
            AddRecord(*aat, items, k, layer->fields, request.codePage, &feature);
        } else {
            feature.values = {IntegerValue(arc.fromNode), IntegerValue(arc.toNode), IntegerValue(arc.leftPolygon),
                              IntegerValue(arc.rightPolygon), RealValue(Length(arc)), IntegerValue(arc.number),
                              IntegerValue(arc.userId)};
        }
        layer->features.push_back(std::move(feature));
        ++k;
    }
}

// Which PAT record label i takes: its polygon's in a polygon coverage, its
// own (in file order) in a point coverage; -1 for none.
void BuildLabels(const TextScan& scan, const infotables::Table* pat, bool pointCoverage, const LayerRequest& request,
                 Layer* layer) {
    layer->name = kLayerNames[2];
    layer->kind = GeometryKind::Point;
    layer->fields.push_back(Field{"LABEL-ID", FieldType::Integer});
    layer->fields.push_back(Field{"POLYGON#", FieldType::Integer});
    std::vector<size_t> items;
    if (pat) items = AddTableFields(*pat, &layer->fields);
    long k = 0;
    for (const LabelRecord& label : scan.labels) {
        Feature feature;
        if (FinitePoint(label.x, label.y)) feature.points.push_back(At(label.x, label.y));
        feature.values = {IntegerValue(label.userId), IntegerValue(label.polygon)};
        if (pat) AddRecord(*pat, items, pointCoverage ? k : static_cast<long>(label.polygon) - 1, layer->fields,
                           request.codePage, &feature);
        layer->features.push_back(std::move(feature));
        ++k;
    }
}

void BuildAnnotation(const TextScan& scan, const LayerRequest& request, Layer* layer) {
    layer->name = kLayerNames[3];
    layer->kind = GeometryKind::Point;
    layer->fields = {Field{"SUBCLASS", FieldType::Text}, Field{"TEXT", FieldType::Text},
                     Field{"HEIGHT", FieldType::Real}, Field{"LEVEL", FieldType::Integer},
                     Field{"USER-ID", FieldType::Integer}};
    for (const AnnotationRecord& text : scan.annotation) {
        Feature feature;
        if (text.anchored && FinitePoint(text.x, text.y)) feature.points.push_back(At(text.x, text.y));
        feature.values = {TextValue(text.subclass, request.codePage), TextValue(text.text, request.codePage),
                          RealValue(text.height), IntegerValue(text.level), IntegerValue(text.userId)};
        layer->features.push_back(std::move(feature));
    }
}

// One point per NAT record, record k being node k + 1, where the arcs
// that start or end at the node put it; a node no arc reaches has no
// geometry.
void BuildNodes(const TextScan& scan, const infotables::Table& nat, const LayerRequest& request, Layer* layer) {
    layer->name = kLayerNames[4];
    layer->kind = GeometryKind::Point;
    const std::vector<size_t> items = AddTableFields(nat, &layer->fields);
    const long count = nat.recordCount;
    std::vector<Point> at(static_cast<size_t>(count));
    std::vector<char> placed(static_cast<size_t>(count), 0);
    auto place = [&](int32_t node, double x, double y) {
        if (node < 1 || node > count || placed[node - 1] || !FinitePoint(x, y)) return;
        at[node - 1] = At(x, y);
        placed[node - 1] = 1;
    };
    for (const ArcRecord& arc : scan.arcs) {
        if (arc.xy.size() < 2) continue;
        place(arc.fromNode, arc.xy[0], arc.xy[1]);
        place(arc.toNode, arc.xy[arc.xy.size() - 2], arc.xy[arc.xy.size() - 1]);
    }
    for (long k = 0; k < count; ++k) {
        Feature feature;
        if (placed[k]) feature.points.push_back(at[k]);
        AddRecord(nat, items, k, layer->fields, request.codePage, &feature);
        layer->features.push_back(std::move(feature));
    }
}

// A table's name as a GeoPackage table's: lower case, the dot and whatever
// SQL would have to quote as underscores ("LANDLI.TIC" -> "landli_tic").
std::string TableLayerName(const std::string& table) {
    std::string name;
    for (char c : table) {
        const unsigned char u = static_cast<unsigned char>(c);
        name += std::isalnum(u) && u < 0x80 ? static_cast<char>(std::tolower(u)) : '_';
    }
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name = "t_" + name;
    return name;
}

// A table no layer of features holds (a lookup table, the TIC and BND,
// the records of features drawn nowhere here), as a table of its own.
void BuildTable(const infotables::Table& table, const LayerRequest& request, const LayerSet& made, Layer* layer) {
    layer->name = TableLayerName(table.name);
    // Two tables whose names differ only where SQL cannot take them.
    while (made.Find(layer->name)) layer->name += "_";
    layer->kind = GeometryKind::None;
    layer->table = table.name;
    const std::vector<size_t> items = AddTableFields(table, &layer->fields);
    for (long k = 0; k < table.recordCount; ++k) {
        Feature feature;
        AddRecord(table, items, k, layer->fields, request.codePage, &feature);
        layer->features.push_back(std::move(feature));
    }
}

}  // namespace

int32_t BuildLayers(const Coverage& coverage, const LayerRequest& request, const std::string& name, LayerSet* layers,
                    std::vector<std::string>* notes) {
    *layers = LayerSet{};
    const TextScan& scan = coverage.scan;
    const DrawingHandle& drawing = **coverage.drawing;
    const long paths = ovShapeCountOfKind(&drawing, SHAPE_PATH);
    const long arcs = static_cast<long>(scan.arcs.size());
    const long labels = static_cast<long>(scan.labels.size());
    const infotables::Table* pat = infotables::FindTable(scan.tables, ".PAT");
    const infotables::Table* aat = infotables::FindTable(scan.tables, ".AAT");
    const std::string cover = CoverName(scan, name);

    // A table of another size belongs to other features: better no
    // attributes than someone else's.
    const infotables::Table* polygonTable = nullptr;
    const infotables::Table* labelTable = nullptr;
    bool pointCoverage = false;
    if (pat && paths > 0) {
        if (pat->recordCount == paths + 1) {
            polygonTable = labelTable = pat;
        } else {
            notes->push_back(name + ": the table " + pat->name + " has " + std::to_string(pat->recordCount) +
                             " records for " + std::to_string(paths + 1) +
                             " polygons (the universe included); the polygons are written without its attributes");
        }
    } else if (pat && labels > 0) {
        // A point coverage: one record per label, no universe.
        if (pat->recordCount == labels) {
            labelTable = pat;
            pointCoverage = true;
        } else if (request.labels) {
            notes->push_back(name + ": the table " + pat->name + " has " + std::to_string(pat->recordCount) +
                             " records for " + std::to_string(labels) +
                             " labels; the labels are written without its attributes");
        }
    }
    if (aat && arcs > 0 && aat->recordCount != arcs) {
        notes->push_back(name + ": the table " + aat->name + " has " + std::to_string(aat->recordCount) +
                         " records for " + std::to_string(arcs) + " arcs; the arcs are written without its attributes");
        aat = nullptr;
    }
    // The NAT places its nodes by the arcs; without them it is a table like any other.
    const infotables::Table* nat = arcs > 0 ? infotables::FindTable(scan.tables, ".NAT") : nullptr;
    if (nat && nat->recordCount == 0) nat = nullptr;

    if (paths > 0) {
        layers->layers.emplace_back();
        int32_t result = BuildPolygons(coverage, polygonTable, request, name, &layers->layers.back(), notes);
        if (result != RESULT_OK) return result;
    }
    if (arcs > 0) {
        layers->layers.emplace_back();
        BuildArcs(scan, aat, cover, request, &layers->layers.back());
    }
    if (labels > 0 && request.labels) {
        layers->layers.emplace_back();
        BuildLabels(scan, labelTable, pointCoverage, request, &layers->layers.back());
    }
    if (!scan.annotation.empty()) {
        layers->layers.emplace_back();
        BuildAnnotation(scan, request, &layers->layers.back());
    }
    if (nat) {
        layers->layers.emplace_back();
        BuildNodes(scan, *nat, request, &layers->layers.back());
    }
    // No table is left out: what no layer holds goes as a table of its own.
    const bool labelsHeld = labels > 0 && request.labels;
    for (const infotables::Table& table : scan.tables) {
        const bool held = (&table == polygonTable && paths > 0) || (&table == labelTable && labelsHeld) ||
                          (&table == aat && arcs > 0) || &table == nat;
        if (held) continue;
        Layer layer;
        BuildTable(table, request, *layers, &layer);
        layers->layers.push_back(std::move(layer));
    }
    return RESULT_OK;
}

}  // namespace e00view
