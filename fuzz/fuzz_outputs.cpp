// The input as a coverage file, loaded by e00view through the filter (its
// sources linked in, called as a loaded module's exports), then made into
// what one of e00view's commands writes, chosen by the input's digest:
//   convert and render to SVG: a drawing filled by fltLoad, e00view's scan
//     of the text, the layers (the tables paired with the shapes), each
//     layer's GeoJSON and the SVG;
//   render: a small raster painted by the filter, as PNG and BMP;
//   info: fltInfo's figures with the scan of the tables, as JSON and text.
// A compressed export is decompressed first, as e00view does. Whatever the
// load says, nothing may stay allocated or open afterwards.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coverage/coverage.h"
#include "coverage/grid_band.h"
#include "coverage/layers.h"
#include "fuzz_host.h"
#include "view_checks.h"
#include "write/geotiff_writer.h"
#include "write/grid_picture.h"
#include "write/info_writer.h"
#include "write/svg_writer.h"

namespace {

// The filter opens coverages by name, so the input is a file of its own,
// rewritten for every run and removed when the process ends.
class InputFile {
public:
    InputFile() {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_outputs-" + std::to_string(getpid()) + ".e00";
    }
    ~InputFile() { std::remove(path_.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& Write(const uint8_t* data, size_t size) {
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        if (!out) fuzzhost::Fail("cannot write the input file", 0);
        const bool written = std::fwrite(data, 1, size, out) == size;
        if (std::fclose(out) != 0 || !written) fuzzhost::Fail("cannot write the input file", 0);
        return path_;
    }

private:
    std::string path_;
};

template <size_t N>
int32_t Pick(uint64_t& bits, const int32_t (&choices)[N]) {
    const int32_t value = choices[bits % N];
    bits /= N;
    return value;
}

// A failed load says why, and keeps nothing it made.
void CheckFailure(const e00view::Coverage& coverage) {
    if (coverage.failure.empty()) fuzzhost::Fail("a failed load without its sentence", coverage.result);
    if (coverage.drawing) fuzzhost::Fail("a failed load kept its drawing", coverage.result);
}

void Convert(const std::string& path, uint64_t bits) {
    static const int32_t kSides[] = {0, 1, 33, 400, 16384};
    e00view::CoverageRequest request;
    request.path = path;
    request.product = e00view::Product::Drawing;
    request.scan = e00view::Scan::Wanted;
    request.showProgress = false;
    request.width = Pick(bits, kSides);
    request.height = Pick(bits, kSides);
    request.viewMode = static_cast<int32_t>(bits % 4);
    bits /= 4;
    request.hideLabels = bits % 2 != 0;
    bits /= 2;
    e00view::LayerRequest wanted;
    wanted.codePage = static_cast<e00view::CodePage>(bits % 4);
    bits /= 4;
    wanted.labels = bits % 2 == 0;

    const e00view::Coverage coverage = e00view::LoadCoverage(fuzzhost::InProcessFilter(), request);
    if (!coverage.ok()) return CheckFailure(coverage);
    if (!coverage.drawing) fuzzhost::Fail("a drawing load without its drawing", 0);
    std::vector<std::string> notes;
    e00view::LayerSet layers;
    const int32_t result = e00view::BuildLayers(coverage, wanted, path, &layers, &notes);
    if (result != RESULT_OK) fuzzhost::Fail("BuildLayers", result);
    fuzzview::CheckLayers(coverage, wanted, layers);

    std::string svg;
    const int32_t made = e00view::MakeSvg(**coverage.drawing, coverage.figures.width, coverage.figures.height,
                                          "fuzz.e00", &svg);
    if (made != RESULT_OK) fuzzhost::Fail("MakeSvg", made);
    fuzzview::CheckSvg(svg);
}

// What render, info and convert -o x.tif make of a grid: its report, its
// picture on a ramp, its GeoTIFF (written beside the input and read back
// for its signature) and the VAT's table for GDAL.
void Grid(const e00view::Coverage& coverage, const std::string& path, int32_t width, int32_t height, uint64_t bits) {
    const e00grid::Grid& grid = *coverage.scan.grid;
    const e00view::GridReport report = e00view::ReportGrid(coverage, path);
    if (!grid.headerFault.empty()) return;
    e00view::GridPicture picture;
    picture.width = width;
    picture.height = height;
    // 24 bits: the checks read the PNG back as RGB; the transparent form
    // at 32 bits has its exact pixels in grid_test.
    picture.ramp = static_cast<e00view::Ramp>(bits % 4);
    picture.hillshade = (bits / 4) % 2 != 0;
    picture.minimum = report.statistics ? report.minimum : grid.minimum;
    picture.maximum = report.statistics ? report.maximum : grid.maximum;
    e00view::Raster raster;
    std::string reason;
    if (e00view::PaintGrid(grid, picture, &raster, &reason)) fuzzview::CheckImages(raster);
    if (const infotables::Table* vat = e00view::GridTable(coverage, ".VAT")) e00view::AttributeTableXml(*vat);
#ifdef E00VIEW_WRITES_GEOTIFF
    const std::string tif = path + ".tif";
    if (e00view::WriteGeoTiff(tif, e00view::GridBandOf(coverage), 1, &reason)) {
        std::FILE* file = std::fopen(tif.c_str(), "rb");
        char magic[4] = {};
        const bool read = file && std::fread(magic, 1, 4, file) == 4;
        if (file) std::fclose(file);
        if (!read || std::memcmp(magic, "II*", 4) != 0) fuzzhost::Fail("a GeoTIFF without its signature", 0);
    } else if (reason.empty()) {
        fuzzhost::Fail("a GeoTIFF that failed without a sentence", 0);
    }
    std::remove(tif.c_str());
#endif
}

void Render(const std::string& path, uint64_t bits) {
    // Both sides given and a fitting that keeps within them, as render's
    // --width and --height do: the picture stays small.
    static const int32_t kSides[] = {1, 2, 9, 33, 64};
    static const int32_t kDepths[] = {0, 1, 4, 8, 16, 24, 32};
    e00view::CoverageRequest request;
    request.path = path;
    request.product = e00view::Product::Raster;
    // As render asks: the arcs walked, only to tell whether records were left out.
    request.scan = e00view::Scan::Damage;
    request.showProgress = false;
    request.width = Pick(bits, kSides);
    request.height = Pick(bits, kSides);
    request.bitsPerPixel = Pick(bits, kDepths);
    request.viewMode = static_cast<int32_t>(bits % 2);
    bits /= 2;
    request.hideLabels = bits % 2 != 0;

    const e00view::Coverage coverage = e00view::LoadCoverage(fuzzhost::InProcessFilter(), request);
    if (!coverage.ok()) return CheckFailure(coverage);
    if (!coverage.scan.arcs.empty()) fuzzhost::Fail("render's scan kept arcs", 0);
    if (!coverage.scan.malformed.empty() &&
        e00view::DamageSentence(path, coverage.scan.malformed).compare(0, path.size(), path) != 0)
        fuzzhost::Fail("a damage sentence that does not name the file", 0);
    const e00view::Raster& raster = coverage.raster;
    if (raster.width < 1 || raster.width > request.width || raster.height < 1 || raster.height > request.height)
        fuzzhost::Fail("a raster outside the size asked for", raster.width);
    fuzzview::CheckImages(raster);
    if (coverage.hasGrid()) Grid(coverage, path, request.width, request.height, bits / 2);
}

void Info(const std::string& path, uint64_t bits) {
    static const int32_t kSides[] = {0, 1, 33, 400, 16384};
    static const int32_t kDepths[] = {0, 1, 4, 8, 16, 24, 32};
    e00view::CoverageRequest request;
    request.path = path;
    request.product = e00view::Product::Figures;
    request.scan = e00view::Scan::Required;
    request.showProgress = false;
    request.width = Pick(bits, kSides);
    request.height = Pick(bits, kSides);
    request.bitsPerPixel = Pick(bits, kDepths);
    request.viewMode = static_cast<int32_t>(bits % 4);

    const e00view::Coverage coverage = e00view::LoadCoverage(fuzzhost::InProcessFilter(), request);
    if (!coverage.ok()) return CheckFailure(coverage);
    const e00view::TextScan& scan = coverage.scan;
    const std::vector<std::string>* projection = scan.hasProjection ? &scan.projection : nullptr;
    e00view::CrsReport report;
    const e00view::CrsReport* crs = fuzzview::ReadPrj(scan, path, &report);
    const e00view::DamageReport damage = e00view::ReportDamage(scan.malformed);
    const e00view::DamageReport* damaged = damage.records > 0 ? &damage : nullptr;
    fuzzview::CheckJson(e00view::InfoJson(path, coverage.figures, scan.tables, projection, crs, damaged), "info's JSON");
    e00view::InfoText(path, coverage.figures, scan.tables, projection, crs, damaged);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InputFile input;
    const std::string& path = input.Write(data, size);
    uint64_t bits = fuzzhost::Digest(data, size);
    const uint64_t command = bits % 4;
    bits /= 4;
    if (command < 2) Convert(path, bits);
    else if (command == 2) Render(path, bits);
    else Info(path, bits);
    fuzzhost::CheckNothingLeft();
    return 0;
}
