#include "files/paths.h"

#include <cctype>
#include <cstring>

#include "files/os.h"

namespace e00view {

std::string FileName(const std::string& path) {
    size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1])) --start;
    return path.substr(start);
}

std::string BaseStem(const std::string& path) {
    std::string name = FileName(path);
    size_t dot = name.rfind('.');
    // A leading dot names a hidden file rather than starting an extension.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

bool HasExtension(const std::string& path, const char* extension) {
    size_t length = std::strlen(extension);
    if (path.size() < length) return false;
    const char* end = path.c_str() + path.size() - length;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(end[i])) != std::tolower(static_cast<unsigned char>(extension[i])))
            return false;
    return true;
}

std::string CutName(const std::string& name, size_t bytes) {
    if (name.size() <= bytes) return name;
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

}  // namespace e00view
