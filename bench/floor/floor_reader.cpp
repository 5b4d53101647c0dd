// The reader loop: see floor_reader.h.
#include "floor_reader.h"

#include "floor_kernel.h"
#include "host/zandrel.h"

extern "C" E00_EXPORT int32_t E00_STDCALL floorReadLines(int32_t file, uint32_t* checksum) {
    uint32_t sum = 0;
    int32_t lines = 0;
    char line[1024];
    for (;;) {
        if (floorRead(file, line, 1) != 1) break;
        floorSeek(file, -1, FILE_SEEK_CURRENT);
        for (int32_t i = 0; i < 1023; ++i) {
            if (floorRead(file, &line[i], 1) != 1) break;
            if (line[i] == '\n') break;
            if (line[i] == '\r') {
                if (floorRead(file, &line[i + 1], 1) == 1 && line[i + 1] != '\n')
                    floorSeek(file, -1, FILE_SEEK_CURRENT);
                break;
            }
        }
        sum = sum * 31 + static_cast<uint8_t>(line[0]);
        ++lines;
    }
    *checksum = sum;
    return lines;
}
