// The worker processes of a batch: e00view starts itself again with the same
// command line, and the worker takes the batch's files one after another,
// handing back for each what it would have printed. Files worked on side by
// side so have address spaces apart: in a 32-bit program, files worked on at
// once in one process share 4 GiB and can starve each other.
//
// The batch writes a file's index and a newline to the worker's standard
// input; the worker answers each on its standard output with a report:
//   e00view-report 2
//   FAILED OUT_OF_MEMORY OUT_BYTES ERR_BYTES GROWN_BYTES
// and then OUT_BYTES of text for standard output and ERR_BYTES for standard
// error. GROWN_BYTES is how much more address space the worker holds than it
// did before its first file. Before its report, and as it goes, a worker
// names each temporary file it makes and each it is done with:
//   e00view-temporary MADE PATH_BYTES
// and then PATH_BYTES of the path, MADE 1 or 0, so that the batch can
// remove the files of a worker killed outright (SIGKILL, out of memory),
// and only those. The end of its standard input ends it.
#ifndef E00VIEW_BATCH_WORKER_H
#define E00VIEW_BATCH_WORKER_H

#include <stddef.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "batch/job.h"
#include "files/os.h"

namespace e00view {

// True, and the process id of the batch, in a process a batch started as
// its worker; main then runs RunAsWorker instead of the command.
bool IsBatchWorker(unsigned long* batch);

// In a worker of batch: runs the jobs the batch hands it (indexes below
// count) until the batch has no more, and reports each. leftOver, called
// after each job, says what the job left behind in the kernels ("" when
// nothing); that fails the job. True when every job succeeded and the batch
// heard of it. Once the batch is gone, the worker replaces no output and
// ends (SIGTERM on Linux, the batch's job object on Windows).
bool RunAsWorker(const BatchJob& job, size_t count, unsigned long batch,
                 const std::function<std::string()>& leftOver);

// Whether a process that held start bytes of address space before its
// first file, and holds now bytes, has been changed by the files it worked
// on: by more than 2 MiB. Small files leave a process within a megabyte of
// where it started, however many it works on; a larger one leaves more (the
// kernels' spare slabs, a heap cut up), which a large file after it may miss.
bool Grown(unsigned long long start, unsigned long long now);

// A file large enough that it may need all the room a fresh worker has.
const long long kLargeFileBytes = 16ll << 20;

// One worker process, started when asked and handed files one at a time.
// It is used from one thread; starting holds the starts of every worker of
// the batch apart (Windows hands inheritable handles to every process started
// while they exist, and the worker's variable is set in this process's own
// environment there).
class Worker {
public:
    Worker(const WorkerGroup& group, std::mutex* starting) : group_(group), starting_(starting) {}
    ~Worker();   // lets a running worker end and waits for it
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool running() const { return running_; }
    // False and a phrase when no worker could be started.
    bool Start(std::string* why);
    // The output of the job at index, done in the worker, and whether the
    // worker has Grown since it started. A worker that ends without a report
    // is a failed job that says why, and is no longer running.
    JobOutput Run(size_t index, const std::string& name, bool* grown);
    // Lets the worker end and waits for it. A last job (the one of name)
    // that went well fails when the worker then does not end well: the end
    // of main checks for leaks.
    void Retire(const std::string& name, JobOutput* last);

private:
    // Waits for the worker; false and how it ended when that was badly.
    bool End(std::string* ending);

    const WorkerGroup& group_;
    std::mutex* starting_;
    ChildProcess child_;
    bool running_ = false;
    int slot_ = -1;
    std::string received_;   // what the worker wrote beyond the reports read so far
    std::vector<std::string> temporaries_;   // the worker's files it is not done with
};

}  // namespace e00view

#endif
