// What an interrupted run must undo before it dies: the temporary files it
// made and the worker processes it started; and in a worker, whether the
// batch above it has died. The lists live in fixed slots
// that a signal handler can walk without taking a lock or allocating.
#ifndef E00VIEW_FILES_SIGNAL_CLEANUP_H
#define E00VIEW_FILES_SIGNAL_CLEANUP_H

#include <stdint.h>

#include <string>

namespace e00view {

// Catches SIGINT, SIGTERM and SIGHUP (on Windows Ctrl-C, Ctrl-Break and
// SIGTERM): the handler stops the registered workers with the same signal,
// waits for them, removes the registered files and then dies of the signal.
// Called once, at the start of main.
void InstallSignalCleanup();

// A slot number for the path, or -1 when every slot is taken (the file is
// then still removed on every normal path, only not on a signal).
int RegisterTemporary(const std::string& path);
void UnregisterTemporary(int slot);
// In a worker: tell is called with each temporary file as it is registered
// (made is true) and unregistered (renamed into place or removed), so that
// the batch can remove what a worker killed outright leaves, which no
// handler of the worker's own removes.
void TellTemporaries(void (*tell)(bool made, const char* path));

// Starting a worker and registering it happen between these two, with the
// signals held on that thread, so that a signal arriving meanwhile waits
// for the registration instead of missing the worker. Begin answers false
// once a signal is being handled: start nothing then.
bool BeginStartingWorker();
void EndStartingWorker();

// A worker process, by its process id (Windows: its process handle).
int RegisterWorker(intptr_t process);
void UnregisterWorker(int slot);

// In a worker: the batch (by process id) it works for. Once that batch is
// gone the worker replaces no output: whatever it would write, no one is
// waiting for, and the user may have moved on.
void WorkForBatch(unsigned long batch);
// True in a worker whose batch is gone; false elsewhere.
bool BatchGone();

// SignalsHeld (os.h) keeps a signal from arriving between a file's
// creation and its registration.

}  // namespace e00view

#endif
