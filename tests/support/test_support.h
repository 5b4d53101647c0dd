// Helpers every test program shares: temporary files, fixture and corpus
// paths, and the accounting every test must leave at zero.
#ifndef TESTS_SUPPORT_H
#define TESTS_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_records.h"

namespace testsupport {

// A file in a fresh temporary directory, removed when the object goes.
class TempFile {
public:
    explicit TempFile(const std::string& contents, const std::string& suffix = ".e00");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    const char* c_str() const { return path_.c_str(); }

private:
    std::string path_;
};

std::string FixturePath(const std::string& name);   // tests/fixtures/NAME
std::string ReadFile(const std::string& path);      // whole file, binary
// The shared corpus file, or "" when the corpus is absent (the caller skips).
std::string CorpusPath(const std::string& name);
std::string BinPath(const std::string& name);       // the build's bin/NAME

// FNV-1a over the bytes, continuing from hash: digests of pictures and
// drawings that tests compare.
uint64_t Fnv1a(const void* bytes, size_t size, uint64_t hash = 14695981039346656037ull);
template <typename T>
uint64_t Fold(const T& value, uint64_t hash) {
    return Fnv1a(&value, sizeof value, hash);
}

// The build's filter module, loaded as a host loads it: by path, with the four
// exports found by their undecorated names and called through their stdcall
// types. Loaded on first use (before any thread starts) and never unloaded,
// since the kernels may still hold its source tags.
struct FilterModule {
    FltInfoFn info = nullptr;
    FltLoadFn load = nullptr;
    FltSaveFn save = nullptr;
    FltFreeDataFn freeData = nullptr;
    std::string error;  // why the module cannot be used; empty when it can
};
const FilterModule& LoadedFilter();

}  // namespace testsupport

// Skips the test, saying why, when the shared corpus is not on this machine.
#define REQUIRE_CORPUS(var, name)                                                   \
    std::string var = testsupport::CorpusPath(name);                                \
    if (var.empty()) GTEST_SKIP() << "shared corpus not present: " << (name)

#endif
