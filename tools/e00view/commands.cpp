#include "commands.h"

#include <cstdio>
#include <set>

#include "diagnosis.h"
#include "info_output.h"
#include "os.h"
#include "image_writer.h"
#include "session.h"
#include "svg_writer.h"

namespace e00view {

namespace {

FileRequest RequestFor(const Options& options, const std::string& path, bool wantRaster) {
    return FileRequest{path, options.width, options.height, options.bitsPerPixel, options.viewMode, wantRaster};
}

void ReportFailure(const std::string& sentence) {
    std::fprintf(stderr, "e00view: %s\n", sentence.c_str());
    std::fflush(stderr);
}

// Vector output comes from a drawing load, not a raster one.
bool RenderSvg(const FilterModule& filter, const Options& options, const std::string& path,
               const std::string& output) {
    FileReport report;
    std::string svg;
    ProcessDrawing(filter, RequestFor(options, path, false), &report, &svg);
    if (report.result != RESULT_OK) {
        ReportFailure(FailureSentence(report, path));
        return false;
    }
    std::string error;
    if (!WriteSvg(output, svg, &error)) {
        ReportFailure(error);
        return false;
    }
    std::printf("%s -> %s (%d x %d SVG, %d paths, %d polylines, %d points)\n", path.c_str(), output.c_str(),
                report.width, report.height, report.paths, report.polylines, report.points);
    std::fflush(stdout);
    return true;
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
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    return status;
}

bool PlanOutputs(const Options& options, std::vector<std::string>* outputs, std::string* error) {
    const std::string& out = options.output;
    if (IsSvgName(out) && options.bitsPerPixel != 0) {
        *error = "--bpp sets the depth of a raster image; an SVG has none";
        return false;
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
        std::string target = prefix + BaseStem(path) + E00VIEW_IMAGE_EXTENSION;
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
    int status = EXIT_ALL_OK;
    for (size_t i = 0; i < options.files.size(); ++i) {
        const std::string& path = options.files[i];
        if (IsSvgName(outputs[i])) {
            if (!RenderSvg(filter, options, path, outputs[i])) status = EXIT_FILE_FAILED;
            continue;
        }
        FileReport report;
        Raster raster;
        ProcessFile(filter, RequestFor(options, path, true), &report, &raster);
        if (report.result != RESULT_OK) {
            ReportFailure(FailureSentence(report, path));
            status = EXIT_FILE_FAILED;
            continue;
        }
        std::string error;
        if (!WriteImage(outputs[i], raster, &error)) {
            ReportFailure(error);
            status = EXIT_FILE_FAILED;
            continue;
        }
        std::printf("%s -> %s (%d x %d, %d bits per pixel)\n", path.c_str(), outputs[i].c_str(),
                    raster.width, raster.height, raster.bitsPerPixel);
        std::fflush(stdout);
    }
    return status;
}

}  // namespace e00view
