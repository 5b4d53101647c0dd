// Loads the filter module as the toolkit does: a separate module found at run
// time and called only through its four undecorated exports. e00view,
// rowdigest, e00bench and the tests all load it through here.
#ifndef TOOLS_FILTERLOAD_FILTERLOAD_H
#define TOOLS_FILTERLOAD_FILTERLOAD_H

#include <cstdint>
#include <string>

#include "host/host_records.h"

namespace filterload {

struct FilterModule {
    void* handle;
    FltInfoFn info;
    FltLoadFn load;
    FltSaveFn save;
    FltFreeDataFn freeData;
};

// The module's file name next to the running executable (libe00flt.so,
// e00flt.dll) or, on Linux when there is none there, in ../lib/e00view/
// from it, where an install puts it; just the file name when the directory
// is unknown.
std::string DefaultFilterPath();
// The module's file name in dir: dir + "/" + libe00flt.so or e00flt.dll.
std::string FilterPathIn(const std::string& dir);
// RESULT_OK and a module with all four exports; otherwise a failure code
// (RESULT_BAD_FILE when it cannot be opened, RESULT_BAD_FORMAT when an export
// is missing), an all-null module and, in *error, a sentence saying what went
// wrong. Paths are UTF-8.
int32_t LoadFilterModule(const std::string& path, FilterModule* module, std::string* error);
// Closes a module LoadFilterModule filled and nulls it; a null module is left alone.
void UnloadFilterModule(FilterModule* module);

// Owns one loaded module: loads in the constructor, unloads in the destructor.
// The module's exports must not be called after it goes.
class LoadedFilter {
public:
    explicit LoadedFilter(const std::string& path = DefaultFilterPath());
    ~LoadedFilter();
    LoadedFilter(const LoadedFilter&) = delete;
    LoadedFilter& operator=(const LoadedFilter&) = delete;

    bool ok() const { return result_ == RESULT_OK; }
    int32_t result() const { return result_; }
    // Why the module cannot be used; empty when it can.
    const std::string& error() const { return error_; }
    const FilterModule& module() const { return module_; }

private:
    FilterModule module_;
    int32_t result_;
    std::string error_;
};

}  // namespace filterload

#endif
