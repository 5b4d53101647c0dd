// What `e00view info` prints: a short text, or one JSON object per file.
#ifndef E00VIEW_INFO_OUTPUT_H
#define E00VIEW_INFO_OUTPUT_H

#include <string>

#include "session.h"

namespace e00view {

std::string InfoText(const std::string& path, const FileReport& report);
// {"file":..., "extent":{"min_x":..,"min_y":..,"max_x":..,"max_y":..}, "width":..,
//  "height":.., "bits_per_pixel":.., "polylines":.., "paths":.., "points":..,
//  "compressed":true|false}
std::string InfoJson(const std::string& path, const FileReport& report);

// A JSON string literal, quotes included. Bytes that do not form UTF-8
// become U+FFFD so that the output stays valid JSON.
std::string JsonString(const std::string& text);
// A name for text output: control bytes, which would move the cursor or
// change the terminal, written as \xHH.
std::string Printable(const std::string& text);
// A JSON number that reads back as the same double; null when not finite.
std::string JsonNumber(double value);

}  // namespace e00view

#endif
