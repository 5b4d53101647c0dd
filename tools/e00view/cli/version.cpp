#include "cli/version.h"

#include "coordinate_system.h"

#ifdef E00VIEW_WRITES_PNG
#include <zlib.h>
#endif
#ifdef E00VIEW_WRITES_GPKG
#include <sqlite3.h>
#endif
#ifdef E00VIEW_WRITES_GEOTIFF
#include <geotiff/geotiff.h>
#include <tiffio.h>
#endif

namespace e00view {

namespace {

#ifdef E00VIEW_WRITES_GEOTIFF
// "4.5.0" from "LIBTIFF, Version 4.5.0\nCopyright ...".
std::string TiffVersion() {
    std::string text = TIFFGetVersion();
    const std::string marker = "Version ";
    size_t at = text.find(marker);
    if (at == std::string::npos) return text.substr(0, text.find('\n'));
    at += marker.size();
    return text.substr(at, text.find_first_of(" \n", at) - at);
}

// libgeotiff reports no version at run time; the one built against is
// 1710 for 1.7.1.
std::string GeotiffVersion() {
    const int v = LIBGEOTIFF_VERSION;
    return std::to_string(v / 1000) + "." + std::to_string(v / 100 % 10) + "." + std::to_string(v / 10 % 10);
}
#endif

}  // namespace

std::string VersionText(const char* version) {
    std::string text = std::string("e00view ") + version + "\n";
    const std::string proj = projection::ProjVersion();
    text += proj.empty() ? "without PROJ: no longitude/latitude, no CRS names\n"
                         : proj + " (coordinate systems, longitude/latitude)\n";
#ifdef E00VIEW_WRITES_GPKG
    text += std::string("SQLite ") + sqlite3_libversion() + " (GeoPackage)\n";
#else
    text += "without SQLite: no GeoPackage\n";
#endif
#ifdef E00VIEW_WRITES_GEOTIFF
    text += "libtiff " + TiffVersion() + ", libgeotiff " + GeotiffVersion() + " (GeoTIFF)\n";
#else
    text += "without libtiff and libgeotiff: no GeoTIFF\n";
#endif
#ifdef E00VIEW_WRITES_PNG
    text += std::string("zlib ") + zlibVersion() + " (PNG)\n";
#else
    text += "without zlib: BMP instead of PNG\n";
#endif
    return text;
}

}  // namespace e00view
