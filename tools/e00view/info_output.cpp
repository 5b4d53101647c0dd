/*
 * Formats what is known about one input file, either as a JSON object on a line of its own or as
 * indented text for reading. InfoJson and InfoText take the same report and scan, and both gather
 * the optional tables and projection into a separate string before joining the parts. JsonString
 * and AppendJsonNumber hold the JSON spelling rules and also serve the GeoJSON writer, so a change
 * to them alters both outputs.
 */
#include "info_output.h"

#include "utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace e00view {

namespace {

// The length of the UTF-8 sequence starting at text[i], or 0 when it is not one.
size_t Utf8Length(const std::string& text, size_t i) {
    size_t length = 0;
    DecodeUtf8(text, i, &length);
    return length;
}

// The format must take exactly one double. With "%.10g" ten significant digits remain, so
// 500000.123456 prints as 500000.1235; unlike AppendJsonNumber, this does not promise to read back
// as the same value.
std::string Number(double value, const char* format) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = Utf8Length(text, i);
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            // Copies the whole sequence of n bytes, so a multi-byte character is never split; for
            // plain ASCII n is 1.
            out.append(text, i, n);
        }
        i += n;
    }
    return out + "\"";
}

std::string Printable(const std::string& text) {
    std::string out;
    for (char byte : text) {
        // Where char is signed, bytes from 80 up would be negative and fall under the 0x20 test.
        // The cast lets them through unchanged, so UTF-8 names stay readable.
        unsigned char c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c != 0x7F) {
            out += byte;
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02x", c);
        out += escape;
    }
    return out;
}

void AppendJsonNumber(std::string& out, double value) {
    // JSON has no spelling for infinity or NaN.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The shortest form of a double needs at most 24 characters, so 32 are enough. to_chars writes
    // no terminating zero, which is why the text is appended up to r.ptr.
    char buffer[32];
    // The shortest text that reads back as the same double; to_chars ignores
    // the locale, so no decimal comma. Adding zero turns -0 into 0.
    std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value + 0.0);
    out.append(buffer, r.ptr);
}

std::string JsonNumber(double value) {
    std::string out;
    AppendJsonNumber(out, value);
    return out;
}

std::string InfoJson(const std::string& path, const FileReport& report, const CoverageScan& scan) {
    // Each optional part brings its own leading comma, so the string can be spliced in after
    // "points" whether it is empty or not. Without tables that key is absent, while a projection
    // without lines still gives an empty array.
    std::string sides;
    if (!scan.tables.empty()) {
        sides += ",\"tables\":[";
        for (size_t i = 0; i < scan.tables.size(); ++i) {
            const infotables::Table& table = scan.tables[i];
            sides += (i > 0 ? ",{\"name\":" : "{\"name\":") + JsonString(table.name) +
                     ",\"items\":" + std::to_string(table.items.size()) +
                     ",\"records\":" + std::to_string(table.recordCount) + "}";
        }
        sides += "]";
    }
    if (scan.hasProjection) {
        sides += ",\"projection\":[";
        for (size_t i = 0; i < scan.projection.size(); ++i)
            sides += (i > 0 ? "," : "") + JsonString(scan.projection[i]);
        sides += "]";
    }
    return "{\"file\":" + JsonString(path) +
           ",\"extent\":{\"min_x\":" + JsonNumber(report.minimum.x) +
           ",\"min_y\":" + JsonNumber(report.minimum.y) +
           ",\"max_x\":" + JsonNumber(report.maximum.x) +
           ",\"max_y\":" + JsonNumber(report.maximum.y) +
           "},\"width\":" + std::to_string(report.width) +
           ",\"height\":" + std::to_string(report.height) +
           ",\"bits_per_pixel\":" + std::to_string(report.bitsPerPixel) +
           ",\"polylines\":" + std::to_string(report.polylines) +
           ",\"paths\":" + std::to_string(report.paths) +
           ",\"points\":" + std::to_string(report.points) + sides +
           ",\"compressed\":" + (report.compressed ? "true" : "false") + "}\n";
}

std::string InfoText(const std::string& path, const FileReport& report, const CoverageScan& scan) {
    std::string sides;
    for (const infotables::Table& table : scan.tables)
        sides += "  table:   " + table.name + ", " + std::to_string(table.items.size()) + " items, " +
                 std::to_string(table.recordCount) + " records\n";
    if (scan.hasProjection) {
        sides += "  projection:\n";
        for (const std::string& line : scan.projection) sides += "    " + line + "\n";
    }
    return Printable(path) + "\n" +
           "  extent:  " + Number(report.minimum.x, "%.10g") + ", " + Number(report.minimum.y, "%.10g") +
           " to " + Number(report.maximum.x, "%.10g") + ", " + Number(report.maximum.y, "%.10g") +
           " (min x, min y to max x, max y, widened by 0.5 %)\n" +
           "  raster:  " + std::to_string(report.width) + " x " + std::to_string(report.height) + ", " +
           std::to_string(report.bitsPerPixel) + " bits per pixel\n" +
           "  shapes:  " + std::to_string(report.polylines) + " polylines, " +
           std::to_string(report.paths) + " paths, " + std::to_string(report.points) + " points\n" +
           "  input:   " + (report.compressed ? "compressed export (EXP 1), decompressed before reading\n"
                                              : "uncompressed export\n") +
           sides;
}

}  // namespace e00view
