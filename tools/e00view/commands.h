// The two commands over a list of files; each returns the exit status.
#ifndef E00VIEW_COMMANDS_H
#define E00VIEW_COMMANDS_H

#include <string>
#include <vector>

#include "filter_module.h"
#include "options.h"

namespace e00view {

enum { EXIT_ALL_OK = 0, EXIT_FILE_FAILED = 1, EXIT_USAGE = 2 };

int RunInfo(const FilterModule& filter, const Options& options);
// Refuses outputs that are inputs or each other (EXIT_USAGE) before reading
// anything, makes the output directory asked for, then renders the batch.
int RunRender(const FilterModule& filter, const Options& options,
              const std::vector<std::string>& outputs);
// GeoJSON of each file, with its INFO tables' attributes.
int RunConvert(const FilterModule& filter, const Options& options,
               const std::vector<std::string>& outputs);

// Where render or convert writes each input: OUT itself for one file (or
// standard output for "-"), OUT/<name>.png (.svg with --svg, .geojson for
// convert) when OUT ends in a separator or is a directory, or for several
// files.
// False and a sentence for bad usage.
bool PlanOutputs(const Options& options, std::vector<std::string>* outputs, std::string* error);

}  // namespace e00view

#endif
