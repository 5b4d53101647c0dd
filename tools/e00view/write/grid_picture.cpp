#include "write/grid_picture.h"

#include <cmath>
#include <new>
#include <vector>

namespace e00view {

const char* const kRampNames[] = {"grey", "elevation", "bathymetry", "heat", nullptr};

namespace {

const int32_t kMaxSide = 16384;

struct Stop {
    double at;
    uint8_t r, g, b;
};

// Hypsometric tints for land from lowland green to snow; blues from the
// deep to the shallows for bathymetry.
const Stop kGrey[] = {{0, 0, 0, 0}, {1, 255, 255, 255}};
const Stop kElevation[] = {{0, 0, 97, 71},      {0.2, 56, 150, 60},  {0.4, 232, 215, 125},
                           {0.6, 196, 140, 60}, {0.8, 140, 90, 70},  {1, 255, 255, 255}};
const Stop kBathymetry[] = {{0, 8, 29, 88}, {0.35, 34, 94, 168}, {0.7, 65, 182, 196}, {1, 237, 248, 217}};
const Stop kHeat[] = {{0, 0, 0, 0}, {0.4, 200, 0, 0}, {0.75, 255, 200, 0}, {1, 255, 255, 255}};

struct Colour {
    uint8_t r, g, b;
};

Colour RampColour(Ramp ramp, double t) {
    const Stop* stops = kGrey;
    size_t count = 2;
    switch (ramp) {
    case Ramp::Grey: break;
    case Ramp::Elevation: stops = kElevation; count = sizeof kElevation / sizeof kElevation[0]; break;
    case Ramp::Bathymetry: stops = kBathymetry; count = sizeof kBathymetry / sizeof kBathymetry[0]; break;
    case Ramp::Heat: stops = kHeat; count = sizeof kHeat / sizeof kHeat[0]; break;
    }
    if (!(t > 0)) t = 0;
    if (t > 1) t = 1;
    size_t k = 1;
    while (k + 1 < count && t > stops[k].at) ++k;
    const Stop& a = stops[k - 1];
    const Stop& b = stops[k];
    const double f = b.at > a.at ? (t - a.at) / (b.at - a.at) : 0;
    auto mix = [f](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (y - x) * f)); };
    return Colour{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

double CellValue(const e00grid::Grid& grid, int64_t i) {
    return grid.header.cellType == e00grid::CellType::Integer ? double(grid.ints[size_t(i)])
                                                               : double(grid.floats[size_t(i)]);
}

bool IsNoDataCell(const e00grid::Grid& grid, int64_t i) { return CellValue(grid, i) == grid.cellNoData; }

// The light on the cell from the north-west, 45 degrees up, by the slope
// and aspect of its 3 x 3 neighbourhood (a NoData or missing neighbour
// counts as the cell itself): 0 in full shadow to 1 facing the light.
double Shade(const e00grid::Grid& grid, int32_t column, int32_t row) {
    const int32_t columns = grid.header.columns, rows = grid.header.rows;
    const double centre = CellValue(grid, int64_t(row) * columns + column);
    double z[3][3];
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int32_t c = column + dx, r = row + dy;
            const int64_t i = int64_t(r) * columns + c;
            z[dy + 1][dx + 1] = c < 0 || r < 0 || c >= columns || r >= rows || IsNoDataCell(grid, i) ? centre
                                                                                                      : CellValue(grid, i);
        }
    const double dzdx = ((z[0][2] + 2 * z[1][2] + z[2][2]) - (z[0][0] + 2 * z[1][0] + z[2][0])) / (8 * grid.header.cellX);
    const double dzdy = ((z[2][0] + 2 * z[2][1] + z[2][2]) - (z[0][0] + 2 * z[0][1] + z[0][2])) / (8 * grid.header.cellY);
    const double pi = 3.14159265358979323846;
    const double zenith = (90.0 - 45.0) * pi / 180, azimuth = (360.0 - 315.0 + 90.0) * pi / 180;
    const double slope = std::atan(std::sqrt(dzdx * dzdx + dzdy * dzdy));
    double aspect = 0;
    if (dzdx != 0) {
        aspect = std::atan2(dzdy, -dzdx);
        if (aspect < 0) aspect += 2 * pi;
    } else {
        aspect = dzdy > 0 ? pi / 2 : dzdy < 0 ? 2 * pi - pi / 2 : 0;
    }
    const double shade = std::cos(zenith) * std::cos(slope) + std::sin(zenith) * std::sin(slope) * std::cos(azimuth - aspect);
    return shade < 0 ? 0 : shade;
}

}  // namespace

bool FindRamp(const std::string& name, Ramp* ramp) {
    static const Ramp kRamps[] = {Ramp::Grey, Ramp::Elevation, Ramp::Bathymetry, Ramp::Heat};
    for (size_t i = 0; kRampNames[i]; ++i)
        if (name == kRampNames[i]) {
            *ramp = kRamps[i];
            return true;
        }
    return false;
}

