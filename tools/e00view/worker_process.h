// The worker processes of a batch: e00view starts itself again with the same
// command line to work on one file of it, and the worker hands back what it
// would have printed through a pipe. Each file so gets an address space of
// its own: in a 32-bit program, files worked on side by side in one process
// share 4 GiB and can starve each other.
#ifndef E00VIEW_WORKER_PROCESS_H
#define E00VIEW_WORKER_PROCESS_H

#include <stddef.h>

#include <mutex>
#include <string>

#include "batch.h"

namespace e00view {

// True, and the index of its one job, in a process started as a worker.
bool IsBatchWorker(size_t* index);

// In a worker: hands the job's output to the batch that started it.
// False when the batch is no longer listening.
bool ReportToBatch(const JobOutput& output);

// Starts workers and waits for their reports; one object per batch, used
// from any number of threads.
class WorkerLauncher {
public:
    // Runs the job at index in a worker of its own and returns its output;
    // a worker that ends without a report is a failed job that says why.
    JobOutput Run(size_t index, const std::string& name);

private:
    // Windows hands inheritable handles to every process started while they
    // exist, so workers are started there one at a time.
    std::mutex starting_;
};

}  // namespace e00view

#endif
