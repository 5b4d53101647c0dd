#include "tools/filterload/filterload.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "tools/widepath/widepath.h"
#else
#include <dlfcn.h>
#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace filterload {

namespace {

#if defined(_WIN32)
const char kModuleName[] = "e00flt.dll";

// "" when unknown.
std::string ExecutableDirectory() {
    // 32768 wide characters: the longest path Windows has.
    std::wstring buffer(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return std::string();
    buffer.resize(n);
    std::string path = widepath::Narrow(buffer.c_str());
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

void* OpenModule(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryW(widepath::Widen(path).c_str());
    if (!module) *error = "Windows error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* FindExport(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CloseModule(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
const char kModuleName[] = "libe00flt.so";

// The file this code was mapped from, as the kernel names it in
// /proc/self/maps: the program itself even when it was started through the
// dynamic loader (as the self-contained archive's launcher does), where
// /proc/self/exe names the loader. "" when no mapping holds it.
std::string MappedFileOfThisCode() {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return std::string();
    const uintptr_t here = reinterpret_cast<uintptr_t>(&MappedFileOfThisCode);
    std::string found;
    char line[4096 + 128];
    while (found.empty() && std::fgets(line, sizeof line, maps)) {
        unsigned long long low = 0, high = 0;
        int pathAt = 0;
        if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &low, &high, &pathAt) < 2 || pathAt == 0) continue;
        if (here < low || here >= high || line[pathAt] != '/') continue;
        found = line + pathAt;
        while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
    }
    std::fclose(maps);
    return found;
}

// "" when unknown.
std::string ExecutableDirectory() {
    std::string path = MappedFileOfThisCode();
    if (path.empty()) {
        char buffer[4096];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0) return std::string();
        path.assign(buffer, static_cast<size_t>(n));
    }
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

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
    if (dir.empty()) return std::string(kModuleName);
    const std::string beside = FilterPathIn(dir);
#if !defined(_WIN32)
    // Installed, the program is PREFIX/bin/e00view and the module
    // PREFIX/lib/e00view/libe00flt.so, out of the way of the commands.
    if (access(beside.c_str(), F_OK) != 0) {
        const std::string installed = FilterPathIn(dir + "/../lib/e00view");
        if (access(installed.c_str(), F_OK) == 0) return installed;
    }
#endif
    return beside;
}

std::string FilterPathIn(const std::string& dir) { return dir + "/" + kModuleName; }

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

LoadedFilter::LoadedFilter(const std::string& path) : module_{}, result_(RESULT_BAD_FILE) {
    result_ = LoadFilterModule(path, &module_, &error_);
}

LoadedFilter::~LoadedFilter() { UnloadFilterModule(&module_); }

}  // namespace filterload
