// render and convert of an export's grid: its cells as a GeoTIFF, or
// painted with a colour ramp, beside what the filter makes of its shapes.
#ifndef E00VIEW_CLI_GRID_COMMANDS_H
#define E00VIEW_CLI_GRID_COMMANDS_H

#include <string>

#include "batch/job.h"
#include "cli/options.h"
#include "coverage/coverage.h"

namespace e00view {

// convert FILE -o OUT.tif: the grid of the export as a GeoTIFF (and, when
// it has a VAT, OUT.tif.aux.xml with its raster attribute table).
JobOutput ConvertGeoTiff(const FilterModule& filter, const Options& options, const std::string& path,
                         const std::string& output);

// The sentence for a grid that was not read whole, as render and convert
// give it: why nothing was written, or with --partial the warning beside
// what was. "" for a whole grid.
std::string GridDamageNote(const Options& options, const e00grid::Grid& grid, const std::string& path);

}  // namespace e00view

#endif
