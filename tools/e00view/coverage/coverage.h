// One coverage loaded through the filter, the way the toolkit drives it, and
// handed on as one object: what fltInfo or fltLoad made of it (the figures,
// a raster or a drawing), what e00view's own read of the text found (INFO
// tables, projection, label polygons, the grid), or the sentence of the step that
// failed. The file is read by the filter once and by e00view at most once
// more: for the scan, to judge a file the filter refused, or to decompress a
// compressed export, which then reaches the filter from memory.
#ifndef E00VIEW_COVERAGE_COVERAGE_H
#define E00VIEW_COVERAGE_COVERAGE_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "coordinate_system.h"
#include "coverage/text_scan.h"
#include "tools/filterload/filterload.h"
#include "host/orvessa.h"
#include "write/figures.h"
#include "write/raster.h"

namespace e00view {

using filterload::FilterModule;

// What the load makes of the coverage.
enum class Product {
    Figures,   // fltInfo's report only (info)
    Raster,    // fltInfo, then the picture fltLoad paints from the drawing it kept
    Drawing,   // a drawing of ours that fltLoad fills, for vector output
    Grid,      // the scan alone, for the grid's cells: the filter draws no grid
};

// What the load wants of e00view's own read of the text.
enum class Scan {
    None,
    Required,   // a file that cannot be read for it fails (info)
    Wanted,     // a file that cannot be read for it gets a note (convert)
    Damage,     // as Wanted, only to tell whether records were left out: the arcs are not kept (render)
};

struct CoverageRequest {
    std::string path;
    Product product = Product::Figures;
    Scan scan = Scan::None;
    // 0 leaves the choice to the filter (400 x 400, 24 bits per pixel).
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t viewMode = 0;
    bool hideLabels = false;    // the drawing option that keeps label points off the picture
    bool showProgress = true;   // a bar for a large file; off in a batch, which has its own
    bool coordinateSystem = false;   // with a scan: the CRS of the PRJ section too
    // A plain file that ends before its EOS line is loaded from the whole
    // records before the end (render and convert with --partial).
    bool partial = false;
};

// A drawing of ours, which the vector kernel initialises and frees.
class OwnedDrawing {
public:
    OwnedDrawing();
    ~OwnedDrawing();
    OwnedDrawing(const OwnedDrawing&) = delete;
    OwnedDrawing& operator=(const OwnedDrawing&) = delete;
    int32_t result() const { return result_; }
    DrawingHandle* get() { return &drawing_; }
    const DrawingHandle& operator*() const { return drawing_; }

private:
    DrawingHandle drawing_;
    int32_t result_;
};

struct Coverage {
    // RESULT_OK and no sentence when the load succeeded; otherwise the
    // failure's result code and its sentence, without the program's name,
    // for instance "states.e00: the file ends without the EOS line".
    int32_t result = RESULT_OK;
    std::string failure;
    CoverageFigures figures;
    Raster raster;                           // Product::Raster
    std::unique_ptr<OwnedDrawing> drawing;   // Product::Drawing, its extent widened by fltLoad
    TextScan scan;                           // with Scan::Required or Scan::Wanted
    std::vector<std::string> notes;          // what did not stop the load but is worth a word
    // With request.partial, a file that ended before its EOS line: the
    // sentence where it ends and what was left out, for the warning.
    std::string cut;
    // With request.coordinateSystem: the CRS the PRJ section describes, or
    // the sentence why there is none ("x.e00 has no PRJ section", or the
    // line that could not be read).
    bool crsKnown = false;
    projection::CoordinateSystem crs;
    std::string noCrs;

    bool ok() const { return result == RESULT_OK; }
    // Whether the export holds a grid (a GRD section), read into scan.grid:
    // a coverage with one has something to write even without shapes.
    bool hasGrid() const { return scan.grid != nullptr; }
};

// Every read of the file, the filter's and e00view's, is of the file as it
// was when the load began: one that is replaced or rewritten meanwhile
// fails with "NAME: the file changed while it was read".
Coverage LoadCoverage(const FilterModule& filter, const CoverageRequest& request);

// The CRS the scan's PRJ section describes, as a load with
// request.coordinateSystem reads it; false and the sentence why not, also
// when it places none of the coverage on the earth. What the section's
// reader passed over goes in *notes. name names the file.
bool ReadCoordinateSystem(const TextScan& scan, const std::string& name, projection::CoordinateSystem* crs,
                          std::string* why, std::vector<std::string>* notes);

}  // namespace e00view

#endif
