// The filter as a host with many threads drives it: the module loaded once,
// then each call on the calling thread's own records, anchor and handle.
#ifndef TESTS_STRESS_HARNESS_H
#define TESTS_STRESS_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "support/test_support.h"

namespace stress {

using FilterModule = testsupport::FilterModule;

// Loaded on first use (call it before starting threads) and never unloaded.
const FilterModule& Filter();

// One unit of work: a file described and painted at one depth.
struct Job {
    std::string path;
    int32_t bitsPerPixel;
};

// Everything a job's calls hand back, folded so that two runs compare with ==.
struct Outcome {
    int32_t infoResult = 0;
    int32_t slotLoadResult = 0;   // raster from the slot fltInfo left
    int32_t fileLoadResult = 0;   // raster parsed by fltLoad itself
    int32_t rows = 0;             // rows delivered by both loads together
    uint64_t digest = 0;          // info record fields, rows and palettes

    bool operator==(const Outcome& other) const {
        return infoResult == other.infoResult && slotLoadResult == other.slotLoadResult &&
               fileLoadResult == other.fileLoadResult && rows == other.rows &&
               digest == other.digest;
    }
    bool operator!=(const Outcome& other) const { return !(*this == other); }
};

// fltInfo with an anchor on a handle this thread opened, a raster fltLoad
// from the slot, fltFreeData; then a raster fltLoad of the file by name.
// Both loads use the size fltInfo fitted into side x side.
Outcome RunJob(const FilterModule& filter, const Job& job, int32_t side);

std::string Describe(const Outcome& outcome);

// A coverage of cells x cells squares drawn as polylines, with a label in
// each: long enough that the threads' parses overlap, with or without the
// shared corpus.
std::string GridCoverage(int32_t cells);

// Rounds and threads from the environment (E00_STRESS_ROUNDS,
// E00_STRESS_THREADS), else the defaults given.
int32_t EnvCount(const char* name, int32_t fallback);

}  // namespace stress

#endif
