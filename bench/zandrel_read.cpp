// Throughput of the kernel's file layer as the E00 line reader uses it: one
// byte per FileRead, and a one-byte step back now and then.
//
//   zandrel_read FILE [ROUNDS]
//
// Prints MB/s for the whole file, best of ROUNDS (default 5).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/zandrel/zandrel_ext.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zandrel_read FILE [ROUNDS]\n");
        return 2;
    }
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    double best = 0;
    long long bytes = 0;
    unsigned checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        FileHandle h = FileOpen(argv[1], 0, FILE_OPEN_READ);
        if (h <= 0) {
            std::fprintf(stderr, "zandrel_read: cannot open %s\n", argv[1]);
            return 1;
        }
        auto start = std::chrono::steady_clock::now();
        bytes = 0;
        unsigned char c;
        while (FileRead(h, &c, 1) == 1) {
            ++bytes;
            checksum = checksum * 31 + c;
            // The reader peeks past a CR to find CR LF and steps back.
            if (c == '\n' && FileRead(h, &c, 1) == 1) FileSeek(h, -1, FILE_SEEK_CURRENT);
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        FileClose(h);
        double rate = bytes / seconds / 1e6;
        if (rate > best) best = rate;
    }
    std::printf("%lld bytes, best %.1f MB/s over %d rounds (checksum %08x)\n", bytes, best, rounds,
                checksum);
    return 0;
}
