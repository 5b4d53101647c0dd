#include "filter_module.h"

#include "os.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace e00view {

namespace {

#if defined(_WIN32)
const char kModuleName[] = "e00flt.dll";

void* OpenModule(const std::string& path, std::string* error) {
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    HMODULE module = LoadLibraryW(wide.c_str());
    if (!module) *error = "Windows error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* FindExport(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CloseModule(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
const char kModuleName[] = "libe00flt.so";

void* OpenModule(const std::string& path, std::string* error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        *error = text ? text : "unknown error";
    }
    return handle;
}

void* FindExport(void* handle, const char* name) { return dlsym(handle, name); }

void CloseModule(void* handle) { dlclose(handle); }
#endif

}  // namespace

std::string DefaultFilterPath() {
    std::string dir = ExecutableDirectory();
    return dir.empty() ? std::string(kModuleName) : dir + "/" + kModuleName;
}

int32_t LoadFilterModule(const std::string& path, FilterModule* module, std::string* error) {
    *module = FilterModule{};
    std::string why;
    void* handle = OpenModule(path, &why);
    if (!handle) {
        *error = "cannot load the filter module " + path + ": " + why;
        return RESULT_BAD_FILE;
    }
    // Function pointers come back as data pointers from both loaders; the
    // exports' types are fixed by the host records header.
    void* info = FindExport(handle, "fltInfo");
    void* load = FindExport(handle, "fltLoad");
    void* save = FindExport(handle, "fltSave");
    void* freeData = FindExport(handle, "fltFreeData");
    const char* missing = !info ? "fltInfo" : !load ? "fltLoad" : !save ? "fltSave" : !freeData ? "fltFreeData" : nullptr;
    if (missing) {
        CloseModule(handle);
        *error = "the filter module " + path + " does not export " + missing;
        return RESULT_BAD_FORMAT;
    }
    module->handle = handle;
    module->info = reinterpret_cast<FltInfoFn>(info);
    module->load = reinterpret_cast<FltLoadFn>(load);
    module->save = reinterpret_cast<FltSaveFn>(save);
    module->freeData = reinterpret_cast<FltFreeDataFn>(freeData);
    return RESULT_OK;
}

void UnloadFilterModule(FilterModule* module) {
    if (module->handle) CloseModule(module->handle);
    *module = FilterModule{};
}

}  // namespace e00view
