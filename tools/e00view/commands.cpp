#include "commands.h"

#include <cstdarg>
#include <cstdio>
#include <set>

#include "batch.h"
#include "coverage_scan.h"
#include "diagnosis.h"
#include "file_identity.h"
#include "geojson_writer.h"
#include "info_output.h"
#include "os.h"
#include "image_writer.h"
#include "output_file.h"
#include "session.h"
#include "svg_writer.h"
#include "world_file.h"

namespace e00view {

namespace {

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

bool WantsSvg(const Options& options, const std::string& output) { return options.svg || IsSvgName(output); }

// What a finished file says on standard output; nothing when the output
// itself went there.
std::string DoneLine(const std::string& path, const std::string& output, const std::string& what) {
    if (output == kStandardOutputName) return std::string();
    return Printable(path) + " -> " + Printable(output) + " (" + what + ")\n";
}

std::string FileName(const std::string& path) {
    size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1])) --start;
    return path.substr(start);
}

// What a vector document is made of, and how its summary line reads.
enum class Document { Svg, GeoJson };

// Vector output comes from a drawing load, not a raster one: SVG for
// render, GeoJSON for convert. The output is opened first, so that a
// directory that cannot be written to fails the file before the work.
JobOutput RenderDocument(const FilterModule& filter, const Options& options, const std::string& path,
                         const std::string& output, Document kind) {
    OutputFile out;
    int why = 0;
    if (!out.Open(output, &why)) return Failure(WriteFailure(output, why), RESULT_OK);
    FileReport report;
    std::string document;
    std::vector<std::string> notes;
    DocumentMaker make = [&](const DrawingHandle& drawing, const std::string& plainPath, const FileReport& fitted,
                             std::string* text) -> int32_t {
        if (kind == Document::Svg) return MakeSvg(drawing, fitted.width, fitted.height, FileName(path), text);
        CoverageScan scan;
        int readError = 0;
        if (!ScanCoverageFile(plainPath, path, &scan, &readError))
            notes.push_back("cannot read " + path + " for its INFO tables: " + ErrorText(readError));
        notes.insert(notes.end(), scan.faults.begin(), scan.faults.end());
        return MakeGeoJson(drawing, PairAttributes(drawing, scan, path, &notes), text);
    };
    ProcessDrawing(filter, RequestFor(options, path, false), &report, make, &document);
    if (report.result != RESULT_OK) return Failure(FailureSentence(report, path), report.result);
    JobOutput done;
    for (const std::string& note : notes) done.err += "e00view: " + note + "\n";
    errno = 0;
    if (std::fwrite(document.data(), 1, document.size(), out.stream()) != document.size())
        why = errno != 0 ? errno : EIO;
    if (why != 0 || !out.Commit(&why)) {
        JobOutput failed = Failure(WriteFailure(output, why), RESULT_OK);
        failed.err = done.err + failed.err;
        return failed;
    }
    if (kind == Document::Svg) {
        done.out = DoneLine(path, output,
                            Format("%d x %d SVG, %d paths, %d polylines, %d points", report.width, report.height,
                                   report.paths, report.polylines, report.points));
    } else {
        done.out = DoneLine(path, output,
                            Format("GeoJSON, %d polygons, %d arcs, %d labels", report.paths, report.polylines,
                                   options.noLabels ? 0 : report.points));
    }
    return done;
}

JobOutput RenderRaster(const FilterModule& filter, const Options& options, const std::string& path,
                       const std::string& output, bool showProgress) {
    OutputFile out;
    int why = 0;
    if (!out.Open(output, &why)) return Failure(WriteFailure(output, why), RESULT_OK);
    FileReport report;
    Raster raster;
    FileRequest request = RequestFor(options, path, true);
    request.showProgress = showProgress;
    ProcessFile(filter, request, &report, &raster);
    if (report.result != RESULT_OK) return Failure(FailureSentence(report, path), report.result);
    std::string reason;
    if (!WriteImage(out.stream(), raster, &reason)) return Failure(WriteFailure(output, reason), RESULT_OK);
    if (!out.Commit(&why)) return Failure(WriteFailure(output, why), RESULT_OK);
    JobOutput done;
    done.out = DoneLine(path, output,
                        Format("%d x %d, %d bits per pixel", raster.width, raster.height, raster.bitsPerPixel));
    if (options.worldFile) {
        const std::string world = WorldFileName(output);
        if (!raster.mapped)
            return Failure(path + ": the coverage has no extent to place the picture by; " + world +
                               " not written",
                           RESULT_OK);
        std::string error;
        if (!WriteWorldFile(world, raster.mapping, &error)) return Failure(error, RESULT_OK);
    }
    return done;
}

// A directory the command was asked to make (OUT ending in a separator);
// "" when there is none to make.
std::string DirectoryToMake(const Options& options) {
    const std::string& out = options.output;
    if (out.size() < 2 || !IsSeparator(out.back()) || IsDirectory(out)) return std::string();
    return out.substr(0, out.size() - 1);
}

// Runs job over the input files, as many at once as -j says. Before
// anything is read, no output may be an input or another output; then the
// output directory asked for is made.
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
        int why = 0;
        if (!WriteStandardOutput(text, &why)) {
            // As cat does: the rest would go nowhere either.
            ReportFailure(WriteFailure(kStandardOutputName, why));
            return EXIT_FILE_FAILED;
        }
    }
    return status;
}

bool PlanOutputs(const Options& options, std::vector<std::string>* outputs, std::string* error) {
    const std::string& out = options.output;
    const bool convert = options.command == Command::Convert;
    const std::string extension = convert ? ".geojson" : options.svg ? ".svg" : E00VIEW_IMAGE_EXTENSION;
    if (out == kStandardOutputName) {
        if (options.files.size() != 1) {
            *error = "-o - writes one coverage to standard output; give one input file, or a directory";
            return false;
        }
        if (!convert && WantsSvg(options, out) && options.bitsPerPixel != 0) {
            *error = "--bpp sets the depth of a raster image; an SVG has none";
            return false;
        }
        outputs->assign(1, out);
        return true;
    }
    if (!convert && WantsSvg(options, out) && options.bitsPerPixel != 0) {
        *error = "--bpp sets the depth of a raster image; an SVG has none";
        return false;
    }
    if (out == kStandardOutputName) {
        if (options.files.size() > 1) {
            *error = "-o - writes one picture to standard output; give one input file";
            return false;
        }
        outputs->assign(1, out);
        return true;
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
        if (!seen.insert(NameKey(target)).second) {
            *error = "two input files would both be written to " + target;
            return false;
        }
        outputs->push_back(target);
    }
    return true;
}

int RunRender(const FilterModule& filter, const Options& options,
              const std::vector<std::string>& outputs) {
    // A batch shows one progress line of its own instead of a bar per file.
    const bool batch = options.files.size() > 1;
    auto job = [&](size_t i) {
        if (WantsSvg(options, outputs[i]))
            return RenderDocument(filter, options, options.files[i], outputs[i], Document::Svg);
        return RenderRaster(filter, options, options.files[i], outputs[i], !batch);
    };
    return RunFiles(options, outputs, job);
}

int RunConvert(const FilterModule& filter, const Options& options, const std::vector<std::string>& outputs) {
    auto job = [&](size_t i) {
        return RenderDocument(filter, options, options.files[i], outputs[i], Document::GeoJson);
    };
    return RunFiles(options, outputs, job);
}

}  // namespace e00view
