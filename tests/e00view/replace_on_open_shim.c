/* Loaded into e00view with LD_PRELOAD by changed_input_test.cpp: right
   before the $E00TEST_REPLACE_AT-th open of the file $E00TEST_REPLACE_PATH,
   by whoever opens it (e00view's own read or the filter's), the file
   $E00TEST_REPLACE_WITH is renamed over it, as a program that saves by
   writing a new file and renaming it does. Whichever of the readers opens
   the file first, the one after it gets the new file: a replacement between
   the two reads, without a race. */
#define _GNU_SOURCE
/* Every name under its own symbol: the build's 64-bit names would make
   open and open64 one. */
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int g_opens = 0;

static void BeforeOpen(const char* path) {
    const char* watched = getenv("E00TEST_REPLACE_PATH");
    const char* with = getenv("E00TEST_REPLACE_WITH");
    const char* at = getenv("E00TEST_REPLACE_AT");
    if (!path || !watched || !with || !at || strcmp(path, watched) != 0) return;
    /* The readers run on two threads; the count is shared. */
    int n = __atomic_add_fetch(&g_opens, 1, __ATOMIC_SEQ_CST);
    if (n != atoi(at)) return;
    int saved = errno;
    if (rename(with, watched) != 0) {
        fprintf(stderr, "replace_on_open_shim: cannot rename %s over %s\n", with, watched);
        abort();
    }
    errno = saved;
}

typedef int (*OpenFunction)(const char*, int, ...);
typedef FILE* (*FopenFunction)(const char*, const char*);

static int PassOpen(const char* name, const char* path, int flags, va_list args) {
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    OpenFunction next = (OpenFunction)dlsym(RTLD_NEXT, name);
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    BeforeOpen(path);
    return next(path, flags, mode);
}

static FILE* PassFopen(const char* name, const char* path, const char* mode) {
    FopenFunction next = (FopenFunction)dlsym(RTLD_NEXT, name);
    if (!next) {
        errno = ENOSYS;
        return NULL;
    }
    BeforeOpen(path);
    return next(path, mode);
}

#define OPEN_SHIM(fn)                                                        \
    __attribute__((visibility("default"))) int fn(const char* path, int flags, ...) { \
        va_list args;                                                        \
        va_start(args, flags);                                               \
        int fd = PassOpen(#fn, path, flags, args);                           \
        va_end(args);                                                        \
        return fd;                                                           \
    }

OPEN_SHIM(open)
OPEN_SHIM(open64)

__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
    OpenFunction next = (OpenFunction)dlsym(RTLD_NEXT, "__open_2");
    BeforeOpen(path);
    return next ? next(path, flags) : (errno = ENOSYS, -1);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
    OpenFunction next = (OpenFunction)dlsym(RTLD_NEXT, "__open64_2");
    BeforeOpen(path);
    return next ? next(path, flags) : (errno = ENOSYS, -1);
}

__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
    return PassFopen("fopen", path, mode);
}

__attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* mode) {
    return PassFopen("fopen64", path, mode);
}
