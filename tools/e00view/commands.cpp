#include "commands.h"

#include <cstdarg>
#include <cstdio>
#include <set>

#include "batch.h"
#include "diagnosis.h"
#include "file_identity.h"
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

// What a finished render says on standard output; nothing when the picture
// itself went there.
std::string RenderLine(const std::string& path, const std::string& output, const std::string& what) {
    if (output == kStandardOutputName) return std::string();
    return Printable(path) + " -> " + Printable(output) + " (" + what + ")\n";
}

// Vector output comes from a drawing load, not a raster one. The output is
// opened first, so that a directory that cannot be written to fails the
// file before the work.
JobOutput RenderSvg(const FilterModule& filter, const Options& options, const std::string& path,
                    const std::string& output) {
    OutputFile out;
    int why = 0;
    if (!out.Open(output, &why)) return Failure(WriteFailure(output, why), RESULT_OK);
    FileReport report;
    std::string svg;
    ProcessDrawing(filter, RequestFor(options, path, false), &report, &svg);
    if (report.result != RESULT_OK) return Failure(FailureSentence(report, path), report.result);
    std::string reason;
    if (!WriteSvg(out.stream(), svg, &reason)) return Failure(WriteFailure(output, reason), RESULT_OK);
    if (!out.Commit(&why)) return Failure(WriteFailure(output, why), RESULT_OK);
    JobOutput done;
    done.out = RenderLine(path, output,
                          Format("%d x %d SVG, %d paths, %d polylines, %d points", report.width, report.height,
                                 report.paths, report.polylines, report.points));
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
    done.out = RenderLine(path, output,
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

// A directory render was asked to make (OUT ending in a separator);
// "" when there is none to make.
std::string DirectoryToMake(const Options& options) {
    const std::string& out = options.output;
    if (out.size() < 2 || !IsSeparator(out.back()) || IsDirectory(out)) return std::string();
    return out.substr(0, out.size() - 1);
}

}  // namespace

int RunInfo(const FilterModule& filter, const Options& options) {
    int status = EXIT_ALL_OK;
    for (const std::string& path : options.files) {
        FileReport report;
        ProcessFile(filter, RequestFor(options, path, false), &report, nullptr);
        if (report.result != RESULT_OK) {
            ReportFailure(FailureSentence(report, path));
            status = EXIT_FILE_FAILED;
            continue;
        }
        std::string text = options.json ? InfoJson(path, report) : InfoText(path, report);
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
    if (WantsSvg(options, out) && options.bitsPerPixel != 0) {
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
        std::string target = prefix + BaseStem(path) + (options.svg ? ".svg" : E00VIEW_IMAGE_EXTENSION);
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
    // Before anything is read: no output may be an input or another output.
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
    // A batch shows one progress line of its own instead of a bar per file.
    const bool batch = options.files.size() > 1;
    auto job = [&](size_t i) {
        if (WantsSvg(options, outputs[i])) return RenderSvg(filter, options, options.files[i], outputs[i]);
        return RenderRaster(filter, options, options.files[i], outputs[i], !batch);
    };
    int workers = options.jobs > 0 ? options.jobs : DefaultWorkers();
    // The larger the file, the longer its parse: a fair weight for the order.
    std::vector<long long> sizes;
    for (const std::string& path : options.files) sizes.push_back(FileSize(path));
    return RunBatch(options.files, sizes, workers, job) ? EXIT_ALL_OK : EXIT_FILE_FAILED;
}

}  // namespace e00view
