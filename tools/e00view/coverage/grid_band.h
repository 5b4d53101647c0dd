// What a GeoTIFF or a picture of the coverage's grid says beside its cells:
// the band's statistics (the STA table's, else the cells'), the vertical
// unit of the PRJ section, the coordinate system, and the VAT.
#ifndef E00VIEW_COVERAGE_GRID_BAND_H
#define E00VIEW_COVERAGE_GRID_BAND_H

#include <string>

#include "coverage/coverage.h"
#include "write/geotiff_writer.h"
#include "write/info_writer.h"

namespace e00view {

// The grid's band of a coverage that hasGrid(); its CRS when the load read one.
GridBand GridBandOf(const Coverage& coverage);

// What info says of the grid of a coverage that hasGrid(); name names the file.
GridReport ReportGrid(const Coverage& coverage, const std::string& name);

// The INFO table NAME.STA or NAME.VAT of the grid; null when there is none.
const infotables::Table* GridTable(const Coverage& coverage, const char* suffix);

// The STA table's four statistics; false when it has none that read.
bool GridStatistics(const infotables::Table& sta, double* minimum, double* maximum, double* mean, double* stdDev);

// What the PRJ section's Zunits line names, as GDAL names units ("metre",
// "foot", "US survey foot"); "" for NO or none.
std::string ZUnits(const std::vector<std::string>& projection);

}  // namespace e00view

#endif
