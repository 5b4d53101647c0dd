// What an export holds beside the shapes the filter builds: its INFO tables,
// its projection lines, and the polygon each label point names. The filter
// keeps none of these, so e00view reads them from the plain text itself.
#ifndef E00VIEW_COVERAGE_SCAN_H
#define E00VIEW_COVERAGE_SCAN_H

#include <stdint.h>

#include <string>
#include <vector>

#include "infotables.h"

namespace e00view {

struct LabelRecord {
    int32_t polygon;   // the PAL record the label lies in, 1 for the universe
    double x;
    double y;
};

struct CoverageScan {
    std::vector<infotables::Table> tables;
    bool hasProjection = false;
    std::vector<std::string> projection;   // the PRJ section's lines, without the ~ separators
    // The labels of the last LAB section, in file order, as far as they read
    // as the filter reads them.
    std::vector<LabelRecord> labels;
    // Sentences about tables that did not parse, each naming the file and line.
    std::vector<std::string> faults;
};

// Reads the plain export at path (name: what messages call it). False and
// errno when the file cannot be read.
bool ScanCoverageFile(const std::string& path, const std::string& name, CoverageScan* scan, int* errorNumber);
// The same for a plain export in memory (a decompressed one).
void ScanCoverageText(const std::string& text, const std::string& name, CoverageScan* scan);

}  // namespace e00view

#endif
