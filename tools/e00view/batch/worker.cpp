#include "batch/worker.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "files/signal_cleanup.h"

namespace e00view {

namespace {

const char kWorkerVariable[] = "E00VIEW_BATCH_WORKER";
const char kReportTag[] = "e00view-report 2\n";
const size_t kTagBytes = sizeof kReportTag - 1;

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
    output.err = "e00view: " + name + ": " + why + "\n";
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
            size_t length = DecodeReport(received_, &output, &grownBytes);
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
    UnregisterWorker(slot_);
    ReleaseChild(&child_);
    slot_ = -1;
    running_ = false;
    return endedWell;
}

}  // namespace e00view
