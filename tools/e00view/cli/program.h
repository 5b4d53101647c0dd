// The whole of e00view's run, from its command line to its exit status, as
// main calls it and as the in-process tests call it.
#ifndef E00VIEW_CLI_PROGRAM_H
#define E00VIEW_CLI_PROGRAM_H

namespace e00view {

// Parses the command line, runs the command and gives the exit status.
// Memory that runs out anywhere ends the run with "e00view: out of memory"
// and status 1, never an abort.
int RunProgram(int argc, char** argv);

}  // namespace e00view

#endif
