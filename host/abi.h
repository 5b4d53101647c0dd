// Calling convention and ABI checks shared by the filter, the kernels and hosts.
// Everything here is built ILP32: pointers and handles are 32 bits.
#ifndef HOST_ABI_H
#define HOST_ABI_H

#include <stdint.h>

#if defined(_WIN32)
#define E00_STDCALL __stdcall
#elif defined(__i386__)
#define E00_STDCALL __attribute__((stdcall))
#else
#error "this project is built for 32-bit x86 only (use -m32 or the i686 MinGW-w64 compiler)"
#endif

#if defined(_WIN32)
#define E00_EXPORT __declspec(dllexport)
#define E00_IMPORT __declspec(dllimport)
#else
#define E00_EXPORT __attribute__((visibility("default")))
#define E00_IMPORT
#endif

#ifdef __cplusplus
#define E00_EXTERN_C extern "C"
static_assert(sizeof(void*) == 4, "the host ABI is 32-bit");
static_assert(sizeof(double) == 8, "doubles are 64-bit");
#include <cstddef>
// Checks a record field against the byte offset the host ABI fixes.
#define E00_FIELD_AT(T, field, off) \
    static_assert(offsetof(T, field) == (off), #T "." #field " must sit at byte " #off)
#define E00_SIZE_IS(T, n) static_assert(sizeof(T) == (n), #T " must be " #n " bytes")
#else
#define E00_EXTERN_C
#endif

#endif
