// The minimal kernel: see floor_kernel.h.
#include "floor_kernel.h"

#include "host/zandrel.h"

namespace {

constexpr int32_t kHandle = 7;

// One file for the whole process: the benchmark opens one at a time.
struct MemoryFile {
    const uint8_t* bytes;
    int32_t size;
    int32_t pos;
};
MemoryFile g_file = {nullptr, 0, 0};

__attribute__((noinline)) int32_t ReadMany(void* buffer, int32_t byteCount) {
    if (byteCount < 0) return RESULT_BAD_ARGUMENT;
    int32_t done = 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (done < byteCount && g_file.pos < g_file.size) out[done++] = g_file.bytes[g_file.pos++];
    return done;
}

}  // namespace

extern "C" {

E00_EXPORT int32_t E00_STDCALL floorOpen(const uint8_t* bytes, int32_t size) {
    g_file = MemoryFile{bytes, size, 0};
    return kHandle;
}

E00_EXPORT int32_t E00_STDCALL floorRead(int32_t file, void* buffer, int32_t byteCount) {
    if (file != kHandle) return RESULT_BAD_HANDLE;
    if (!buffer) return RESULT_NULL_ARGUMENT;
    if (byteCount == 1 && g_file.pos < g_file.size) {
        *static_cast<uint8_t*>(buffer) = g_file.bytes[g_file.pos++];
        return 1;
    }
    return ReadMany(buffer, byteCount);
}

E00_EXPORT int32_t E00_STDCALL floorSeek(int32_t file, int32_t offset, int32_t origin) {
    if (file != kHandle) return RESULT_BAD_HANDLE;
    const int64_t base = origin == FILE_SEEK_START ? 0 : origin == FILE_SEEK_CURRENT ? g_file.pos : g_file.size;
    const int64_t target = base + offset;
    if (target < 0 || target > g_file.size) return RESULT_BAD_ARGUMENT;
    g_file.pos = static_cast<int32_t>(target);
    return g_file.pos;
}

}  // extern "C"
