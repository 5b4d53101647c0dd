// A picture as the filter delivered it, for the image writers.
#ifndef E00VIEW_WRITE_RASTER_H
#define E00VIEW_WRITE_RASTER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "host/zandrel.h"
#include "platform/orvessa/orvessa_ext.h"

namespace e00view {

// Rows top first, each packed to rowBytes without the kernel's line padding.
struct Raster {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    size_t rowBytes = 0;
    std::vector<uint8_t> pixels;
    std::vector<RgbQuad> palette;   // 1 << bitsPerPixel entries at 8 bits or fewer
    // At 32 bits: the fourth byte is the pixel's opacity, not padding.
    bool alpha = false;
    // Where the vector kernel put the coverage on this picture; false when
    // the extent gave it no place (then nothing was painted).
    bool mapped = false;
    OvViewMapping mapping{};
};

}  // namespace e00view

#endif
