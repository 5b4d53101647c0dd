// The floor of the line reader's speed: the file in memory behind the
// minimal kernel, read line by line by the loop in the reader module, best
// of several rounds: ROUNDS at least (default 5), and more until a second
// has passed, so that a small file gets a stable best on a busy machine.
//
//   e00floor FILE [ROUNDS]
//
// Prints one line of key=value pairs: bytes, lines, the best seconds and
// the bytes per second it gives.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "floor_kernel.h"
#include "floor_reader.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: e00floor FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "e00floor: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(in);
    if (bytes.size() > 0x7FFFFFFF) {
        std::fprintf(stderr, "e00floor: %s is larger than 2 GiB\n", argv[1]);
        return 1;
    }

    double best = 1e300;
    int32_t lines = 0;
    uint32_t checksum = 0;
    double spent = 0;
    for (int round = 0; round < rounds || (spent < 1.0 && round < 200); ++round) {
        const int32_t file = floorOpen(bytes.data(), static_cast<int32_t>(bytes.size()));
        const auto start = std::chrono::steady_clock::now();
        lines = floorReadLines(file, &checksum);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
        spent += seconds;
    }
    std::printf("bytes=%zu lines=%d floor_s=%.6f floor_mb_s=%.1f checksum=%08x\n", bytes.size(),
                lines, best, bytes.size() / best / 1e6, checksum);
    return 0;
}
