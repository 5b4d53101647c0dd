// Writes a raster the filter delivered as a PNG file, compressed with zlib.
#ifndef E00VIEW_WRITE_PNG_WRITER_H
#define E00VIEW_WRITE_PNG_WRITER_H

#include <cstdio>
#include <string>

#include "write/raster.h"

namespace e00view {

// 8 bits or fewer: a palette PNG of that bit depth with the filter's palette;
// 16 (RGB 5-5-5), 24 (BGR) and 32 (BGRX) bits: 8-bit RGB; 32 bits with
// raster.alpha (BGRA): 8-bit RGBA.
// Written to out, which the caller opened and closes. True on success;
// otherwise false and, in reason, why (in the system's words for a failed
// write).
bool WritePng(std::FILE* out, const Raster& raster, std::string* reason);

}  // namespace e00view

#endif
