#include "cli/grid_commands.h"

#include "batch/batch.h"
#include "coverage/grid_band.h"
#include "files/file_identity.h"
#include "files/os.h"
#include "files/output_file.h"
#include "files/output_path.h"
#include "write/geotiff_writer.h"
#include "write/grid_picture.h"
#include "write/image_writer.h"
#include "write/json_text.h"
#include "write/world_file.h"

namespace e00view {

std::string GridDamageNote(const Options& options, const e00grid::Grid& grid, const std::string& path) {
    const std::string damage = e00grid::DamageSentence(path, grid);
    if (damage.empty() || !grid.headerFault.empty()) return damage;
    return options.partial ? "warning: " + damage + "; the rest is written"
                           : damage + "; nothing written (--partial writes the rest)";
}

JobOutput RenderGrid(const Options& options, const Coverage& coverage, const std::string& path,
                     const std::string& output, OutputFile& out) {
    const e00grid::Grid& grid = *coverage.scan.grid;
    if (!grid.headerFault.empty()) return Failure(e00grid::DamageSentence(path, grid) + "; nothing written");
    const std::string damage = GridDamageNote(options, grid, path);
    if (!damage.empty() && !options.partial) return Failure(damage);
    GridPicture picture;
    GridPictureSize(grid, options.width, options.height, options.viewMode, &picture.width, &picture.height);
    picture.bitsPerPixel = options.bitsPerPixel > 0 ? options.bitsPerPixel : 24;
    if (!options.ramp.empty()) FindRamp(options.ramp, &picture.ramp);
    picture.hillshade = options.hillshade;
    const GridBand band = GridBandOf(coverage);
    picture.minimum = band.minimum;
    picture.maximum = band.maximum;
    Raster raster;
    std::string reason;
    if (!PaintGrid(grid, picture, &raster, &reason)) return Failure(path + ": " + reason, RESULT_NO_MEMORY);
    if (!WriteImage(out.stream(), output, raster, &reason)) return Failure(WriteFailure(output, reason));
    int why = 0;
    if (!out.Commit(&why)) return Failure(WriteFailure(output, why));
    JobOutput done;
    if (!damage.empty()) done.err = SaidLine(damage);
    if (output != kStandardOutputName)
        done.out = Printable(path) + " -> " + Printable(output) + " (" + std::to_string(raster.width) + " x " +
                   std::to_string(raster.height) + ", " + std::to_string(raster.bitsPerPixel) +
                   " bits per pixel, the grid of " + std::to_string(grid.header.columns) + " x " +
                   std::to_string(grid.header.rows) + " cells)\n";
    if (options.worldFile) {
        std::string error;
        if (!WriteWorldFile(WorldFileName(output), raster.mapping, &error)) return Failure(error);
        const std::string aux = AuxFileName(output);
        if (coverage.crsKnown && !coverage.crs.wkt().empty()) {
            if (!WriteAuxFile(aux, coverage.crs.wkt(), coverage.crs.axisMapping(), &error)) return Failure(error);
        } else if (coverage.scan.hasProjection) {
            done.err += SaidLine(coverage.noCrs + "; " + aux + " not written");
        }
    }
    return done;
}

JobOutput ConvertGeoTiff(const FilterModule& filter, const Options& options, const std::string& path,
                         const std::string& output) {
#ifndef E00VIEW_WRITES_GEOTIFF
    return Failure("this e00view is built without libtiff and writes no GeoTIFF; " + output + " not written");
#else
    const std::string refusal = FileOnlyRefusal(output, "a GeoTIFF");
    if (!refusal.empty()) return Failure(refusal);
    OutputPath tiff;
    int why = 0;
    if (!tiff.Open(output, &why)) return Failure(WriteFailure(output, why));
    CoverageRequest request;
    request.path = path;
    request.product = Product::Grid;
    request.scan = Scan::Required;
    request.coordinateSystem = true;
    request.showProgress = options.files.size() == 1;
    const Coverage coverage = LoadCoverage(filter, request);
    if (!coverage.ok()) return Failure(coverage.failure, coverage.result);
    if (!coverage.hasGrid())
        return Failure(path + " holds no grid (GRD section), which is what a GeoTIFF holds; its shapes go to .gpkg or .geojson");
    const e00grid::Grid& grid = *coverage.scan.grid;
    if (!grid.headerFault.empty()) return Failure(e00grid::DamageSentence(path, grid) + "; nothing written");
    const std::string damage = GridDamageNote(options, grid, path);
    if (!damage.empty() && !options.partial) return Failure(damage);
    std::vector<std::string> notes = coverage.notes;
    if (!damage.empty()) notes.insert(notes.begin(), damage);
    notes.insert(notes.end(), coverage.scan.faults.begin(), coverage.scan.faults.end());
    if (coverage.scan.hasProjection && !coverage.crsKnown)
        notes.push_back(coverage.noCrs + "; the GeoTIFF's coordinate system is undefined");

    // The VAT's raster attribute table goes beside it, where GDAL looks.
    const infotables::Table* vat = GridTable(coverage, ".VAT");
    const std::string aux = AuxFileName(output);
    if (vat) {
        std::string refused = OverlapRefusal(options.files, {aux});
        if (refused.empty()) refused = FileOnlyRefusal(aux, "an auxiliary file");
        if (!refused.empty()) return Failure(refused);
    }
    const GridBand band = GridBandOf(coverage);
    // Files side by side have a process per core already.
    const bool sideBySide = options.files.size() > 1 && (options.jobs > 1 || (options.jobs == 0 && DefaultWorkers() > 1));
    std::string reason;
    if (!WriteGeoTiff(tiff.path(), band, sideBySide ? 1 : 0, &reason)) return Failure(WriteFailure(output, reason));
    if (!tiff.Commit(&why)) return Failure(WriteFailure(output, why));
    if (vat) {
        OutputFile out;
        const std::string xml = AttributeTableXml(*vat);
        if (!out.Open(aux, &why)) return Failure(WriteFailure(aux, why));
        if (std::fwrite(xml.data(), 1, xml.size(), out.stream()) != xml.size() || !out.Commit(&why))
            return Failure(WriteFailure(aux, why != 0 ? why : EIO));
    } else if (KindAt(aux) != PathKind::None) {
        notes.push_back(aux + " is left as it was, and may not describe this GeoTIFF");
    }
    JobOutput done;
    const e00grid::GridHeader& h = grid.header;
    done.out = Printable(path) + " -> " + Printable(output) + " (GeoTIFF, " + std::to_string(h.columns) + " x " +
               std::to_string(h.rows) + " " + (h.cellType == e00grid::CellType::Integer ? "integer" : "floating-point") +
               " cells" + (vat ? ", with its VAT in " + Printable(aux) : std::string()) + ")\n";
    return WithNotes(done, notes);
#endif
}

}  // namespace e00view
