#include "coverage/layers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "platform/orvessa/orvessa_ext.h"
#include "write/column_names.h"
#include "write/drawing_points.h"
#include "write/ring_repair.h"

namespace e00view {

const char* const kLayerNames[5] = {"polygons", "arcs", "labels", "annotation", "nodes"};

namespace {

// The labels' own columns, before the PAT's items.
const char* const kLabelColumns[2] = {"LABEL-ID", "POLYGON#"};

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

// A table and the names its items are written under, one each.
struct Attributes {
    const infotables::Table* table = nullptr;
    std::vector<std::string> columns;
};

// The sentence for names written other than as the file has them, naming
// each as it became; empty when none is.
std::string RenamedNote(const std::string& file, const char* noun, const std::string& whose,
                        const std::vector<std::string>& names, const std::vector<std::string>& columns) {
    std::vector<size_t> renamed;
    for (size_t k = 0; k < names.size(); ++k)
        if (columns[k] != names[k]) renamed.push_back(k);
    if (renamed.empty()) return std::string();
    const bool one = renamed.size() == 1;
    std::string note = file + ": " + std::to_string(renamed.size()) + " " + noun + (one ? " " : "s ") + whose +
                       (one ? " has" : " have") + " the name of another column, case aside, and " +
                       (one ? "is" : "are") + " written under " + (one ? "a name of its own: " : "names of their own: ");
    // A thousand repeats of one name are told by the first few and the last.
    const size_t shown = renamed.size() <= 6 ? renamed.size() : 5;
    for (size_t i = 0; i < shown; ++i) note += (i ? ", " : "") + names[renamed[i]] + " as " + columns[renamed[i]];
    if (shown < renamed.size()) {
        const size_t last = renamed.back();
        note += " and " + std::to_string(renamed.size() - shown) + " more, the last " + names[last] + " as " + columns[last];
    }
    return note;
}

// The table's items under names of their own: their text through the code
// page of the values, then made distinct from each other's, from the
// columns every layer has and from those the layers holding the table add
// (ours). Renames are told once, here, whichever layers hold the table.
Attributes AttributesOf(const infotables::Table& table, std::vector<std::string> ours, CodePage page,
                        const std::string& file, std::vector<std::string>* notes) {
    Attributes attributes;
    attributes.table = &table;
    std::vector<std::string> names;
    for (const infotables::Item& item : table.items) names.push_back(NameToUtf8(item.name, page));
    ours.insert(ours.end(), std::begin(kOwnColumns), std::end(kOwnColumns));
    attributes.columns = DistinctNames(ours, names);
    const std::string note =
        RenamedNote(file, "item", "of the table " + NameToUtf8(table.name, page), names, attributes.columns);
    if (!note.empty()) notes->push_back(note);
    return attributes;
}

// The table's items as fields after those the layer has already.
void AddTableFields(const Attributes& attributes, std::vector<Field>* fields) {
    const std::vector<infotables::Item>& items = attributes.table->items;
    for (size_t k = 0; k < items.size(); ++k) fields->push_back(Field{attributes.columns[k], TypeOf(items[k])});
}

// Appends the values of the record's items (nulls when record is out of
// the table) to the feature.
void AddRecord(const infotables::Table& table, long record, const std::vector<Field>& fields, CodePage page,
               Feature* feature) {
    const size_t items = table.items.size(), first = fields.size() - items;
    for (size_t i = 0; i < items; ++i) {
        if (record < 0 || record >= table.recordCount) {
            feature->values.push_back(Value{});
        } else {
            feature->values.push_back(ValueOf(table.At(static_cast<size_t>(record), i), fields[first + i].type, page));
        }
    }
}

Point At(double x, double y) { return Point{x, y}; }
bool FinitePoint(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

int32_t BuildPolygons(const Coverage& coverage, const Attributes& pat, const LayerRequest& request,
                      const std::string& name, Layer* layer, std::vector<std::string>* notes) {
    const DrawingHandle& drawing = **coverage.drawing;
    layer->name = kLayerNames[0];
    layer->kind = GeometryKind::Polygon;
    if (pat.table) AddTableFields(pat, &layer->fields);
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
        if (pat.table) AddRecord(*pat.table, paths + 1, layer->fields, request.codePage, &feature);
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

void BuildArcs(const TextScan& scan, const Attributes& aat, const std::string& cover, const LayerRequest& request,
               const std::string& name, Layer* layer, std::vector<std::string>* notes) {
    layer->name = kLayerNames[1];
    layer->kind = GeometryKind::Line;
    if (aat.table) {
        AddTableFields(aat, &layer->fields);
    } else {
        // The arc's own numbers, under the names the AAT gives them; a
        // cover named FNODE would give two FNODE#.
        const std::vector<std::string> names = {"FNODE#", "TNODE#", "LPOLY#", "RPOLY#", "LENGTH", cover + "#",
                                                cover + "-ID"};
        const std::vector<std::string> columns =
            DistinctNames(std::vector<std::string>(std::begin(kOwnColumns), std::end(kOwnColumns)), names);
        for (size_t k = 0; k < columns.size(); ++k)
            layer->fields.push_back(Field{columns[k], k == 4 ? FieldType::Real : FieldType::Integer});
        const std::string note = RenamedNote(name, "column", "of the arcs", names, columns);
        if (!note.empty()) notes->push_back(note);
    }
    long k = 0;
    for (const ArcRecord& arc : scan.arcs) {
        Feature feature;
        for (size_t i = 0; i + 1 < arc.xy.size(); i += 2)
            if (FinitePoint(arc.xy[i], arc.xy[i + 1])) feature.points.push_back(At(arc.xy[i], arc.xy[i + 1]));
        if (feature.points.size() < 2) feature.points.clear();
        if (aat.table) {
            AddRecord(*aat.table, k, layer->fields, request.codePage, &feature);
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
void BuildLabels(const TextScan& scan, const Attributes& pat, bool pointCoverage, const LayerRequest& request,
                 Layer* layer) {
    layer->name = kLayerNames[2];
    layer->kind = GeometryKind::Point;
    for (const char* own : kLabelColumns) layer->fields.push_back(Field{own, FieldType::Integer});
    if (pat.table) AddTableFields(pat, &layer->fields);
    long k = 0;
    for (const LabelRecord& label : scan.labels) {
        Feature feature;
        if (FinitePoint(label.x, label.y)) feature.points.push_back(At(label.x, label.y));
        feature.values = {IntegerValue(label.userId), IntegerValue(label.polygon)};
        if (pat.table)
            AddRecord(*pat.table, pointCoverage ? k : static_cast<long>(label.polygon) - 1, layer->fields,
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
void BuildNodes(const TextScan& scan, const Attributes& natItems, const LayerRequest& request, Layer* layer) {
    const infotables::Table& nat = *natItems.table;
    layer->name = kLayerNames[4];
    layer->kind = GeometryKind::Point;
    AddTableFields(natItems, &layer->fields);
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
        AddRecord(nat, k, layer->fields, request.codePage, &feature);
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
void BuildTable(const infotables::Table& table, const LayerRequest& request, const std::string& name,
                const LayerSet& made, Layer* layer, std::vector<std::string>* notes) {
    layer->name = TableLayerName(table.name);
    // Two tables whose names differ only where SQL cannot take them.
    while (made.Find(layer->name)) layer->name += "_";
    layer->kind = GeometryKind::None;
    layer->table = NameToUtf8(table.name, request.codePage);
    AddTableFields(AttributesOf(table, {}, request.codePage, name, notes), &layer->fields);
    for (long k = 0; k < table.recordCount; ++k) {
        Feature feature;
        AddRecord(table, k, layer->fields, request.codePage, &feature);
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
    const std::string cover = NameToUtf8(CoverName(scan, name), request.codePage);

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

    // The PAT's items are named alike in the polygons and the labels.
    Attributes patItems, aatItems, natItems;
    const infotables::Table* patHeld = paths > 0 ? polygonTable : request.labels ? labelTable : nullptr;
    if (patHeld)
        patItems = AttributesOf(*patHeld, std::vector<std::string>(std::begin(kLabelColumns), std::end(kLabelColumns)),
                                request.codePage, name, notes);
    if (aat && arcs > 0) aatItems = AttributesOf(*aat, {}, request.codePage, name, notes);
    if (nat) natItems = AttributesOf(*nat, {}, request.codePage, name, notes);
    if (paths > 0) {
        layers->layers.emplace_back();
        int32_t result = BuildPolygons(coverage, patItems, request, name, &layers->layers.back(), notes);
        if (result != RESULT_OK) return result;
    }
    if (arcs > 0) {
        layers->layers.emplace_back();
        BuildArcs(scan, aatItems, cover, request, name, &layers->layers.back(), notes);
    }
    if (labels > 0 && request.labels) {
        layers->layers.emplace_back();
        Attributes labelItems;
        if (labelTable) labelItems = patItems;
        BuildLabels(scan, labelItems, pointCoverage, request, &layers->layers.back());
    }
    if (!scan.annotation.empty()) {
        layers->layers.emplace_back();
        BuildAnnotation(scan, request, &layers->layers.back());
    }
    if (nat) {
        layers->layers.emplace_back();
        BuildNodes(scan, natItems, request, &layers->layers.back());
    }
    // No table is left out: what no layer holds goes as a table of its own.
    const bool labelsHeld = labels > 0 && request.labels;
    for (const infotables::Table& table : scan.tables) {
        const bool held = (&table == polygonTable && paths > 0) || (&table == labelTable && labelsHeld) ||
                          (&table == aat && arcs > 0) || &table == nat;
        if (held) continue;
        Layer layer;
        BuildTable(table, request, name, *layers, &layer, notes);
        layers->layers.push_back(std::move(layer));
    }
    return RESULT_OK;
}

}  // namespace e00view
