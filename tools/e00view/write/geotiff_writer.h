// Writes an export's grid as a GeoTIFF, through libtiff and libgeotiff:
// tiled, DEFLATE with a predictor, placed by GeoKeys, with GDAL's NoData and
// metadata tags; a value attribute table goes beside it as GDAL's raster
// attribute table.
#ifndef E00VIEW_WRITE_GEOTIFF_WRITER_H
#define E00VIEW_WRITE_GEOTIFF_WRITER_H

#include <string>

#include "e00grid.h"
#include "infotables.h"

namespace e00view {

// A .tif or .tiff name, whatever the case.
bool IsGeoTiffName(const std::string& path);

// What goes into the file beside the cells.
struct GridBand {
    const e00grid::Grid* grid = nullptr;
    // The band's statistics: the STA table's, else those of the cells read.
    double minimum = 0, maximum = 0, mean = 0, stdDev = 0;
    bool statistics = false;
    std::string unit;   // "metre", "foot"; "" when the PRJ section names none
    // The coordinate system: an EPSG code, else PROJ's definition; neither
    // leaves it undefined.
    int epsg = 0;
    bool geographic = false;
    std::string definition;
    std::string citation;   // the CRS's name
};

#ifdef E00VIEW_WRITES_GEOTIFF
// Writes the file at path (the caller's temporary name). False and why.
// threads: for the compression, 0 for one per core.
bool WriteGeoTiff(const std::string& path, const GridBand& band, unsigned threads, std::string* reason);
#endif

// The .aux.xml GDAL reads a value attribute table from (VALUE, COUNT and
// the rest, each item a column), as a raster attribute table of band 1.
std::string AttributeTableXml(const infotables::Table& vat);

}  // namespace e00view

#endif
