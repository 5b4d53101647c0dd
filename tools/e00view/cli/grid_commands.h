// render and convert of an export's grid: its cells as a GeoTIFF, or
// painted with a colour ramp, beside what the filter makes of its shapes.
#ifndef E00VIEW_CLI_GRID_COMMANDS_H
#define E00VIEW_CLI_GRID_COMMANDS_H

#include <string>

#include "batch/job.h"
#include "cli/options.h"
#include "coverage/coverage.h"
#include "files/output_file.h"

namespace e00view {

// convert FILE -o OUT.tif: the grid of the export as a GeoTIFF (and, when
// it has a VAT, OUT.tif.aux.xml with its raster attribute table).
JobOutput ConvertGeoTiff(const FilterModule& filter, const Options& options, const std::string& path,
                         const std::string& output);

// render FILE -o OUT.png of a coverage that hasGrid(): the grid painted into
// out (opened by the caller), with the world file and its .aux.xml when asked.
JobOutput RenderGrid(const Options& options, const Coverage& coverage, const std::string& path,
                     const std::string& output, OutputFile& out);

// The sentence for a grid that was not read whole, as render and convert
// give it: why nothing was written, or with --partial the warning beside
// what was. "" for a whole grid.
std::string GridDamageNote(const Options& options, const e00grid::Grid& grid, const std::string& path);

}  // namespace e00view

#endif
