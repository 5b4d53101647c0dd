// A grid painted as a picture: each pixel the nearest cell's value on a
// colour ramp from the minimum to the maximum, shaded as a relief on
// request, NoData transparent at 32 bits and the background below that.
#ifndef E00VIEW_WRITE_GRID_PICTURE_H
#define E00VIEW_WRITE_GRID_PICTURE_H

#include <stdint.h>

#include <string>

#include "e00grid.h"
#include "write/raster.h"

namespace e00view {

enum class Ramp { Grey, Elevation, Bathymetry, Heat };

// The names --ramp takes, up to a null: grey, elevation, bathymetry, heat.
extern const char* const kRampNames[];
bool FindRamp(const std::string& name, Ramp* ramp);

struct GridPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 24;
    Ramp ramp = Ramp::Grey;
    bool hillshade = false;
    // The ramp's ends: the STA table's, else the cells'.
    double minimum = 0, maximum = 0;
};

// The picture's size for the options (0 for none): one pixel a cell by
// default, at most 16384 a side; W alone keeps the aspect, as does H alone;
// both fit inside W x H, or give W x H exactly with view mode 1.
void GridPictureSize(const e00grid::Grid& grid, int32_t width, int32_t height, int32_t viewMode, int32_t* outWidth,
                     int32_t* outHeight);

// Paints the grid into raster, which it sizes; its mapping places the
// picture for a world file. False and why when the picture does not fit in memory.
bool PaintGrid(const e00grid::Grid& grid, const GridPicture& picture, Raster* raster, std::string* reason);

}  // namespace e00view

#endif
