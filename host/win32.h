// The few Windows names the filter uses. On Windows they come from the system;
// elsewhere a small shim library provides them with the same layout and convention.
#ifndef HOST_WIN32_H
#define HOST_WIN32_H

#include "abi.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Left over from 16-bit pointers, these would swallow ordinary names.
#undef near
#undef far
#else
typedef int32_t BOOL;
typedef struct tagRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} RECT;
typedef struct HDC__* HDC;
E00_EXTERN_C BOOL E00_STDCALL SetRect(RECT* rect, int32_t left, int32_t top, int32_t right,
                                      int32_t bottom);
#endif

#ifdef __cplusplus
E00_SIZE_IS(RECT, 16);
E00_FIELD_AT(RECT, right, 8);
#endif

#endif
