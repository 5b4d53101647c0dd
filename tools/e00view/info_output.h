// What `e00view info` prints: a short text, or one JSON object per file.
#ifndef E00VIEW_INFO_OUTPUT_H
#define E00VIEW_INFO_OUTPUT_H

#include <string>

#include "coverage_scan.h"
#include "session.h"

namespace e00view {

std::string InfoText(const std::string& path, const FileReport& report, const CoverageScan& scan);
// {"file":..., "extent":{"min_x":..,"min_y":..,"max_x":..,"max_y":..}, "width":..,
//  "height":.., "bits_per_pixel":.., "polylines":.., "paths":.., "points":..,
//  then, when the export has them, "tables":[{"name":..,"items":..,"records":..}...]
//  and "projection":[lines...], then "compressed":true|false}
std::string InfoJson(const std::string& path, const FileReport& report, const CoverageScan& scan);

// A JSON string literal, quotes included. Bytes that do not form UTF-8
// become U+FFFD so that the output stays valid JSON.
std::string JsonString(const std::string& text);
// A name for text output: control bytes, which would move the cursor or
// change the terminal, written as \xHH.
std::string Printable(const std::string& text);
// A JSON number that reads back as the same double, in the fewest digits
// that do; null when not finite.
std::string JsonNumber(double value);
void AppendJsonNumber(std::string& out, double value);

}  // namespace e00view

#endif
