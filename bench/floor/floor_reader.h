// A reader loop that makes the calls the filter's line reader makes, through
// the minimal kernel, and does nothing else with the bytes: an end probe and
// a step back per line, one read per byte, a read after a CR and a step back
// when it is no LF. A shared object of its own, as the filter is.
#ifndef BENCH_FLOOR_FLOOR_READER_H
#define BENCH_FLOOR_FLOOR_READER_H

#include <stdint.h>

#include "host/abi.h"

extern "C" {
// Reads the handle's lines to the end; returns the number of lines and
// stores a checksum of the lines' first bytes.
int32_t E00_STDCALL floorReadLines(int32_t file, uint32_t* checksum);
}

#endif
