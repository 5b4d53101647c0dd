// Loads the filter as the toolkit does: a separate module found at run time,
// called only through its four undecorated exports.
#ifndef E00VIEW_FILTER_MODULE_H
#define E00VIEW_FILTER_MODULE_H

#include <string>

#include "host/host_records.h"

namespace e00view {

struct FilterModule {
    void* handle;
    FltInfoFn info;
    FltLoadFn load;
    FltSaveFn save;
    FltFreeDataFn freeData;
};

// The module's file name next to the executable (libe00flt.so, e00flt.dll).
std::string DefaultFilterPath();
// RESULT_OK and a module with all four exports; otherwise a failure code and,
// in error, a sentence saying what went wrong.
int32_t LoadFilterModule(const std::string& path, FilterModule* module, std::string* error);
void UnloadFilterModule(FilterModule* module);

}  // namespace e00view

#endif
