#include "cli/commands.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

#include "batch/batch.h"
#include "cli/grid_commands.h"
#include "cli/output_plan.h"
#include "coverage/grid_band.h"
#include "coverage/layers.h"
#include "coverage/lonlat.h"
#include "files/file_identity.h"
#include "files/os.h"
#include "files/output_file.h"
#include "files/output_path.h"
#include "files/paths.h"
#include "write/geojson_writer.h"
#include "write/geotiff_writer.h"
#include "write/gpkg_writer.h"
#include "write/image_writer.h"
#include "write/info_writer.h"
#include "write/json_text.h"
#include "write/svg_writer.h"
#include "write/world_file.h"

namespace e00view {

namespace {

CoverageRequest RequestFor(const Options& options, const std::string& path, Product product) {
    CoverageRequest request;
    request.path = path;
    request.product = product;
    request.width = options.width;
    request.height = options.height;
    request.bitsPerPixel = options.bitsPerPixel;
    request.viewMode = options.viewMode;
    request.hideLabels = options.noLabels;
    request.partial = options.partial;
    return request;
}

void ReportFailure(const std::string& sentence) {
    std::fputs(SaidLine(sentence).c_str(), stderr);
    std::fflush(stderr);
}

// printf into a string: in a batch, what a file prints waits for its turn.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return text;
}

// What a finished file says on standard output; nothing when the output
// itself went there.
std::string DoneLine(const std::string& path, const std::string& output, const std::string& what) {
    if (output == kStandardOutputName) return std::string();
    return Printable(path) + " -> " + Printable(output) + " (" + what + ")\n";
}

// A writer that could not read the drawing back.
std::string ShapesFailure(const std::string& path, int32_t result) {
    if (result == RESULT_NO_MEMORY) return path + ": out of memory";
    return path + ": the vector kernel did not give the drawing's shapes back (result code " +
           std::to_string(result) + ")";
}

// Writes a finished document into out and puts it in place.
bool Deliver(OutputFile& out, const std::string& output, const std::string& document, std::string* sentence) {
    int why = 0;
    errno = 0;
    if (std::fwrite(document.data(), 1, document.size(), out.stream()) != document.size()) why = ErrnoOr(EIO);
    if (why == 0 && out.Commit(&why)) return true;
    *sentence = WriteFailure(output, why);
    return false;
}

// The auxiliary file beside a picture and its world file, when the
// coverage's coordinate system is known; otherwise a note why not.
void PlaceInCrs(const Coverage& coverage, const std::string& path, const std::string& output, JobOutput* done,
                std::string* failure) {
    const std::string aux = AuxFileName(output);
    std::string note;
    if (coverage.crsKnown && !coverage.crs.wkt().empty()) {
        if (!WriteAuxFile(aux, coverage.crs.wkt(), coverage.crs.axisMapping(), failure)) return;
    } else if (coverage.crsKnown) {
        note = path + ": this build names no coordinate system (it has no PROJ); " + aux + " not written";
    } else if (coverage.scan.hasProjection) {
        note = coverage.noCrs + "; " + aux + " not written";
    }
    // An older one would name a system this picture may not be in; it is not ours to remove.
    if (!(coverage.crsKnown && !coverage.crs.wkt().empty()) && KindAt(aux) != PathKind::None)
        note += (note.empty() ? path + ": " : std::string("; ")) + aux + " is left as it was, and may not describe this picture";
    if (!note.empty()) done->err += SaidLine(note);
}

// What a coverage with malformed records gets, which the filter left out
// with the rest of their sections: the sentence why nothing was written,
// or with --partial the warning beside what was. "" for a whole coverage.
std::string DamageNote(const Options& options, const Coverage& coverage, const std::string& path) {
    std::string damage = DamageSentence(path, coverage.scan.malformed);
    // A file cut short, read from its whole records (only with --partial).
    if (!coverage.cut.empty()) damage = coverage.cut + (damage.empty() ? "" : "; " + damage);
    if (damage.empty()) return damage;
    return options.partial ? "warning: " + damage + "; the rest is written"
                           : damage + "; nothing written (--partial writes the rest)";
}

// "TIC, BND and TOL".
std::string Listed(const std::vector<std::string>& words) {
    std::string list;
    for (size_t i = 0; i < words.size(); ++i)
        list += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return list;
}

// The sentence that refuses a coverage with nothing for the output to hold:
// an empty GeoPackage or a black picture would pass for a conversion. It
// says what the file holds, by its sections' keywords, so that the user can
// tell whether it is the file they meant. "" when there is something.
std::string NothingToWrite(const Coverage& coverage, const std::string& path, bool labelsOut, bool picture) {
    const TextScan& scan = coverage.scan;
    const CoverageFigures& f = coverage.figures;
    const bool labels = f.points > 0 || !scan.labels.empty();
    if (coverage.hasGrid() && !picture)
        return path + ": the coverage holds a grid and no arcs, polygons, labels or annotation: nothing to write "
                      "(a GeoTIFF holds the grid: -o NAME.tif)";
    std::string holds;
    if (labels && labelsOut)
        holds = "holds only label points, which --no-labels leaves out";
    else if (picture && !scan.annotation.empty())
        holds = "holds only annotation, which a picture does not show";
    else if (scan.sections.empty())
        holds = "holds no arcs, polygons, labels or annotation, nothing but its first line";
    else
        holds = "holds no arcs, polygons, labels or annotation, only the sections " + Listed(scan.sections);
    return path + ": the coverage " + holds + ": nothing to write";
}

bool PictureHoldsNothing(const Coverage& coverage, const Options& options) {
    const CoverageFigures& f = coverage.figures;
    return f.paths == 0 && f.polylines == 0 && (f.points == 0 || options.noLabels);
}

bool LayersHoldNothing(const LayerSet& layers) {
    for (const Layer& layer : layers.layers)
        if (layer.kind != GeometryKind::None) return false;
    return true;
}

// The output is opened first in every job, so that a directory that cannot
// be written to fails the file before the work.

JobOutput RenderRaster(const FilterModule& filter, const Options& options, const std::string& path,
                       const std::string& output, bool showProgress) {
    OutputFile out;
    int why = 0;
    // The world file first: the picture's own pipe may wait for a reader.
    if (options.worldFile) {
        const std::string refusal = FileOnlyRefusal(WorldFileName(output), "a world file");
        if (!refusal.empty()) return Failure(refusal);
    }
    if (!out.Open(output, &why)) return Failure(WriteFailure(output, why));
    CoverageRequest request = RequestFor(options, path, Product::Raster);
    request.showProgress = showProgress;
    // The projection for the world file's auxiliary file; else only whether records were left out.
    request.scan = options.worldFile ? Scan::Wanted : Scan::Damage;
    request.coordinateSystem = options.worldFile;
    const Coverage coverage = LoadCoverage(filter, request);
    if (!coverage.ok()) return Failure(coverage.failure, coverage.result);
    const std::string damage = DamageNote(options, coverage, path);
    if (!damage.empty() && !options.partial) return Failure(damage);
    // The .aux.xml, once it is known to be written, before the picture is.
    if (options.worldFile && coverage.crsKnown && !coverage.crs.wkt().empty()) {
        const std::string refusal = FileOnlyRefusal(AuxFileName(output), "an auxiliary file");
        if (!refusal.empty()) return Failure(refusal);
    }
    if (coverage.hasGrid()) {
        JobOutput painted = RenderGrid(options, coverage, path, output, out);
        return damage.empty() ? painted : WithNotes(painted, {damage});
    }
    if (PictureHoldsNothing(coverage, options)) return Failure(NothingToWrite(coverage, path, options.noLabels, true));
    const Raster& raster = coverage.raster;
    std::string reason;
    if (!WriteImage(out.stream(), output, raster, &reason)) return Failure(WriteFailure(output, reason));
    if (!out.Commit(&why)) return Failure(WriteFailure(output, why));
    JobOutput done;
    done.out = DoneLine(path, output,
                        Format("%d x %d, %d bits per pixel", raster.width, raster.height, raster.bitsPerPixel));
    if (options.worldFile) {
        const std::string world = WorldFileName(output);
        if (!raster.mapped)
            return Failure(path + ": the coverage has no extent to place the picture by; " + world + " not written");
        std::string error;
        if (!WriteWorldFile(world, raster.mapping, &error)) return Failure(error);
        PlaceInCrs(coverage, path, output, &done, &error);
        if (!error.empty()) return Failure(error);
    }
    return damage.empty() ? done : WithNotes(done, {damage});
}

JobOutput RenderSvg(const FilterModule& filter, const Options& options, const std::string& path,
                    const std::string& output) {
    OutputFile out;
    int why = 0;
    if (!out.Open(output, &why)) return Failure(WriteFailure(output, why));
    CoverageRequest request = RequestFor(options, path, Product::Drawing);
    request.scan = Scan::Damage;
    const Coverage coverage = LoadCoverage(filter, request);
    if (!coverage.ok()) return Failure(coverage.failure, coverage.result);
    const std::string damage = DamageNote(options, coverage, path);
    if (!damage.empty() && !options.partial) return Failure(damage);
    if (PictureHoldsNothing(coverage, options)) return Failure(NothingToWrite(coverage, path, options.noLabels, true));
    const CoverageFigures& figures = coverage.figures;
    std::string svg;
    int32_t result = MakeSvg(**coverage.drawing, figures.width, figures.height, FileName(path), &svg);
    if (result != RESULT_OK) return Failure(ShapesFailure(path, result), result);
    std::string sentence;
    if (!Deliver(out, output, svg, &sentence)) return Failure(sentence);
    JobOutput done;
    done.out = DoneLine(path, output,
                        Format("%d x %d SVG, %d paths, %d polylines, %d points", figures.width, figures.height,
                               figures.paths, figures.polylines, figures.points));
    return damage.empty() ? done : WithNotes(done, {damage});
}

// "7 polygons", "3 annotation texts", "4 records of LANDLI.TIC": what a layer holds.
std::string Holding(const Layer& layer) {
    if (layer.kind == GeometryKind::None) return std::to_string(layer.features.size()) + " records of " + layer.table;
    const char* noun = layer.name == "annotation" ? "annotation texts" : layer.name.c_str();
    return std::to_string(layer.features.size()) + " " + noun;
}

// The layer a GeoJSON holds when none is named: polygons, else arcs, else
// labels, else annotation, as the layers come; a table only by its name.
Layer* DefaultLayer(LayerSet& layers) {
    return layers.layers.empty() || layers.layers[0].kind == GeometryKind::None ? nullptr : &layers.layers[0];
}

// The layers of features, which --all-layers writes: tables go only by name.
std::vector<Layer*> FeatureLayers(LayerSet& layers) {
    std::vector<Layer*> features;
    for (Layer& layer : layers.layers)
        if (layer.kind != GeometryKind::None) features.push_back(&layer);
    return features;
}

// "DIR/name.geojson" -> "DIR/name.arcs.geojson".
std::string LayerFileName(const std::string& output, const std::string& layer) {
    size_t dot = output.rfind('.');
    return output.substr(0, dot) + "." + layer + output.substr(dot);
}

JobOutput WriteGeoJsonFile(const Layer& layer, const std::string& path, const std::string& output,
                           OutputFile& out) {
    std::string json;
    if (!MakeGeoJson(layer, &json)) return Failure(path + ": out of memory", RESULT_NO_MEMORY);
    std::string sentence;
    if (!Deliver(out, output, json, &sentence)) return Failure(sentence);
    JobOutput done;
    done.out = DoneLine(path, output, "GeoJSON, " + Holding(layer));
    return done;
}

#ifdef E00VIEW_WRITES_GPKG
JobOutput WriteGeoPackageFile(const LayerSet& layers, const std::string& path, const std::string& output,
                              OutputPath& out) {
    std::string reason;
    if (!WriteGeoPackage(out.path(), layers, &reason)) return Failure(WriteFailure(output, reason));
    // Asked again at the last moment: a program may have crashed meanwhile.
    const std::string left = UnfinishedTransaction(output, out.target());
    if (!left.empty()) return Failure(left);
    int why = 0;
    if (!out.Commit(&why)) return Failure(WriteFailure(output, why));
    std::string held;
    size_t tables = 0;
    for (const Layer& layer : layers.layers) {
        if (layer.kind == GeometryKind::None)
            ++tables;
        else
            held += ", " + Holding(layer);
    }
    if (tables > 0) held += ", " + std::to_string(tables) + (tables == 1 ? " table" : " tables");
    JobOutput done;
    done.out = DoneLine(path, output, "GeoPackage" + (held.empty() ? std::string(", no features") : held));
    return done;
}
#endif

// Every layer of features, one GeoJSON file each, beside the planned name.
JobOutput WriteLayerFiles(const Options& options, const std::vector<Layer*>& layers, const std::string& path,
                          const std::string& output) {
    std::vector<std::string> names;
    for (const Layer* layer : layers) names.push_back(LayerFileName(output, layer->name));
    std::string refusal = OverlapRefusal(options.files, names);
    if (!refusal.empty()) return Failure(refusal);
    JobOutput done;
    for (size_t i = 0; i < layers.size(); ++i) {
        OutputFile out;
        int why = 0;
        if (!out.Open(names[i], &why)) return Failure(WriteFailure(names[i], why));
        JobOutput one = WriteGeoJsonFile(*layers[i], path, names[i], out);
        if (one.failed) return one;
        done.out += one.out;
    }
    return done;
}

JobOutput Convert(const FilterModule& filter, const Options& options, const std::string& path,
                  const std::string& output) {
    const bool geoPackage = output != kStandardOutputName && IsGeoPackageName(output);
    OutputFile out;
    OutputPath database;
    int why = 0;
    if (geoPackage) {
        const std::string refusal = FileOnlyRefusal(output, "a GeoPackage");
        if (!refusal.empty()) return Failure(refusal);
    }
    if (geoPackage ? !database.Open(output, &why) : !options.allLayers && !out.Open(output, &why))
        return Failure(WriteFailure(output, why));
#ifdef E00VIEW_WRITES_GPKG
    if (geoPackage) {
        const std::string left = UnfinishedTransaction(output, database.target());
        if (!left.empty()) return Failure(left);
    }
#endif
    CoverageRequest request = RequestFor(options, path, Product::Drawing);
    request.scan = Scan::Wanted;
    // A GeoPackage keeps the coordinates and names the system they are in;
    // GeoJSON's LonLatOperation reads the system itself.
    request.coordinateSystem = geoPackage;
    const Coverage coverage = LoadCoverage(filter, request);
    if (!coverage.ok()) return Failure(coverage.failure, coverage.result);
    const std::string damage = DamageNote(options, coverage, path);
    if (!damage.empty() && !options.partial) return Failure(damage);
    std::vector<std::string> notes = coverage.notes;
    if (!damage.empty()) notes.insert(notes.begin(), damage);
    notes.insert(notes.end(), coverage.scan.faults.begin(), coverage.scan.faults.end());
    LayerRequest wanted;
    wanted.labels = !options.noLabels;
    if (!options.encoding.empty()) FindCodePage(options.encoding, &wanted.codePage);
    // GeoJSON's operation to longitude and latitude is looked for while the layers are built.
    std::unique_ptr<LonLatOperation> toLonLat;
    if (!geoPackage && !options.keepCoordinates) toLonLat.reset(new LonLatOperation(coverage, path));
    LayerSet layers;
    int32_t result = BuildLayers(coverage, wanted, path, &layers, &notes);
    if (result != RESULT_OK) return WithNotes(Failure(ShapesFailure(path, result), result), notes);
    if (LayersHoldNothing(layers))
        return WithNotes(Failure(NothingToWrite(coverage, path, options.noLabels, false)), notes);

#ifdef E00VIEW_WRITES_GPKG
    if (geoPackage) {
        layers.crs = LayerCrs(coverage);
        if (coverage.scan.hasProjection && !coverage.crsKnown)
            notes.push_back(coverage.noCrs + "; the GeoPackage's coordinate system is undefined");
        return WithNotes(WriteGeoPackageFile(layers, path, output, database), notes);
    }
#endif
    std::vector<Layer*> written;
    Layer none;
    if (options.allLayers) {
        written = FeatureLayers(layers);
    } else {
        Layer* layer = options.layer.empty() ? DefaultLayer(layers) : layers.Find(options.layer);
        if (!layer) {
            // No such features: an empty collection says so to a GIS as well.
            none.name = options.layer.empty() ? kLayerNames[0] : options.layer;
            if (!options.layer.empty()) notes.push_back(path + ": the coverage has no " + options.layer + "; the GeoJSON holds none");
            layer = &none;
        }
        written.push_back(layer);
    }
    if (toLonLat) {
        // Files side by side have a process per core already; one file
        // alone takes all the cores there are.
        const bool sideBySide =
            options.files.size() > 1 && (options.jobs > 1 || (options.jobs == 0 && DefaultWorkers() > 1));
        toLonLat->Apply(sideBySide ? 1 : 0, written, &notes);
    }
    if (options.allLayers) return WithNotes(WriteLayerFiles(options, written, path, output), notes);
    return WithNotes(WriteGeoJsonFile(*written[0], path, output, out), notes);
}

enum class Reported { Done, Failed, StdoutFailed };

// What info prints of one file.
Reported ReportFile(const FilterModule& filter, const Options& options, const std::string& path) {
    CoverageRequest request = RequestFor(options, path, Product::Figures);
    request.scan = Scan::Required;
    request.coordinateSystem = true;
    const Coverage coverage = LoadCoverage(filter, request);
    if (!coverage.ok()) {
        ReportFailure(coverage.failure);
        return Reported::Failed;
    }
    const TextScan& scan = coverage.scan;
    for (const std::string& fault : scan.faults) ReportFailure(fault);
    for (const std::string& note : coverage.notes) ReportFailure(note);
    const std::vector<std::string>* projection = scan.hasProjection ? &scan.projection : nullptr;
    std::string problem = scan.hasProjection && !coverage.crsKnown ? coverage.noCrs : std::string();
    const CrsReport crs = ReportCrs(coverage, path, &problem);
    if (!problem.empty()) ReportFailure(problem);
    const CrsReport* named = scan.hasProjection ? &crs : nullptr;
    const DamageReport damage = ReportDamage(scan.malformed);
    const DamageReport* damaged = damage.records > 0 ? &damage : nullptr;
    const GridReport gridReport = coverage.hasGrid() ? ReportGrid(coverage, path) : GridReport();
    const GridReport* grid = coverage.hasGrid() ? &gridReport : nullptr;
    std::string text = options.json ? InfoJson(path, coverage.figures, scan.tables, projection, named, damaged, grid)
                                    : InfoText(path, coverage.figures, scan.tables, projection, named, damaged, grid);
    int why = 0;
    if (WriteStandardOutput(text, &why)) return Reported::Done;
    ReportFailure(WriteFailure(kStandardOutputName, why));
    return Reported::StdoutFailed;
}

}  // namespace

