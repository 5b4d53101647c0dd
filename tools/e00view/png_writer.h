// Writes a raster the filter delivered as a PNG file.
#ifndef E00VIEW_PNG_WRITER_H
#define E00VIEW_PNG_WRITER_H

#include <string>

#include "session.h"

namespace e00view {

// 8 bits or fewer: a palette PNG of that bit depth with the filter's palette;
// 16 (RGB 5-5-5), 24 (BGR) and 32 (BGRX) bits: 8-bit RGB.
// True on success; otherwise false and a sentence in error.
bool WritePng(const std::string& path, const Raster& raster, std::string* error);

}  // namespace e00view

#endif
