// The operating system behind one door: os_posix.cpp and os_win32.cpp are
// the only files of e00view that include platform headers or test _WIN32.
#ifndef E00VIEW_FILES_OS_H
#define E00VIEW_FILES_OS_H

#include <stdint.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace e00view {

// Files and directories, by UTF-8 paths.

// Opens a file with fopen's mode letters; null and errno on failure.
std::FILE* OpenFile(const std::string& path, const char* mode);
// Moves an open file to the byte offset from its start; false and errno on failure.
bool SeekFile(std::FILE* file, uint64_t offset);
bool IsDirectory(const std::string& path);
// The size in bytes of the file at path; -1 when it cannot be had.
long long FileSize(const std::string& path);
// Removes a file of our own; true when it went.
bool RemoveFile(const std::string& path);
// A new, empty file of our own in the temporary directory, open for writing
// ("wb"), and its name; null and errno on failure.
std::FILE* CreateTemporaryFile(std::string* path);
// Creates one directory level; true when it exists afterwards.
bool MakeDirectory(const std::string& path, int* error);
bool IsSeparator(char c);
// The text of an errno value.
std::string ErrorText(int error);
// errno, or fallback when the failing call left none.
inline int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

// What a name leads to, links followed.
enum class PathKind { None, Regular, Directory, Pipe, Device, Other };
// With error, errno when it is None: whether nothing is there or the
// system would not say.
PathKind KindAt(const std::string& path, int* error = nullptr);
// A new file no one else has, beside final and named after it, open for
// writing ("wb") with the permissions a new file or the one it replaces
// would have; null and errno in *errorNumber on failure.
// Its name is cut short where final's is long, so that it still fits in a
// directory entry.
std::FILE* CreateFileBeside(const std::string& final, std::string* temporary, int* errorNumber);
// Gives a file of ours the permissions final has (or a new file would
// get); with ownerWrites the owner may write it meanwhile, as a library
// that opens it by name must, when final is read-only. False and errno.
bool GivePermissionsOf(const std::string& final, const std::string& file, bool ownerWrites, int* errorNumber);
// Renames from over to, replacing what is there. False and errno on failure.
bool RenameOver(const std::string& from, const std::string& to, int* errorNumber);
// The file a symbolic link points to, so that writing through the link
// keeps it; path itself when it is no link (or a dangling one). False and
// errno when the name or the link cannot be followed, so that the link is
// never replaced by a file of ours.
bool ResolveLink(const std::string& path, std::string* target, int* errorNumber);
// Flushes what the system holds of the file to the disk.
bool SyncToDisk(std::FILE* file);
// Standard output takes bytes as they are, without line-end translation.
void SetStandardOutputBinary();
bool StderrIsTerminal();

// Which file a name is, as the file system sees it: device and inode (on
// Windows volume serial number and file index); and which version of it,
// by its size and the time of its last write.
enum class Identity {
    Known,     // device and index say which file it is
    Absent,    // nothing is there by that name
    NoFile,    // a terminal or a pipe: no one's file
    Unknown,   // the system would not say which file it is; why says why
};
struct FileIdentity {
    Identity status = Identity::Absent;
    uint64_t device = 0;
    uint64_t index = 0;
    uint64_t size = 0;
    int64_t modified = 0;   // nanoseconds since 1970 (Windows: the FILETIME's 100 ns since 1601)
    std::string why;   // Unknown: the system's reason, "Value too large for defined data type"
};
FileIdentity IdentifyPath(const std::string& path);
// The file an open stream reads, however its name has changed since.
FileIdentity IdentifyOpenFile(std::FILE* file);
// Standard output's file; NoFile for a terminal or a pipe.
FileIdentity IdentifyStandardOutput();
// The name in the form this system compares names in (ignoring case on Windows).
std::string NameKey(const std::string& path);

// Processes.

unsigned long CurrentProcessId();

// The worker processes of one batch, which end when the batch does however
// it ends: on Windows a job object that kills them once its last handle is
// closed, as the system closes it when the batch dies; elsewhere nothing,
// each worker asking for a signal of its own (WatchBatch). It outlives
// every worker started into it.
class WorkerGroup {
public:
    WorkerGroup();
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;
    intptr_t handle() const { return handle_; }

private:
    intptr_t handle_ = 0;
};

// This program started again: its process and our ends of the pipes that
// are its standard input and output.
struct ChildProcess {
    intptr_t process = 0;     // process id (Windows: process handle)
    intptr_t thread = 0;      // Windows: the thread handle
    intptr_t input = -1;      // the write end of its standard input
    intptr_t output = -1;     // the read end of its standard output
};
// Starts this program again in group with the same command line and
// variable=value added to its environment, standard input and output pipes
// to us, standard error shared. Its signals are not held back, whatever
// this thread holds. False and a phrase ("cannot start a worker process:
// ...") on failure.
bool StartSelf(const char* variable, const std::string& value, const WorkerGroup& group, ChildProcess* child,
               std::string* why);
// Writes all of text to the child's standard input; false when the child
// no longer reads it.
bool WriteToChild(ChildProcess* child, const std::string& text);
// Reads what the child writes next, at most size bytes; 0 at the end of its
// output.
size_t ReadFromChild(ChildProcess* child, char* buffer, size_t size);
// Closes the child's standard input, which tells a worker to end, reads
// what it still writes to its end, and waits for it; endedWell when it
// exited with status 0, otherwise ending says how it ended.
void AwaitChildEnd(ChildProcess* child, bool* endedWell, std::string* ending);
// Lets go of what the system keeps of a finished child (Windows: its
// handles); called once nothing else may name it.
void ReleaseChild(ChildProcess* child);

// In a worker of the batch with process id batch: asks the system to end
// this process with SIGTERM when its parent dies (Windows: the batch's job
// object does that), then answers whether the batch is still there, since
// it may have died before the asking.
bool WatchBatch(unsigned long batch);
// A write to a pipe no one reads fails with EPIPE instead of ending the
// process (SIGPIPE); Windows has no such signal.
void IgnoreBrokenPipe();
// Whether the batch that started this worker is still there.
bool BatchAlive(unsigned long batch);
// The bytes of address space this process holds (mapped or reserved); 0
// when the system does not say.
uint64_t AddressSpaceInUse();

// Signals (on Windows Ctrl-C, Ctrl-Break and SIGTERM). What follows runs in a
// signal handler: no locks, no allocation.

// Calls handler on SIGINT, SIGTERM and SIGHUP, each held back while another
// is handled; a signal ignored by whoever started us (nohup) stays ignored.
void InstallInterruptHandler(void (*handler)(int));
// About a millisecond.
void PauseBriefly();
// Passes sig on to a child (Windows: gives it two seconds to end on its
// own, as the console has told it too, then stops it).
void SignalChild(intptr_t process, int sig);
// Waits for a signalled child to end.
void AwaitChild(intptr_t process);
// Removes a file of ours by a path of at most pathBytes bytes.
void RemoveFileNow(const char* path, size_t pathBytes);
// Ends the process as the signal would, so that whoever waits sees what happened.
[[noreturn]] void DieOfSignal(int sig);

// Holds SIGINT, SIGTERM and SIGHUP back on this thread while it lives (on
// POSIX; Windows runs its handler on a thread of its own): a file created
// and registered in its scope is never seen by a signal half made.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    alignas(8) unsigned char previous_[128];   // the thread's mask before
};

}  // namespace e00view

#endif
