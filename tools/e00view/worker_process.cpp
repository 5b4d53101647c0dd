#include "worker_process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os.h"
#include "signal_cleanup.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace e00view {

namespace {

const char kJobVariable[] = "E00VIEW_BATCH_JOB";
const char kReportTag[] = "e00view-report 1\n";

std::string EncodeReport(const JobOutput& output) {
    char head[96];
    std::snprintf(head, sizeof head, "%d %d %lu %lu\n", output.failed ? 1 : 0, output.outOfMemory ? 1 : 0,
                  static_cast<unsigned long>(output.out.size()), static_cast<unsigned long>(output.err.size()));
    return kReportTag + std::string(head) + output.out + output.err;
}

bool DecodeReport(const std::string& bytes, JobOutput* output) {
    const size_t tag = sizeof kReportTag - 1;
    if (bytes.compare(0, tag, kReportTag) != 0) return false;
    size_t end = bytes.find('\n', tag);
    if (end == std::string::npos) return false;
    int failed = 0, outOfMemory = 0;
    unsigned long outBytes = 0, errBytes = 0;
    if (std::sscanf(bytes.c_str() + tag, "%d %d %lu %lu", &failed, &outOfMemory, &outBytes, &errBytes) != 4)
        return false;
    if (bytes.size() - end - 1 != static_cast<size_t>(outBytes) + errBytes) return false;
    output->failed = failed != 0;
    output->outOfMemory = outOfMemory != 0;
    output->out = bytes.substr(end + 1, outBytes);
    output->err = bytes.substr(end + 1 + outBytes, errBytes);
    return true;
}

JobOutput WorkerFailure(const std::string& name, const std::string& why) {
    JobOutput output;
    output.failed = true;
    output.err = "e00view: " + name + ": " + why + "\n";
    return output;
}

// What the worker said, or why it said nothing. A report that all went well
// stands only when the worker then ended well too: the end of main checks
// for leaks. ending says how a worker that did not end well ended.
JobOutput Judge(const std::string& name, const std::string& report, bool endedWell, const std::string& ending) {
    JobOutput output;
    if (!DecodeReport(report, &output)) return WorkerFailure(name, "the worker process " + ending + " without a report");
    if (!output.failed && !endedWell) return WorkerFailure(name, "the worker process " + ending);
    return output;
}

#if defined(_WIN32)
std::wstring WideVariable() { return std::wstring(kJobVariable, kJobVariable + sizeof kJobVariable - 1); }
#endif

// The variable's value: the job's index and the batch's process id, so
// that a value left in a user's environment makes no worker of a run.
std::string JobValue(size_t index, unsigned long batch) {
    return std::to_string(index) + ":" + std::to_string(batch);
}

unsigned long ThisProcess() {
#if defined(_WIN32)
    return static_cast<unsigned long>(GetCurrentProcessId());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// The process that started this one; 0 when the system cannot say cheaply.
unsigned long ParentProcess() {
#if defined(_WIN32)
    return 0;
#else
    return static_cast<unsigned long>(getppid());
#endif
}

}  // namespace

bool IsBatchWorker(size_t* index) {
    const char* value = std::getenv(kJobVariable);
    if (!value || !*value) return false;
    char* end = nullptr;
    unsigned long n = std::strtoul(value, &end, 10);
    if (*end != ':') return false;
    unsigned long batch = std::strtoul(end + 1, &end, 10);
    if (*end != '\0') return false;
    unsigned long parent = ParentProcess();
    if (parent != 0 && parent != batch) return false;
    *index = static_cast<size_t>(n);
    return true;
}

bool ReportToBatch(const JobOutput& output) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::string bytes = EncodeReport(output);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    return std::fflush(stdout) == 0 && ok;
}

#if defined(_WIN32)
JobOutput WorkerLauncher::Run(size_t index, const std::string& name) {
    wchar_t program[32768];
    DWORD length = GetModuleFileNameW(nullptr, program, 32768);
    if (length == 0 || length >= 32768) return WorkerFailure(name, "cannot find e00view's own program file");
    std::wstring commandLine = GetCommandLineW();

    HANDLE readEnd = nullptr, writeEnd = nullptr;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    if (!BeginStartingWorker()) return WorkerFailure(name, "interrupted");
    int slot = -1;
    {
        std::lock_guard<std::mutex> lock(starting_);
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
            EndStartingWorker();
            return WorkerFailure(name, "cannot make a pipe for a worker process");
        }
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup;
        std::memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = writeEnd;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        std::wstring variable = WideVariable();
        std::string text = JobValue(index, ThisProcess());
        std::wstring value(text.begin(), text.end());
        SetEnvironmentVariableW(variable.c_str(), value.c_str());
        std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
        line.push_back(L'\0');
        BOOL started = CreateProcessW(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process);
        SetEnvironmentVariableW(variable.c_str(), nullptr);
        CloseHandle(writeEnd);
        if (started) slot = RegisterWorker(reinterpret_cast<intptr_t>(process.hProcess));
        EndStartingWorker();
        if (!started) {
            CloseHandle(readEnd);
            return WorkerFailure(name, "cannot start a worker process");
        }
    }
    std::string report;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) report.append(buffer, got);
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    UnregisterWorker(slot);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return Judge(name, report, code == 0, "ended with status " + std::to_string(code));
}
#else
JobOutput WorkerLauncher::Run(size_t index, const std::string& name) {
    // The same program with the same words: the worker parses the command
    // line as this process did and picks its job by the variable.
    std::string words;
    if (std::FILE* cmdline = std::fopen("/proc/self/cmdline", "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, cmdline)) > 0) words.append(buffer, n);
        std::fclose(cmdline);
    }
    if (words.empty()) return WorkerFailure(name, "cannot read e00view's own command line");
    std::vector<char*> argv;
    for (size_t at = 0; at < words.size(); at = words.find('\0', at) + 1) {
        argv.push_back(&words[at]);
        if (words.find('\0', at) == std::string::npos) break;
    }
    argv.push_back(nullptr);

    std::string assignment = std::string(kJobVariable) + "=" + JobValue(index, ThisProcess());
    std::vector<char*> envp;
    const size_t nameLength = sizeof kJobVariable - 1;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kJobVariable, nameLength) != 0 || (*e)[nameLength] != '=') envp.push_back(*e);
    envp.push_back(&assignment[0]);
    envp.push_back(nullptr);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return WorkerFailure(name, "cannot make a pipe for a worker process: " + ErrorText(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    // The starting thread holds the signals back; the worker must not.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int spawned = EINTR;
    int slot = -1;
    {
        // Held here, a signal waiting for the start cannot be on this thread.
        SignalsHeld held;
        if (BeginStartingWorker()) {
            spawned = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), envp.data());
            if (spawned == 0) slot = RegisterWorker(static_cast<intptr_t>(pid));
            EndStartingWorker();
        }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return WorkerFailure(name, "cannot start a worker process: " + ErrorText(spawned));
    }
    std::string report;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0) {
            report.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(pipeEnds[0]);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    UnregisterWorker(slot);
    bool endedWell = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::string ending = "could not be waited for";
    if (waited == pid && WIFSIGNALED(status))
        ending = "was stopped by signal " + std::to_string(WTERMSIG(status));
    else if (waited == pid)
        ending = "ended with status " + std::to_string(WEXITSTATUS(status));
    return Judge(name, report, endedWell, ending);
}
#endif

}  // namespace e00view
