// The host's side of every way into the filter, run once per fault: the
// records a host sets up, the export calls, what the filter must have left
// behind after each call, and the host's own release of what it holds.
#ifndef TESTS_SWEEP_HARNESS_H
#define TESTS_SWEEP_HARNESS_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "api/filters/e00/common/e00.h"
#include "host/host_records.h"

extern "C" {
int32_t E00_STDCALL fltInfo(InfoRequest* request);
int32_t E00_STDCALL fltLoad(LoadRequest* request);
int32_t E00_STDCALL fltFreeData(void* slot, int32_t keep);
}

namespace sweep {

enum class Path {
    InfoAlone,          // fltInfo without an anchor
    InfoAnchor,         // fltInfo with an anchor, then fltFreeData
    InfoCallerDrawing,  // fltInfo into the host's drawing, with an anchor and the option
    LoadDrawing,        // fltLoad into the host's drawing, with the option
    RasterFile24,       // fltLoad of a raster, parsed from the file
    RasterFile8,
    RasterSlot24,       // fltInfo with an anchor, fltLoad of a raster from the slot
    RasterSlot8,
};

struct PathInfo {
    Path path;
    const char* name;
    // Allocations of the boundary itself whose failure the call reports:
    // the slot, the drawing it creates, the row buffer.
    int32_t refusingAllocations;
    bool delivers;      // ends with a raster load
    bool initsDrawing;  // the filter calls InitDrawing on a drawing of its own
    bool describes;     // calls fltInfo
    bool loadsByName;   // calls fltLoad with the file's name
    bool withOption;    // asks for ApplyDrawingOption
    int32_t bitsPerPixel;   // of the raster target
};

const std::vector<PathInfo>& AllPaths();
const PathInfo& InfoOf(Path path);

// A coverage file and the number of section keyword lines the parser meets.
struct Coverage {
    std::string name;
    std::string path;
    int32_t sections;
};

// Parameters print by name: GoogleTest would print their bytes, padding and all.
inline void PrintTo(const PathInfo& path, std::ostream* out) { *out << path.name; }
inline void PrintTo(const Coverage& coverage, std::ostream* out) { *out << coverage.name; }
// The small coverages of the sweeps, and the corpus's smallest file when present.
std::vector<Coverage> SweepCoverages();
Coverage CoverageAt(const std::string& name, const std::string& path);

// The raster every load asks for.
enum { RASTER_WIDTH = 24, RASTER_HEIGHT = 16 };

struct Scenario {
    Path path = Path::InfoAlone;
    std::string file;
    // Sets the fault up once the host's own setup is done, right before the
    // first export call, so that only the filter's calls count.
    std::function<void()> arm;
    const char* countedOperation = nullptr;   // zdOpCalls of this one go to the outcome
    int32_t failRow = -1;                     // the row callback answers rowFailure here
    int32_t rowFailure = RESULT_OK;
};

struct Outcome {
    int32_t result = RESULT_OK;   // of the first export call that failed, else of the last
    int32_t shapes = -1;          // in the parsed drawing, when the host can see it
    int64_t points = -1;          // of all those shapes
    int32_t rows = 0;             // rows the callback received
    // Digests of what the host received: the drawing it can see (layers,
    // shapes, extent, default view, option), the info record, and the picture
    // (rows, palette and the target's pair words). 0 where there is none.
    uint64_t drawing = 0;
    uint64_t report = 0;
    uint64_t picture = 0;
    // Kernel calls the exports made.
    int32_t allocations = 0;
    int32_t reads = 0;
    int32_t operationCalls = 0;
};

// Runs the path once. Every breach of what the filter must leave behind
// (memory, objects, files, surfaces, the host's records and handle) is
// reported as a test failure; the fault is switched off before the host
// releases its side.
Outcome RunPath(const Scenario& run);

// A failure is never reported as success: a faulted run that answers
// RESULT_OK must have given the host exactly what the clean run gave.
void ExpectCleanOrFailed(const Outcome& clean, const Outcome& faulted);

}  // namespace sweep

#endif
