/* bin/e00view of the self-contained Linux archive: starts the program,
 * lib/e00view/e00view, through the dynamic loader and the libraries the
 * archive carries, so that it runs where the system has no i386 libraries
 * and no shell. Linked statically; it only sets PROJ_DATA and execs.
 * A batch's workers start again from the loader's own command line, which
 * the kernel keeps as this launcher passed it. */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char* Join(const char* a, const char* b) {
    size_t n = strlen(a) + strlen(b) + 1;
    char* joined = malloc(n);
    if (!joined) {
        fputs("e00view: out of memory starting the program\n", stderr);
        exit(1);
    }
    snprintf(joined, n, "%s%s", a, b);
    return joined;
}

/* The archive's top directory: the launcher is ROOT/bin/e00view. */
static int FindRoot(const char* argv0, char* root) {
    ssize_t n = readlink("/proc/self/exe", root, PATH_MAX - 1);
    if (n > 0) {
        root[n] = '\0';
    } else if (!realpath(argv0, root)) {
        return 0;
    }
    for (int up = 0; up < 2; ++up) {
        char* slash = strrchr(root, '/');
        if (!slash) return 0;
        *slash = '\0';
    }
    if (root[0] == '\0') strcpy(root, "/");
    return 1;
}

int main(int argc, char** argv) {
    char root[PATH_MAX];
    if (!FindRoot(argv[0], root)) {
        fprintf(stderr, "e00view: cannot tell where the launcher %s is: %s\n", argv[0], strerror(errno));
        return 1;
    }
    const char* base = strcmp(root, "/") == 0 ? "" : root;
    char* loader = Join(base, "/lib/ld-linux.so.2");
    char* program = Join(base, "/lib/e00view/e00view");
    char* libs = Join(Join(base, "/lib/e00view:"), Join(base, "/lib"));

    /* The archive's proj.db first (it is the one its PROJ reads); a user's
     * own directories after it still give PROJ their grids. */
    char* proj = Join(base, "/share/proj");
    const char* theirs = getenv("PROJ_DATA");
    if (theirs && *theirs) proj = Join(Join(proj, ":"), theirs);
    setenv("PROJ_DATA", proj, 1);

    char** args = calloc((size_t)argc + 6, sizeof *args);
    if (!args) {
        fputs("e00view: out of memory starting the program\n", stderr);
        return 1;
    }
    int at = 0;
    args[at++] = loader;
    /* Only the archive's libraries: not the host's cache of its own. */
    args[at++] = "--inhibit-cache";
    args[at++] = "--library-path";
    args[at++] = libs;
    args[at++] = program;
    for (int i = 1; i < argc; ++i) args[at++] = argv[i];
    args[at] = NULL;
    execv(loader, args);
    fprintf(stderr, "e00view: cannot start %s: %s\n", loader, strerror(errno));
    return 1;
}
