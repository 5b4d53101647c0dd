#include "cli/output_plan.h"

#include <set>

#include "files/file_identity.h"
#include "files/os.h"
#include "files/output_file.h"
#include "files/paths.h"
#include "write/geojson_writer.h"
#include "write/geotiff_writer.h"
#include "write/gpkg_writer.h"
#include "write/image_format.h"
#include "write/svg_writer.h"
#include "write/world_file.h"

namespace e00view {

bool WantsSvg(const Options& options, const std::string& output) { return options.svg || IsSvgName(output); }

bool PlanOutputs(const Options& options, std::vector<std::string>* outputs, std::string* error) {
    const std::string& out = options.output;
    const bool convert = options.command == Command::Convert;
    const std::string extension = convert ? (options.geotiff ? ".tif" : ".geojson") : options.svg ? ".svg" : E00VIEW_IMAGE_EXTENSION;
    const bool standardOutput = out == kStandardOutputName;
    if (standardOutput && convert && (options.geotiff || IsGeoTiffName(out))) {
        *error = "a GeoTIFF is written to a file of its own; -o - cannot take one";
        return false;
    }
    if (convert && options.geotiff && (!options.layer.empty() || options.allLayers)) {
        *error = "a GeoTIFF holds the grid; --layer and --all-layers pick the layers of a GeoJSON";
        return false;
    }
    if (standardOutput && options.files.size() != 1) {
        *error = "-o - writes one coverage to standard output; give one input file, or a directory";
        return false;
    }
    if (!convert && WantsSvg(options, out) && options.bitsPerPixel != 0) {
        *error = "--bpp sets the depth of a raster image; an SVG has none";
        return false;
    }
    bool endsWithSeparator = !out.empty() && IsSeparator(out.back());
    bool isDirectory = IsDirectory(out);
    bool several = options.files.size() > 1;
    if (options.allLayers && (standardOutput || (!several && !endsWithSeparator && !isDirectory))) {
        *error = "--all-layers writes one file per layer: -o names a directory (end it with / to have it made)";
        return false;
    }
    if (standardOutput) {
        outputs->assign(1, out);
        return true;
    }
    if (!several && !endsWithSeparator && !isDirectory) {
        if (convert && !options.geotiff && !IsGeoJsonName(out) && !IsGeoPackageName(out) && !IsGeoTiffName(out)) {
            *error = "convert writes GeoJSON or GeoPackage, or a grid's GeoTIFF: name the output .geojson, .json, .gpkg or .tif, or give a directory";
            return false;
        }
        if (convert && IsGeoPackageName(out) && !options.layer.empty()) {
            *error = "a GeoPackage holds every layer; --layer picks the layer of a GeoJSON";
            return false;
        }
        if (convert && IsGeoTiffName(out) && (!options.layer.empty() || options.allLayers)) {
            *error = "a GeoTIFF holds the grid; --layer and --all-layers pick the layers of a GeoJSON";
            return false;
        }
#ifndef E00VIEW_WRITES_GEOTIFF
        if (convert && (IsGeoTiffName(out) || options.geotiff)) {
            *error = "this e00view is built without libtiff and writes no GeoTIFF; write GeoJSON or GeoPackage";
            return false;
        }
#endif
#ifndef E00VIEW_WRITES_GPKG
        if (convert && IsGeoPackageName(out)) {
            *error = "this e00view is built without SQLite and writes no GeoPackage; write GeoJSON";
            return false;
        }
#endif
        outputs->assign(1, out);
        return true;
    }
    if (several && !endsWithSeparator && !isDirectory) {
        *error = "with several input files, -o names a directory: end it with / to have it made";
        return false;
    }
    std::string dir = endsWithSeparator ? out.substr(0, out.size() - 1) : out;
    std::string prefix = dir.empty() ? out : dir + "/";   // "-o /" writes into the root
    std::set<std::string> seen;
    outputs->clear();
    for (const std::string& path : options.files) {
        std::string target = prefix + BaseStem(path) + extension;
        if (!seen.insert(NameKey(target)).second) {
            *error = "two input files would both be written to " + target;
            return false;
        }
        outputs->push_back(target);
    }
    return true;
}

bool PlanWorldFiles(const Options& options, const std::vector<std::string>& outputs, std::string* error) {
    if (!options.worldFile) return true;
    for (const std::string& output : outputs) {
        if (output == kStandardOutputName) {
            *error = "--world-file goes beside the picture's file; with -o - there is none to put it beside";
            return false;
        }
        if (WantsSvg(options, output)) {
            *error = "--world-file places a raster picture; an SVG carries its coordinates itself";
            return false;
        }
        const std::string world = WorldFileName(output);
        const FileIdentity worldId = IdentifyFile(world);
        if (worldId.status == Identity::Unknown) {
            *error = "refusing to write the world file " + world + ": cannot tell which file it is: " + worldId.why;
            return false;
        }
        // Beside it, the auxiliary file that names the coordinate system.
        const std::string aux = AuxFileName(output);
        const FileIdentity auxId = IdentifyFile(aux);
        if (auxId.status == Identity::Unknown) {
            *error = "refusing to write the auxiliary file " + aux + ": cannot tell which file it is: " + auxId.why;
            return false;
        }
        for (const std::string& input : options.files) {
            const FileIdentity inputId = IdentifyFile(input);
            if (inputId.status == Identity::Unknown) {
                *error = "refusing to write the world file " + world + ": cannot tell whether it is the input file " +
                         input + ": " + inputId.why;
                return false;
            }
            const bool sameName = worldId.status == Identity::Absent && NameKey(input) == NameKey(world);
            if (sameName || SameFile(inputId, worldId)) {
                *error = "the world file " + world + " would replace the input " + input;
                return false;
            }
            const bool auxName = auxId.status == Identity::Absent && NameKey(input) == NameKey(aux);
            if (auxName || SameFile(inputId, auxId)) {
                *error = "the auxiliary file " + aux + " would replace the input " + input;
                return false;
            }
        }
    }
    return true;
}

std::string DirectoryToMake(const Options& options) {
    const std::string& out = options.output;
    if (out.size() < 2 || !IsSeparator(out.back()) || IsDirectory(out)) return std::string();
    return out.substr(0, out.size() - 1);
}

}  // namespace e00view