int RunInfo(const FilterModule& filter, const Options& options) {
    int status = EXIT_ALL_OK;
    for (const std::string& path : options.files) {
        Reported reported = Reported::Failed;
        try {
            reported = ReportFile(filter, options, path);
        } catch (const std::bad_alloc&) {
            // The file's report is lost, not the others': said without
            // allocating, as there may be no more to be had.
            SayOutOfMemory(path);
        } catch (const std::length_error&) {
            SayOutOfMemory(path);
        }
        // As cat does: the rest would go nowhere either.
        if (reported == Reported::StdoutFailed) return EXIT_FILE_FAILED;
        if (reported == Reported::Failed) status = EXIT_FILE_FAILED;
    }
    return status;
}

BatchJob FileJob(const FilterModule& filter, const Options& options, const std::vector<std::string>& outputs) {
    // A batch shows one progress line of its own instead of a bar per file.
    const bool batch = options.files.size() > 1;
    return [&filter, &options, &outputs, batch](size_t i) {
        if (options.command == Command::Convert && (options.geotiff || IsGeoTiffName(outputs[i])))
            return ConvertGeoTiff(filter, options, options.files[i], outputs[i]);
        if (options.command == Command::Convert) return Convert(filter, options, options.files[i], outputs[i]);
        if (WantsSvg(options, outputs[i])) return RenderSvg(filter, options, options.files[i], outputs[i]);
        return RenderRaster(filter, options, options.files[i], outputs[i], !batch);
    };
}

int RunFiles(const Options& options, const std::vector<std::string>& outputs, const BatchJob& job) {
    std::string refusal = OverlapRefusal(options.files, outputs);
    if (!refusal.empty()) {
        ReportFailure(refusal);
        return EXIT_USAGE;
    }
    std::string dir = DirectoryToMake(options);
    int why = 0;
    if (!dir.empty() && !MakeDirectory(dir, &why)) {
        ReportFailure("cannot make the directory " + dir + ": " + ErrorText(why));
        return EXIT_FILE_FAILED;
    }
    int workers = options.jobs > 0 ? options.jobs : DefaultWorkers();
    // The larger the file, the longer its parse: a fair weight for the order.
    std::vector<long long> sizes;
    for (const std::string& path : options.files) sizes.push_back(FileSize(path));
    return RunBatch(options.files, sizes, workers, job) ? EXIT_ALL_OK : EXIT_FILE_FAILED;
}

}  // namespace e00view
