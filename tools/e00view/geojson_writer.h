// Writes a drawing the filter filled as GeoJSON (RFC 7946), with the
// attributes of the coverage's INFO tables: one Feature per path, polyline
// and label point, in the drawing's order, each with a "layer" property of
// "polygon", "arc" or "label".
#ifndef E00VIEW_GEOJSON_WRITER_H
#define E00VIEW_GEOJSON_WRITER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "coverage_scan.h"
#include "host/orvessa.h"

namespace e00view {

// Which table record each feature takes; null tables where none pairs.
struct FeatureAttributes {
    const infotables::Table* polygons = nullptr;   // the PAT: path i takes record i + 1
    const infotables::Table* arcs = nullptr;       // the AAT: polyline i takes record i
    // Labels: the PAT record of the polygon each label names, when the
    // labels the scan read are the drawing's points.
    const std::vector<LabelRecord>* labels = nullptr;
};

// Pairs the scan's tables with the drawing's shapes. A table that does not
// fit the shapes pairs with nothing, and a sentence naming the file says why.
FeatureAttributes PairAttributes(const DrawingHandle& drawing, const CoverageScan& scan, const std::string& name,
                                 std::vector<std::string>* notes);

// RESULT_OK and the document in *json, or the failure's result code.
int32_t MakeGeoJson(const DrawingHandle& drawing, const FeatureAttributes& attributes, std::string* json);

// True when the name ends in ".geojson" or ".json", in any case.
bool IsGeoJsonName(const std::string& path);

}  // namespace e00view

#endif
