#include "batch/worker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "files/signal_cleanup.h"

namespace e00view {

namespace {

const char kWorkerVariable[] = "E00VIEW_BATCH_WORKER";
const char kReportTag[] = "e00view-report 2\n";
const size_t kTagBytes = sizeof kReportTag - 1;
const char kTemporaryTag[] = "e00view-temporary ";
const size_t kTemporaryTagBytes = sizeof kTemporaryTag - 1;

// A worker's word of a temporary file, in one write so that the words of
// threads side by side do not mix, and without allocating: it is said
// while the file is being registered. The paths it is told are those
// signal_cleanup holds, below 4096 bytes.
void TellBatch(bool made, const char* path) {
    char word[64 + 4096];
    const size_t bytes = std::strlen(path);
    if (bytes > 4096) return;
    const int head = std::snprintf(word, 64, "%s%d %lu\n", kTemporaryTag, made ? 1 : 0, static_cast<unsigned long>(bytes));
    if (head <= 0 || head >= 64) return;
    std::memcpy(word + head, path, bytes);
    std::fwrite(word, 1, static_cast<size_t>(head) + bytes, stdout);
    std::fflush(stdout);
}

// The word of a temporary file at the start of bytes: its length, 0 while
// it is not all there, npos when bytes start with anything else.
size_t DecodeTemporary(const std::string& bytes, bool* made, std::string* path) {
    const size_t known = bytes.size() < kTemporaryTagBytes ? bytes.size() : kTemporaryTagBytes;
    if (bytes.compare(0, known, kTemporaryTag, known) != 0) return std::string::npos;
    const size_t end = bytes.find('\n', known);
    if (end == std::string::npos) return bytes.size() - known > 40 ? std::string::npos : 0;
    int flag = 0;
    unsigned long pathBytes = 0;
    if (std::sscanf(bytes.c_str() + kTemporaryTagBytes, "%d %lu", &flag, &pathBytes) != 2) return std::string::npos;
    if (bytes.size() - (end + 1) < pathBytes) return 0;
    *made = flag != 0;
    *path = bytes.substr(end + 1, pathBytes);
    return end + 1 + pathBytes;
}

std::string EncodeReport(const JobOutput& output, unsigned long long grown) {
    char head[128];
    std::snprintf(head, sizeof head, "%d %d %lu %lu %llu\n", output.failed ? 1 : 0, output.outOfMemory ? 1 : 0,
                  static_cast<unsigned long>(output.out.size()), static_cast<unsigned long>(output.err.size()),
                  grown);
    return kReportTag + std::string(head) + output.out + output.err;
}

// The report at the start of bytes: its length, 0 while it is not all
// there, or npos when bytes start with anything but a report.
size_t DecodeReport(const std::string& bytes, JobOutput* output, unsigned long long* grown) {
    const size_t known = bytes.size() < kTagBytes ? bytes.size() : kTagBytes;
    if (bytes.compare(0, known, kReportTag, known) != 0) return std::string::npos;
    if (bytes.size() < kTagBytes) return 0;
    const size_t end = bytes.find('\n', kTagBytes);
    if (end == std::string::npos) return bytes.size() - kTagBytes > 120 ? std::string::npos : 0;
    int failed = 0, outOfMemory = 0;
    unsigned long outBytes = 0, errBytes = 0;
    if (std::sscanf(bytes.c_str() + kTagBytes, "%d %d %lu %lu %llu", &failed, &outOfMemory, &outBytes, &errBytes,
                    grown) != 5)
        return std::string::npos;
    const size_t length = end + 1 + static_cast<size_t>(outBytes) + errBytes;
    if (bytes.size() < length) return 0;
    output->failed = failed != 0;
    output->outOfMemory = outOfMemory != 0;
    output->out = bytes.substr(end + 1, outBytes);
    output->err = bytes.substr(end + 1 + outBytes, errBytes);
    return length;
}

JobOutput WorkerFailure(const std::string& name, const std::string& why) {
    JobOutput output;
    output.failed = true;
    output.err = SaidLine(name + ": " + why);
    return output;
}

// Hands a job's output to the batch. False when the batch is no longer
// listening.
bool ReportToBatch(const JobOutput& output, unsigned long long grown) {
    std::string bytes = EncodeReport(output, grown);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    return std::fflush(stdout) == 0 && ok;
}

// The report of a job that failed for memory with nothing to say, made
// without allocating.
bool ReportOutOfMemory(unsigned long long grown) {
    char report[160];
    const int n = std::snprintf(report, sizeof report, "%s1 1 0 0 %llu\n", kReportTag, grown);
    const size_t length = static_cast<size_t>(n);
    bool ok = n > 0 && length < sizeof report && std::fwrite(report, 1, length, stdout) == length;
    return std::fflush(stdout) == 0 && ok;
}

}  // namespace

bool Grown(unsigned long long start, unsigned long long now) { return now > start + (2ull << 20); }

bool IsBatchWorker(unsigned long* batch) {
    const char* value = std::getenv(kWorkerVariable);
    if (!value || !*value) return false;
    char* end = nullptr;
    unsigned long n = std::strtoul(value, &end, 10);
    if (*end != '\0' || n == 0) return false;
    *batch = n;
    return true;
}

bool RunAsWorker(const BatchJob& job, size_t count, unsigned long batch,
                 const std::function<std::string()>& leftOver) {
    WorkForBatch(batch);
    if (!WatchBatch(batch)) {
        // Its batch died before it could ask to die with it, or the variable
        // was left in the environment of someone's shell.
        std::fprintf(stderr, "e00view: %s=%lu names no batch that started this process; nothing done\n",
                     kWorkerVariable, batch);
        return false;
    }
    SetStandardOutputBinary();
    // A batch that has died fails the worker's writes to it instead of
    // killing the worker before it has removed its files.
    IgnoreBrokenPipe();
    TellTemporaries(TellBatch);
    const unsigned long long start = AddressSpaceInUse();
    bool allOk = true;
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        char* end = nullptr;
        unsigned long index = std::strtoul(line, &end, 10);
        if (end == line || *end != '\n' || index >= count) return false;
        JobOutput output = RunGuarded(job, index);
        const unsigned long long now = AddressSpaceInUse();
        const unsigned long long grown = now > start ? now - start : 0;
        bool reported = false;
        try {
            const std::string left = leftOver();
            if (!left.empty()) {
                output.failed = true;
                output.err += left;
            }
            reported = ReportToBatch(output, grown);
        } catch (const std::exception&) {
            // No room for the report itself: the bare one says out of memory.
            output = JobOutput();
            output.failed = true;
            output.outOfMemory = true;
            reported = ReportOutOfMemory(grown);
        }
        if (!reported) return false;
        allOk = allOk && !output.failed;
    }
    return allOk;
}

