// One file's work in a batch, and what it prints.
#ifndef E00VIEW_BATCH_JOB_H
#define E00VIEW_BATCH_JOB_H

#include <stddef.h>

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "host/results.h"

namespace e00view {

// What one file's work prints, kept until it is that file's turn.
struct JobOutput {
    bool failed = false;
    // The work ran short of memory. If other files were being worked on at
    // the time, the batch runs it again with every other worker held back:
    // the machine may not have room for several large files at once.
    // Otherwise the output stands as the failure it describes.
    bool outOfMemory = false;
    std::string out;   // for standard output
    std::string err;   // for standard error, printed first
};

// One sentence as e00view says it on standard error, "e00view: ...\n",
// its control bytes shown as \xNN as the done lines show them: a newline
// or an escape sequence in a file's name can then neither forge a line nor
// drive the terminal. Every sentence goes through it.
std::string SaidLine(const std::string& sentence);
// "e00view: NAME: out of memory" on standard error, escaped as SaidLine
// escapes, without allocating: there may be no more to be had.
void SayOutOfMemory(const std::string& name);

// A file's work that failed, its sentence for standard error; a result of
// RESULT_NO_MEMORY marks it as short of memory.
JobOutput Failure(const std::string& sentence, int32_t result = RESULT_OK);
// The output with the notes said before what it says on standard error.
JobOutput WithNotes(JobOutput output, const std::vector<std::string>& notes);

// The work for the file at index.
using BatchJob = std::function<JobOutput(size_t index)>;

// Never throws: a job that does is a failed file, not a stopped batch.
JobOutput RunGuarded(const BatchJob& job, size_t index);

}  // namespace e00view

#endif
