#include "coverage/read_progress.h"

#include <chrono>
#include <cstdio>
#include <exception>

#include "files/os.h"
#include "platform/zandrel/zandrel_ext.h"

namespace e00view {

namespace {
const int kBarCells = 30;
const std::chrono::milliseconds kPollInterval(100);
}  // namespace

std::string BarCells(int64_t done, int64_t total, int cells) {
    const int64_t filled = total > 0 ? done * cells / total : 0;
    std::string bar(static_cast<size_t>(cells), '.');
    for (int64_t i = 0; i < filled && i < cells; ++i) bar[static_cast<size_t>(i)] = '#';
    return bar;
}

ProgressWatcher::ProgressWatcher(FileHandle file, const std::string& label)
    : file_(file), label_(label), size_(0), stop_(false) {
    if (!StderrIsTerminal()) return;
    size_ = zdFileSize(file);
    if (size_ < kProgressThresholdBytes) return;
    try {
        thread_ = std::thread(&ProgressWatcher::Run, this);
    } catch (const std::exception&) {
        // No thread, or no memory for one, no bar: the file still reads.
    }
}

ProgressWatcher::~ProgressWatcher() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    // Blank the bar so that what follows starts on a clean line.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + kBarCells + 16, "");
    std::fflush(stderr);
}

void ProgressWatcher::Run() {
    // A bar that cannot be drawn for want of memory stops; the read goes on.
    try {
        Watch();
    } catch (const std::exception&) {
    }
}

void ProgressWatcher::Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Shown at once, so that even a quick read says what is going on.
    Draw(0);
    while (!wake_.wait_for(lock, kPollInterval, [this] { return stop_; })) {
        int64_t position = zdFilePosition(file_);
        if (position >= 0) Draw(position);
    }
}

void ProgressWatcher::Draw(int64_t position) {
    if (position > size_) position = size_;
    int percent = static_cast<int>(position * 100 / size_);
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), BarCells(position, size_, kBarCells).c_str(), percent);
    std::fflush(stderr);
}

}  // namespace e00view