Worker::~Worker() {
    try {
        if (running_) Retire(std::string(), nullptr);
    } catch (const std::exception&) {
        // Out of memory while it ends: the batch's group still ends it.
    }
}

bool Worker::Start(std::string* why) {
    // Held here, a signal waiting for the start cannot be on this thread,
    // and the start and the registration are one step for it.
    SignalsHeld held;
    std::lock_guard<std::mutex> lock(*starting_);
    if (!BeginStartingWorker()) {
        *why = "interrupted";
        return false;
    }
    child_ = ChildProcess();
    running_ = StartSelf(kWorkerVariable, std::to_string(CurrentProcessId()), group_, &child_, why);
    if (running_) slot_ = RegisterWorker(child_.process);
    EndStartingWorker();
    received_.clear();
    return running_;
}

JobOutput Worker::Run(size_t index, const std::string& name, bool* grown) {
    *grown = false;
    if (WriteToChild(&child_, std::to_string(index) + "\n")) {
        JobOutput output;
        unsigned long long grownBytes = 0;
        char buffer[65536];
        for (;;) {
            bool made = false;
            std::string path;
            size_t told = DecodeTemporary(received_, &made, &path);
            if (told != std::string::npos && told > 0) {
                received_.erase(0, told);
                if (made)
                    temporaries_.push_back(path);
                else
                    temporaries_.erase(std::remove(temporaries_.begin(), temporaries_.end(), path), temporaries_.end());
                continue;
            }
            size_t length = told == 0 ? 0 : DecodeReport(received_, &output, &grownBytes);
            if (length == std::string::npos) break;
            if (length > 0) {
                received_.erase(0, length);
                *grown = Grown(0, grownBytes);
                return output;
            }
            size_t n = ReadFromChild(&child_, buffer, sizeof buffer);
            if (n == 0) break;
            received_.append(buffer, n);
        }
    }
    std::string ending;
    End(&ending);
    return WorkerFailure(name, "the worker process " + ending + " without a report");
}

void Worker::Retire(const std::string& name, JobOutput* last) {
    std::string ending;
    if (End(&ending) || !last || last->failed) return;
    *last = WorkerFailure(name, "the worker process " + ending);
}

bool Worker::End(std::string* ending) {
    if (!running_) return true;
    bool endedWell = false;
    AwaitChildEnd(&child_, &endedWell, ending);
    // Gone, it can neither finish them nor rename them into place.
    for (const std::string& path : temporaries_) RemoveFile(path);
    temporaries_.clear();
    UnregisterWorker(slot_);
    ReleaseChild(&child_);
    slot_ = -1;
    running_ = false;
    return endedWell;
}

}  // namespace e00view
