// The least a kernel can do to serve the line reader's file protocol: one
// handle, the whole file in memory, a one-byte read that checks the handle
// and the buffer and nothing else. Built as a shared object of its own, so
// that every call crosses a module boundary as the filter's calls do.
#ifndef BENCH_FLOOR_FLOOR_KERNEL_H
#define BENCH_FLOOR_FLOOR_KERNEL_H

#include <stdint.h>

#include "host/abi.h"

extern "C" {
// Serves the bytes (not copied; they must outlive the handle). Returns the handle.
int32_t E00_STDCALL floorOpen(const uint8_t* bytes, int32_t size);
// As the imaging kernel's FileRead and FileSeek answer them.
int32_t E00_STDCALL floorRead(int32_t file, void* buffer, int32_t byteCount);
int32_t E00_STDCALL floorSeek(int32_t file, int32_t offset, int32_t origin);
}

#endif
