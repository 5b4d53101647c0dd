#include "commands.h"

#include <cstdarg>
#include <cstdio>
#include <set>

#include "batch.h"
#include "coverage_scan.h"
#include "diagnosis.h"
#include "geojson_writer.h"
#include "info_output.h"
#include "os.h"
#include "image_writer.h"
#include "session.h"
#include "svg_writer.h"
#include "world_file.h"

namespace e00view {

namespace {

const char kStandardOutput[] = "-";

FileRequest RequestFor(const Options& options, const std::string& path, bool wantRaster) {
    FileRequest request{path, options.width, options.height, options.bitsPerPixel, options.viewMode, wantRaster};
    request.hideLabels = options.noLabels;
    return request;
}

void ReportFailure(const std::string& sentence) {
    std::fprintf(stderr, "e00view: %s\n", sentence.c_str());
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

JobOutput Failure(const std::string& sentence, int32_t result) {
    JobOutput output;
    output.failed = true;
    output.outOfMemory = result == RESULT_NO_MEMORY;
    output.err = "e00view: " + sentence + "\n";
    return output;
}

std::string FileName(const std::string& path) {
    size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1])) --start;
    return path.substr(start);
}

// What a vector document is made of, and how its summary line reads.
enum class Document { Svg, GeoJson };

// Vector output comes from a drawing load, not a raster one: SVG for
// render, GeoJSON for convert. An output of "-" is standard output.
JobOutput RenderDocument(const FilterModule& filter, const Options& options, const std::string& path,
                         const std::string& output, Document kind) {
    FileReport report;
    std::string document;
    std::vector<std::string> notes;
    DocumentMaker make = [&](const DrawingHandle& drawing, const std::string& plainPath, const FileReport& fitted,
                             std::string* text) -> int32_t {
        if (kind == Document::Svg) return MakeSvg(drawing, fitted.width, fitted.height, FileName(path), text);
        CoverageScan scan;
        int why = 0;
        if (!ScanCoverageFile(plainPath, path, &scan, &why))
            notes.push_back("cannot read " + path + " for its INFO tables: " + ErrorText(why));
        notes.insert(notes.end(), scan.faults.begin(), scan.faults.end());
        return MakeGeoJson(drawing, PairAttributes(drawing, scan, path, &notes), text);
    };
    ProcessDrawing(filter, RequestFor(options, path, false), &report, make, &document);
    if (report.result != RESULT_OK) return Failure(FailureSentence(report, path), report.result);
    JobOutput done;
    for (const std::string& note : notes) done.err += "e00view: " + note + "\n";
    if (output == kStandardOutput) {
        done.out = std::move(document);
        return done;
    }
    std::string error;
    if (!WriteDocument(output, document, &error)) {
        JobOutput failed = Failure(error, RESULT_OK);
        failed.err = done.err + failed.err;
        return failed;
    }
    if (kind == Document::Svg) {
        done.out = Format("%s -> %s (%d x %d SVG, %d paths, %d polylines, %d points)\n", path.c_str(),
                          output.c_str(), report.width, report.height, report.paths, report.polylines,
                          report.points);
    } else {
        done.out = Format("%s -> %s (GeoJSON, %d polygons, %d arcs, %d labels)\n", path.c_str(), output.c_str(),
                          report.paths, report.polylines, options.noLabels ? 0 : report.points);
    }
    return done;
}

// Runs job over the input files, as many at once as -j says.
int RunFiles(const Options& options, const BatchJob& job) {
    int workers = options.jobs > 0 ? options.jobs : DefaultWorkers();
    // The larger the file, the longer its parse: a fair weight for the order.
    std::vector<long long> sizes;
    for (const std::string& path : options.files) sizes.push_back(FileSize(path));
    return RunBatch(options.files, sizes, workers, job) ? EXIT_ALL_OK : EXIT_FILE_FAILED;
}

