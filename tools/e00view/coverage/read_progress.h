// A progress bar on standard error while the filter reads a large file.
#ifndef E00VIEW_COVERAGE_READ_PROGRESS_H
#define E00VIEW_COVERAGE_READ_PROGRESS_H

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "host/zandrel.h"

namespace e00view {

// The bar itself: cells marks, the first filled of them '#', the rest '.'.
std::string BarCells(int64_t done, int64_t total, int cells);

// Files at least this large get a bar; smaller ones read too fast to need one.
const int64_t kProgressThresholdBytes = 4 * 1024 * 1024;

// The filter reads inside one blocking call, so a watcher thread polls the
// kernel's read position of the handle and redraws the bar. It only runs
// when standard error is a terminal and the file is large; otherwise the
// object does nothing. The destructor stops the thread and clears the line.
class ProgressWatcher {
public:
    ProgressWatcher(FileHandle file, const std::string& label);
    ~ProgressWatcher();
    ProgressWatcher(const ProgressWatcher&) = delete;
    ProgressWatcher& operator=(const ProgressWatcher&) = delete;

private:
    void Run();
    void Watch();
    void Draw(int64_t position);

    FileHandle file_;
    std::string label_;
    int64_t size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_;
    std::thread thread_;
};

}  // namespace e00view

#endif