void GridPictureSize(const e00grid::Grid& grid, int32_t width, int32_t height, int32_t viewMode, int32_t* outWidth,
                     int32_t* outHeight) {
    const double columns = grid.header.columns, rows = grid.header.rows;
    double w = columns, h = rows;
    if (viewMode == 1 && width > 0 && height > 0) {
        w = width;
        h = height;
    } else if (width > 0 && height > 0) {
        const double s = std::fmin(width / columns, height / rows);
        w = columns * s;
        h = rows * s;
    } else if (width > 0) {
        w = width;
        h = rows * width / columns;
    } else if (height > 0) {
        h = height;
        w = columns * height / rows;
    }
    if (w > kMaxSide || h > kMaxSide) {
        const double s = std::fmin(kMaxSide / w, kMaxSide / h);
        w *= s;
        h *= s;
    }
    *outWidth = int32_t(std::fmax(1, std::lround(w)));
    *outHeight = int32_t(std::fmax(1, std::lround(h)));
}

bool PaintGrid(const e00grid::Grid& grid, const GridPicture& picture, Raster* raster, std::string* reason) {
    const e00grid::GridHeader& h = grid.header;
    raster->width = picture.width;
    raster->height = picture.height;
    raster->bitsPerPixel = picture.bitsPerPixel;
    raster->alpha = picture.bitsPerPixel == 32;
    raster->rowBytes = (size_t(raster->width) * size_t(raster->bitsPerPixel) + 7) / 8;
    const bool indexed = raster->bitsPerPixel <= 8;
    // Palette pictures: index 0 is the background, for NoData; the rest the ramp.
    const int colours = indexed ? 1 << raster->bitsPerPixel : 0;
    try {
        raster->pixels.assign(raster->rowBytes * size_t(raster->height), 0);
        raster->palette.clear();
        if (indexed) {
            raster->palette.resize(size_t(colours));
            for (int k = 1; k < colours; ++k) {
                const Colour c = RampColour(picture.ramp, colours > 2 ? double(k - 1) / (colours - 2) : 1.0);
                raster->palette[size_t(k)] = RgbQuad{c.b, c.g, c.r, 0};
            }
        }
    } catch (const std::bad_alloc&) {
        std::vector<uint8_t>().swap(raster->pixels);
        *reason = "a " + std::to_string(raster->width) + " x " + std::to_string(raster->height) +
                  " picture does not fit in memory";
        return false;
    }
    const double span = picture.maximum - picture.minimum;
    std::vector<int32_t> columnOf(size_t(raster->width));
    for (int32_t x = 0; x < raster->width; ++x)
        columnOf[size_t(x)] = std::min<int32_t>(h.columns - 1, int32_t((x + 0.5) * h.columns / raster->width));
    for (int32_t y = 0; y < raster->height; ++y) {
        const int32_t row = std::min<int32_t>(h.rows - 1, int32_t((y + 0.5) * h.rows / raster->height));
        uint8_t* const out = &raster->pixels[size_t(y) * raster->rowBytes];
        for (int32_t x = 0; x < raster->width; ++x) {
            const int32_t column = columnOf[size_t(x)];
            const int64_t i = int64_t(row) * h.columns + column;
            if (IsNoDataCell(grid, i)) continue;   // the background, or transparent
            const double t = span > 0 ? (CellValue(grid, i) - picture.minimum) / span : 0.5;
            Colour c = RampColour(picture.ramp, t);
            if (picture.hillshade) {
                const double light = 0.25 + 0.75 * Shade(grid, column, row);
                c = Colour{uint8_t(std::lround(c.r * light)), uint8_t(std::lround(c.g * light)),
                           uint8_t(std::lround(c.b * light))};
            }
            switch (raster->bitsPerPixel) {
            case 32:
                out[4 * x] = c.b;
                out[4 * x + 1] = c.g;
                out[4 * x + 2] = c.r;
                out[4 * x + 3] = 255;
                break;
            case 24:
                out[3 * x] = c.b;
                out[3 * x + 1] = c.g;
                out[3 * x + 2] = c.r;
                break;
            case 16: {
                const unsigned v = unsigned(c.r >> 3) << 10 | unsigned(c.g >> 3) << 5 | unsigned(c.b >> 3);
                out[2 * x] = uint8_t(v);
                out[2 * x + 1] = uint8_t(v >> 8);
                break;
            }
            default: {
                // The nearest of the ramp's entries, by where the value lies.
                const int k = colours > 2 ? 1 + int(std::lround(std::fmin(1, std::fmax(0, t)) * (colours - 2))) : 1;
                const int bits = raster->bitsPerPixel;
                const size_t bit = size_t(x) * size_t(bits);
                out[bit / 8] |= uint8_t(k << (8 - bits - int(bit % 8)));
            }
            }
        }
    }
    // Placed by the grid's corners: the picture's centre on the grid's.
    raster->mapped = true;
    raster->mapping.centreX = (h.lowerLeftX + h.upperRightX) / 2;
    raster->mapping.centreY = (h.lowerLeftY + h.upperRightY) / 2;
    raster->mapping.originX = raster->width / 2.0;
    raster->mapping.originY = raster->height / 2.0;
    raster->mapping.scale = raster->width / (h.upperRightX - h.lowerLeftX);
    return true;
}

}  // namespace e00view
