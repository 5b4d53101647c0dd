// One file through the filter, the way the toolkit drives it: open, describe
// with fltInfo, paint with fltLoad from the kept drawing, release.
#ifndef E00VIEW_SESSION_H
#define E00VIEW_SESSION_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "coverage_scan.h"
#include "filter_module.h"
#include "platform/orvessa/orvessa_ext.h"

namespace e00view {

struct FileRequest {
    std::string path;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t viewMode;
    bool wantRaster;
    bool showProgress = true;   // a bar for a large file; off in a batch, which has its own
    // When set, ProcessFile also reads what the export holds beside the
    // shapes (INFO tables, projection) into it.
    CoverageScan* scan = nullptr;
    bool hideLabels = false;    // the drawing option that keeps label points off the picture
};

// Where a file's journey stopped. Info is the parse: fltInfo, or the fltLoad
// that fills a drawing for vector output.
enum class Stage { Open, Decompress, Prepare, Info, Load, Rows, Done };

// The image as the filter handed it over, rows top first, each packed to
// rowBytes without the kernel's line padding.
struct Raster {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    size_t rowBytes = 0;
    std::vector<uint8_t> pixels;
    std::vector<RgbQuad> palette;   // 1 << bitsPerPixel entries at 8 bits or fewer
    // Where the vector kernel put the coverage on this picture; false when
    // the extent gave it no place (then nothing was painted).
    bool mapped = false;
    OvViewMapping mapping{};
};

struct FileReport {
    int32_t result = RESULT_OK;
    Stage stage = Stage::Open;
    int openError = 0;              // errno when the file could not be opened
    // What fltInfo reported: the widened extent and the fitted raster.
    DrawingPoint minimum{};
    DrawingPoint maximum{};
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t polylines = 0;
    int32_t paths = 0;
    int32_t points = 0;
    int32_t rowsDelivered = 0;      // when the row hand-over went wrong
    bool compressed = false;        // the input was a compressed export, decompressed here
    std::string detail;             // why a compressed export failed, when known
};

// Fills report; when the request wants a raster and everything succeeds,
// raster holds the image. report.result is RESULT_OK on success.
void ProcessFile(const FilterModule& filter, const FileRequest& request, FileReport* report,
                 Raster* raster);

// Makes a vector document from the drawing the filter filled, whose extent
// fltLoad has widened; plainPath is the plain export it was read from, for
// what the drawing does not hold. RESULT_OK, or the failure's result code.
using DocumentMaker = std::function<int32_t(const DrawingHandle& drawing, const std::string& plainPath,
                                            const FileReport& report, std::string* document)>;

// Vector output: fltLoad fills a drawing of ours (TARGET_DRAWING), as for a
// host that edits drawings, and *document gets what make builds from it;
// report holds the size fltInfo would fit. fltLoad takes a file name, so a
// compressed export goes through a temporary plain copy, removed before
// this returns.
void ProcessDrawing(const FilterModule& filter, const FileRequest& request, FileReport* report,
                    const DocumentMaker& make, std::string* document);

}  // namespace e00view

#endif
