#include "write/world_file.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "files/os.h"
#include "files/output_file.h"

namespace e00view {

namespace {

// The shortest text that reads back as the same double; to_chars ignores
// the locale, so a decimal comma never reaches the file.
void AppendLine(std::string& out, double value) {
    char buffer[32];
    std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value + 0.0);
    out.append(buffer, r.ptr);
    out += '\n';
}

}  // namespace

std::string WorldFileName(const std::string& imagePath) {
    size_t start = imagePath.size();
    while (start > 0 && !IsSeparator(imagePath[start - 1])) --start;
    size_t dot = imagePath.rfind('.');
    // A leading dot names a hidden file rather than starting an extension.
    if (dot == std::string::npos || dot <= start) return imagePath + ".wld";
    if (dot + 1 == imagePath.size()) return imagePath + "wld";
    const char first = imagePath[dot + 1], last = imagePath.back();
    const bool upper = std::isupper(static_cast<unsigned char>(last)) != 0;
    return imagePath.substr(0, dot + 1) + first + last + (upper ? 'W' : 'w');
}

std::string WorldFileText(const OvViewMapping& mapping) {
    // The inverse of the painter's mapping, taken at the centre of pixel
    // (0, 0), which covers [0, 1) x [0, 1).
    const double pixel = 1.0 / mapping.scale;
    std::string text;
    AppendLine(text, pixel);
    AppendLine(text, 0.0);
    AppendLine(text, 0.0);
    AppendLine(text, -pixel);
    AppendLine(text, mapping.centreX + (0.5 - mapping.originX) / mapping.scale);
    AppendLine(text, mapping.centreY + (mapping.originY - 0.5) / mapping.scale);
    return text;
}

namespace {

// Through a file beside it, renamed into place only when complete.
bool WriteText(const std::string& path, const std::string& what, const std::string& text, std::string* error) {
    *error = FileOnlyRefusal(path, what);
    if (!error->empty()) return false;
    OutputFile out;
    int why = 0;
    if (!out.Open(path, &why)) {
        *error = WriteFailure(path, why);
        return false;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size()) {
        *error = WriteFailure(path, errno != 0 ? errno : EIO);
        return false;
    }
    if (!out.Commit(&why)) {
        *error = WriteFailure(path, why);
        return false;
    }
    return true;
}

}  // namespace

bool WriteWorldFile(const std::string& path, const OvViewMapping& mapping, std::string* error) {
    return WriteText(path, "a world file", WorldFileText(mapping), error);
}

std::string AuxFileName(const std::string& imagePath) { return imagePath + ".aux.xml"; }

std::string AuxFileText(const std::string& wkt, const std::string& axisMapping) {
    std::string escaped;
    for (char c : wkt) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return "<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"" + axisMapping + "\">" + escaped + "</SRS>\n</PAMDataset>\n";
}

bool WriteAuxFile(const std::string& path, const std::string& wkt, const std::string& axisMapping,
                  std::string* error) {
    return WriteText(path, "an auxiliary file", AuxFileText(wkt, axisMapping), error);
}

}  // namespace e00view
