// What `e00view info` prints: a short text, or one JSON object per file.
#ifndef E00VIEW_WRITE_INFO_WRITER_H
#define E00VIEW_WRITE_INFO_WRITER_H

#include <string>
#include <vector>

#include "coordinate_system.h"
#include "e00grid.h"
#include "infotables.h"
#include "write/figures.h"

namespace e00view {

// The coordinate system the PRJ section names, as info reports it.
struct CrsReport {
    bool known = false;
    std::string name;         // "NAD27 / UTM zone 13N"
    std::string epsg;         // "EPSG:26713", or "" when PROJ identifies none
    bool toWgs84 = false;     // PROJ has operations to WGS 84
    // Those that took the coverage's positions, most positions first.
    std::vector<projection::Operation> operations;
};

// The records the filter left out as malformed, and the other damaged
// places of the text, as info reports them.
struct DamageReport {
    long records = 0;
    bool recordsOnly = true;  // all of them malformed records, none another damaged place
    long linesLost = 0;       // theirs and the lines passed over after them
    long firstLine = 0;
    std::string firstSection;   // "ARC", "LAB", "PAL", another section's keyword, or "" outside any
    std::string firstText;      // that line, or its start
};

// The grid of a GRD section, as info reports it.
struct GridReport {
    const e00grid::Grid* grid = nullptr;
    bool statistics = false;   // the STA table's, which follow
    double minimum = 0, maximum = 0, mean = 0, stdDev = 0;
    std::string damage;        // the sentence for what did not read; "" for a whole grid
};

// projection and crs are null for an export without a PRJ section, damage
// for one without malformed records, grid for one without a grid.
std::string InfoText(const std::string& path, const CoverageFigures& report,
                     const std::vector<infotables::Table>& tables, const std::vector<std::string>* projection,
                     const CrsReport* crs, const DamageReport* damage, const GridReport* grid = nullptr);
// {"file":..., "extent":{"min_x":..,"min_y":..,"max_x":..,"max_y":..}, "width":..,
//  "height":.., "bits_per_pixel":.., "polylines":.., "paths":.., "points":..,
//  then, when the export has them, "tables":[{"name":..,"items":..,"records":..}...],
//  "projection":[lines...] and "crs":{"name":..,"epsg":..|null,"operation":..|null,
//  "accuracy":..|null,"ballpark":..,"operations":[{"name":..,"accuracy":..|null,
//  "ballpark":..,"positions":..}...]} (null when it cannot be read; "operation"
//  and the two after it are the first of "operations", which took the most) and
//  "malformed":{"records":..,"lines_lost":..,"first_line":..,"section":..,"text":..},
//  "grid":{"columns":..,"rows":..,"cell_size":[x,y],"cell_type":"integer"|"float",
//  "nodata":..,"lower_left":[x,y],"upper_right":[x,y],"statistics":{"min":..,"max":..,
//  "mean":..,"stddev":..}|null,"valid_cells":..,"nodata_cells":..,"damage":..|null},
//  then "compressed":true|false}
std::string InfoJson(const std::string& path, const CoverageFigures& report,
                     const std::vector<infotables::Table>& tables, const std::vector<std::string>* projection,
                     const CrsReport* crs, const DamageReport* damage, const GridReport* grid = nullptr);

}  // namespace e00view

#endif