JobOutput RenderRaster(const FilterModule& filter, const Options& options, const std::string& path,
                       const std::string& output, bool showProgress) {
    FileReport report;
    Raster raster;
    FileRequest request = RequestFor(options, path, true);
    request.showProgress = showProgress;
    ProcessFile(filter, request, &report, &raster);
    if (report.result != RESULT_OK) return Failure(FailureSentence(report, path), report.result);
    std::string error;
    if (!WriteImage(output, raster, &error)) return Failure(error, RESULT_OK);
    JobOutput done;
    done.out = Format("%s -> %s (%d x %d, %d bits per pixel)\n", path.c_str(), output.c_str(),
                      raster.width, raster.height, raster.bitsPerPixel);
    if (options.worldFile) {
        const std::string world = WorldFileName(output);
        if (!raster.mapped)
            return Failure(path + ": the coverage has no extent to place the picture by; " + world +
                               " not written",
                           RESULT_OK);
        if (!WriteWorldFile(world, raster.mapping, &error)) return Failure(error, RESULT_OK);
    }
    return done;
}

}  // namespace

int RunInfo(const FilterModule& filter, const Options& options) {
    int status = EXIT_ALL_OK;
    for (const std::string& path : options.files) {
        FileReport report;
        CoverageScan scan;
        FileRequest request = RequestFor(options, path, false);
        request.scan = &scan;
        ProcessFile(filter, request, &report, nullptr);
        if (report.result != RESULT_OK) {
            ReportFailure(FailureSentence(report, path));
            status = EXIT_FILE_FAILED;
            continue;
        }
        for (const std::string& fault : scan.faults) ReportFailure(fault);
        std::string text = options.json ? InfoJson(path, report, scan) : InfoText(path, report, scan);
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    return status;
}

bool PlanOutputs(const Options& options, std::vector<std::string>* outputs, std::string* error) {
    const std::string& out = options.output;
    const bool convert = options.command == Command::Convert;
    const std::string extension = convert ? ".geojson" : E00VIEW_IMAGE_EXTENSION;
    if (out == kStandardOutput) {
        if (!convert) {
            *error = "render writes files; -o - belongs to convert";
            return false;
        }
        if (options.files.size() != 1) {
            *error = "-o - writes one coverage to standard output; give one input file, or a directory";
            return false;
        }
        outputs->assign(1, out);
        return true;
    }
    if (IsSvgName(out) && options.bitsPerPixel != 0) {
        *error = "--bpp sets the depth of a raster image; an SVG has none";
        return false;
    }
    bool endsWithSeparator = !out.empty() && IsSeparator(out.back());
    bool isDirectory = IsDirectory(out);
    bool several = options.files.size() > 1;
    if (!several && !endsWithSeparator && !isDirectory) {
        if (convert && !IsGeoJsonName(out)) {
            *error = "convert writes GeoJSON: name the output .geojson or .json, or give a directory";
            return false;
        }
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
        if (!seen.insert(target).second) {
            *error = "two input files would both be written to " + target;
            return false;
        }
        outputs->push_back(target);
    }
    if (!isDirectory) {
        int why = 0;
        if (!MakeDirectory(dir, &why)) {
            *error = "cannot make the directory " + dir + ": " + ErrorText(why);
            return false;
        }
    }
    return true;
}

int RunRender(const FilterModule& filter, const Options& options,
              const std::vector<std::string>& outputs) {
    // A batch shows one progress line of its own instead of a bar per file.
    const bool batch = options.files.size() > 1;
    auto job = [&](size_t i) {
        if (IsSvgName(outputs[i]))
            return RenderDocument(filter, options, options.files[i], outputs[i], Document::Svg);
        return RenderRaster(filter, options, options.files[i], outputs[i], !batch);
    };
    return RunFiles(options, job);
}

int RunConvert(const FilterModule& filter, const Options& options, const std::vector<std::string>& outputs) {
    auto job = [&](size_t i) {
        return RenderDocument(filter, options, options.files[i], outputs[i], Document::GeoJson);
    };
    return RunFiles(options, job);
}

}  // namespace e00view
