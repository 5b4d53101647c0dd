// The painter's own floor, which stands in for std::floor on every edge and
// line end: it must round down, not towards zero, over the clipped range.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/orvessa/ov_raster.h"

namespace {

TEST(RasterFloor, RoundsDownLikeTheLibrary) {
    const double limit = double(1 << 30);   // beyond any clipped fixed-point value
    const double values[] = {0.0,          -0.0,          0.5,          -0.5,
                             1.0,          -1.0,          -1.5,         2.999999,
                             -2.000001,    1e-300,        -1e-300,      limit + 0.5,
                             -limit - 0.5, limit - 1e-6,  -limit + 1e-6, 255.5 * 256.0};
    for (double value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(ov::FloorToInt(value), int32_t(std::floor(value)));
    }
}

}  // namespace
