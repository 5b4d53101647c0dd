// The operating system layer on POSIX systems.
#include "files/os.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "files/paths.h"

extern char** environ;

namespace e00view {

namespace {

// strerror_r comes in two forms: GNU's returns the text, POSIX's an error number.
[[maybe_unused]] const char* ErrorTextOf(const char* text, const char*) { return text; }
[[maybe_unused]] const char* ErrorTextOf(int failed, const char* buffer) { return failed == 0 ? buffer : nullptr; }

// The permissions a file made by open(0666) would get, or those of the
// file being replaced, so that the rename changes nothing but the content.
mode_t ModeFor(const std::string& final) {
    struct stat info;
    if (stat(final.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

FileIdentity IdentityOf(const struct stat& info) {
    FileIdentity identity;
    identity.status = Identity::Known;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.index = static_cast<uint64_t>(info.st_ino);
    identity.size = static_cast<uint64_t>(info.st_size);
    identity.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return identity;
}

// Only "nothing is there" makes a name absent; any other failure (EOVERFLOW,
// EACCES, ELOOP, EIO) leaves open which file it is.
bool SaysAbsent(int error) { return error == ENOENT || error == ENOTDIR; }

FileIdentity IdentityAfterFailure(int error) {
    FileIdentity identity;
    if (SaysAbsent(error)) return identity;
    identity.status = Identity::Unknown;
    identity.why = ErrorText(error);
    return identity;
}

// The build promises 64-bit sizes, inode numbers and times (cmake/Platform.cmake):
// without them stat fails on the files the identity check must tell apart.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8 && sizeof(time_t) == 8,
              "host-side code is built with _FILE_OFFSET_BITS=64 and _TIME_BITS=64");

static_assert(sizeof(sigset_t) <= 128, "SignalsHeld keeps a sigset_t in its buffer");

}  // namespace

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool SeekFile(std::FILE* file, uint64_t offset) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EOVERFLOW;
        return false;
    }
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

long long FileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

std::FILE* CreateTemporaryFile(std::string* path) {
    const char* dir = std::getenv("TMPDIR");
    // The name is made in the string handed back, so that nothing is
    // allocated once the file exists.
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/e00view_XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        int why = errno;
        close(fd);
        unlink(name.c_str());
        errno = why;
        return nullptr;
    }
    path->swap(name);
    return file;
}

bool MakeDirectory(const std::string& path, int* error) {
    if (mkdir(path.c_str(), 0777) == 0) return true;
    // Taken before the look that follows, which would put its own errno in its place.
    const int why = errno;
    if (IsDirectory(path)) return true;
    *error = why;
    return false;
}

bool IsSeparator(char c) { return c == '/'; }

// strerror may hand back a buffer the next call overwrites, and render
// works on several files at once; this writes into the caller's buffer.
std::string ErrorText(int error) {
    char buffer[256] = "";
    const char* text = ErrorTextOf(strerror_r(error, buffer, sizeof buffer), buffer);
    return text && *text ? std::string(text) : "error " + std::to_string(error);
}

PathKind KindAt(const std::string& path, int* error) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (error) *error = ErrnoOr(EIO);
        return PathKind::None;
    }
    if (S_ISREG(info.st_mode)) return PathKind::Regular;
    if (S_ISDIR(info.st_mode)) return PathKind::Directory;
    if (S_ISFIFO(info.st_mode)) return PathKind::Pipe;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return PathKind::Device;
    return PathKind::Other;
}

std::FILE* CreateFileBeside(const std::string& final, std::string* temporary, int* errorNumber) {
    size_t cut = final.size();
    while (cut > 0 && !IsSeparator(final[cut - 1])) --cut;
    // ".NAME.XXXXXX" within NAME_MAX (255) bytes, made in the string handed
    // back, so that nothing is allocated once the file exists.
    std::string name = final.substr(0, cut) + "." + CutName(final.substr(cut), 247) + ".XXXXXX";
    int fd = mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0) {
        *errorNumber = ErrnoOr(EACCES);
        return nullptr;
    }
    fchmod(fd, ModeFor(final));
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        *errorNumber = ErrnoOr(ENOMEM);
        close(fd);
        unlink(name.c_str());
        return nullptr;
    }
    temporary->swap(name);
    return file;
}

