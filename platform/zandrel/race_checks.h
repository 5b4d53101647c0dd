// Tells valgrind's thread checkers (helgrind, drd) about memory that is
// shared on purpose through relaxed atomics, which they cannot see as such.
// Nothing at all without valgrind's headers; a few instructions otherwise.
#ifndef PLATFORM_ZANDREL_RACE_CHECKS_H
#define PLATFORM_ZANDREL_RACE_CHECKS_H

#if defined(__has_include)
#if __has_include(<valgrind/helgrind.h>) && __has_include(<valgrind/drd.h>)
#define ZD_HAVE_VALGRIND 1
#endif
#endif

#if defined(ZD_HAVE_VALGRIND)
// helgrind.h first: drd.h replaces the annotation macros both define.
#include <valgrind/helgrind.h>
#include <valgrind/drd.h>
#define ZD_UNCHECKED_SHARING(address, size)                                           \
    do {                                                                              \
        VALGRIND_HG_DISABLE_CHECKING((address), (size));                              \
        ANNOTATE_BENIGN_RACE_SIZED((address), (size), "relaxed atomics shared on purpose"); \
    } while (0)
#else
#define ZD_UNCHECKED_SHARING(address, size) ((void)0)
#endif

#include <stddef.h>

namespace zd {

// For process-wide atomics: a namespace-scope object of this kind tells
// the checkers about them when the library loads.
struct UncheckedSharing {
    UncheckedSharing(const void* address, size_t size) {
        ZD_UNCHECKED_SHARING(address, size);
        (void)address;
        (void)size;
    }
};

}  // namespace zd

#endif
