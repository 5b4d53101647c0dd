// libFuzzer entry: any byte string must give a result and, when it is not Ok,
// a sentence; the streaming decoder must agree with the whole-buffer one.
#ifdef E00_FUZZ_DECOMP

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "e00decomp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace e00decomp;
    std::string whole;
    std::string error;
    const DecompResult result = Decompress(data, size, whole, &error);
    if (result != DecompResult::Ok && error.empty()) std::abort();
    if (result != DecompResult::Ok && !whole.empty()) std::abort();

    // Odd chunk sizes put boundaries inside escapes and numbers.
    DecompStream stream;
    DecompStreamInit(stream);
    std::string pieces;
    DecompResult streamed = DecompResult::Ok;
    for (size_t at = 0; at < size && streamed == DecompResult::Ok; at += 7) {
        const size_t n = size - at < 7 ? size - at : 7;
        streamed = DecompStreamFeed(stream, data + at, n, pieces, nullptr);
    }
    if (streamed == DecompResult::Ok) streamed = DecompStreamFinish(stream, pieces, nullptr);
    if (streamed != result) std::abort();
    if (result == DecompResult::Ok && pieces != whole) std::abort();
    return 0;
}

#endif