bool GivePermissionsOf(const std::string& final, const std::string& file, bool ownerWrites, int* errorNumber) {
    const mode_t mode = ModeFor(final) | (ownerWrites ? S_IWUSR : 0);
    if (chmod(file.c_str(), mode) == 0) return true;
    *errorNumber = ErrnoOr(EPERM);
    return false;
}

bool RenameOver(const std::string& from, const std::string& to, int* errorNumber) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    *errorNumber = ErrnoOr(EIO);
    return false;
}

bool ResolveLink(const std::string& path, std::string* target, int* errorNumber) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        const int why = ErrnoOr(EIO);
        if (!SaysAbsent(why)) {
            *errorNumber = why;
            return false;
        }
        *target = path;
        return true;
    }
    if (!S_ISLNK(info.st_mode)) {
        *target = path;
        return true;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) {
        const int why = ErrnoOr(EIO);
        // A dangling link: the rename replaces the link itself.
        if (why == ENOENT) {
            *target = path;
            return true;
        }
        *errorNumber = why;
        return false;
    }
    *target = resolved;
    std::free(resolved);
    return true;
}

bool SyncToDisk(std::FILE* file) { return fsync(fileno(file)) == 0; }

void SetStandardOutputBinary() {}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

FileIdentity IdentifyPath(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return IdentityAfterFailure(ErrnoOr(EIO));
    return IdentityOf(info);
}

FileIdentity IdentifyOpenFile(std::FILE* file) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0) return IdentityAfterFailure(ErrnoOr(EIO));
    return IdentityOf(info);
}

FileIdentity IdentifyStandardOutput() {
    struct stat info;
    FileIdentity none;
    none.status = Identity::NoFile;
    if (fstat(STDOUT_FILENO, &info) != 0) {
        // Closed: nothing is written anywhere, and the write says so.
        const int why = ErrnoOr(EIO);
        return why == EBADF ? none : IdentityAfterFailure(why);
    }
    return S_ISREG(info.st_mode) ? IdentityOf(info) : none;
}

std::string NameKey(const std::string& path) { return path; }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

WorkerGroup::WorkerGroup() {}
WorkerGroup::~WorkerGroup() {}

namespace {

// Our end of a pipe away from 0, 1 and 2, so that the child's dup2 onto
// its standard streams always makes a copy without close-on-exec.
bool AwayFromStandardStreams(int* fd) {
    if (*fd > STDERR_FILENO) return true;
    int moved = fcntl(*fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(*fd);
    *fd = moved;
    return moved >= 0;
}

bool MakePipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    if (AwayFromStandardStreams(&ends[0]) && AwayFromStandardStreams(&ends[1])) return true;
    if (ends[0] >= 0) close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
    return false;
}

}  // namespace

namespace {

bool SpawnSelf(const char* variable, const std::string& value, ChildProcess* child, std::string* why) {
    // The same program with the same words: the child parses the command
    // line as this process did.
    std::string words;
    errno = 0;
    if (std::FILE* cmdline = std::fopen("/proc/self/cmdline", "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, cmdline)) > 0) words.append(buffer, n);
        std::fclose(cmdline);
    }
    if (words.empty()) {
        *why = "cannot read e00view's own command line from /proc/self/cmdline: " + ErrorText(ErrnoOr(ENOENT));
        return false;
    }
    std::vector<char*> argv;
    for (size_t at = 0; at < words.size(); at = words.find('\0', at) + 1) {
        argv.push_back(&words[at]);
        if (words.find('\0', at) == std::string::npos) break;
    }
    argv.push_back(nullptr);

    const size_t nameLength = std::strlen(variable);
    std::string assignment = std::string(variable) + "=" + value;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, variable, nameLength) != 0 || (*e)[nameLength] != '=') envp.push_back(*e);
    envp.push_back(&assignment[0]);
    envp.push_back(nullptr);

