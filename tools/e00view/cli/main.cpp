// e00view: the host application. It plays the toolkit's part: links the two
// kernels, loads the filter module at run time and drives it file by file.
#include "cli/program.h"
#include "files/signal_cleanup.h"

int main(int argc, char** argv) {
    // First, so that no temporary file of the run outlives an interrupt.
    e00view::InstallSignalCleanup();
    return e00view::RunProgram(argc, argv);
}