    int in[2], out[2];
    if (!MakePipe(in)) {
        *why = "cannot make a pipe for a worker process: " + ErrorText(errno);
        return false;
    }
    if (!MakePipe(out)) {
        const int error = errno;
        close(in[0]);
        close(in[1]);
        *why = "cannot make a pipe for a worker process: " + ErrorText(error);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The starting thread may hold the signals back; the child must not.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        *why = "cannot start a worker process: " + ErrorText(spawned);
        return false;
    }
    child->process = static_cast<intptr_t>(pid);
    child->input = in[1];
    child->output = out[0];
    return true;
}

}  // namespace

bool StartSelf(const char* variable, const std::string& value, const WorkerGroup&, ChildProcess* child,
               std::string* why) {
    // What is allocated comes before the pipes and the child, or only for
    // the sentence after both are let go: running out leaves nothing open.
    try {
        return SpawnSelf(variable, value, child, why);
    } catch (const std::exception&) {
    }
    try {
        *why = "cannot start a worker process: out of memory";
    } catch (const std::exception&) {
        why->clear();
    }
    return false;
}

bool WriteToChild(ChildProcess* child, const std::string& text) {
    if (child->input < 0) return false;
    // A child that has died makes the write fail with EPIPE, and raise
    // SIGPIPE on this thread: held here and taken back, it ends nothing.
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    const int fd = static_cast<int>(child->input);
    bool broken = false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        broken = n < 0 && errno == EPIPE;
        break;
    }
    if (broken) {
        struct timespec now = {0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return done == text.size();
}

size_t ReadFromChild(ChildProcess* child, char* buffer, size_t size) {
    if (child->output < 0) return 0;
    for (;;) {
        ssize_t n = read(static_cast<int>(child->output), buffer, size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return 0;
    }
}

void AwaitChildEnd(ChildProcess* child, bool* endedWell, std::string* ending) {
    if (child->input >= 0) close(static_cast<int>(child->input));
    child->input = -1;
    // Whatever it still writes, so that it never waits on a full pipe.
    char buffer[4096];
    while (ReadFromChild(child, buffer, sizeof buffer) > 0) {
    }
    if (child->output >= 0) close(static_cast<int>(child->output));
    child->output = -1;
    const pid_t pid = static_cast<pid_t>(child->process);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    *endedWell = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    *ending = "could not be waited for";
    if (waited == pid && WIFSIGNALED(status))
        *ending = "was stopped by signal " + std::to_string(WTERMSIG(status));
    else if (waited == pid)
        *ending = "ended with status " + std::to_string(WEXITSTATUS(status));
}

void ReleaseChild(ChildProcess* child) { child->process = 0; }

bool WatchBatch(unsigned long batch) {
    // SIGTERM, not SIGKILL: the worker's handler removes its temporary
    // files before it dies. The signal comes when the thread that started
    // the worker ends, and that thread waits for the worker first.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    return BatchAlive(batch);
}

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

// Once the batch has died, this worker's parent is whoever adopted it.
bool BatchAlive(unsigned long batch) { return static_cast<unsigned long>(getppid()) == batch; }

uint64_t AddressSpaceInUse() {
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

void InstallInterruptHandler(void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    // While one of them is handled the others wait, so that the cleanup
    // runs to its end.
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous;
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

void PauseBriefly() {
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
}

void SignalChild(intptr_t process, int sig) {
    if (process > 0) kill(static_cast<pid_t>(process), sig);
}

void AwaitChild(intptr_t process) {
    if (process <= 0) return;
    int status = 0;
    while (waitpid(static_cast<pid_t>(process), &status, 0) < 0 && errno == EINTR) {
    }
}

void RemoveFileNow(const char* path, size_t) { unlink(path); }

void DieOfSignal(int sig) {
    signal(sig, SIG_DFL);
    // The handler runs with sig held back: let it through, so that it ends
    // the process here.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    std::_Exit(128 + sig);
}

SignalsHeld::SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(previous_));
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(previous_), nullptr); }

}  // namespace e00view
