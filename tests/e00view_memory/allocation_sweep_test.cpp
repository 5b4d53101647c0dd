// Every allocation e00view makes through operator new, failed in turn: the
// whole run, from its command line to its exit status, once per failure
// point, for info, render, convert and a batch's start. Each run ends as
// the clean run does, having done without the allocation, or in status 1
// with the sentence that says memory ran out, leaving only whole files and
// lines; never an abort, nor a block of ours or of the kernels' left behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "cli/program.h"
#include "platform/zandrel/zandrel_ext.h"
#include "support/test_support.h"
#include "tools/filterload/filterload.h"

namespace {

// The countdown: n > 0 fails the nth allocation from the arming on, on
// whichever thread makes it. Every allocation is counted, and so are the
// blocks still held.
std::atomic<long> g_countdown{0};
std::atomic<long> g_allocations{0};
std::atomic<long> g_live{0};

void* Allocate(std::size_t size) {
    if (g_countdown.load(std::memory_order_relaxed) > 0 && g_countdown.fetch_sub(1) == 1) throw std::bad_alloc();
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    g_live.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Release(void* block) {
    if (!block) return;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }

namespace {

const char kWorkerArguments[] = "E00TEST_WORKER_ARGUMENTS";
const char kSeparator = '\x1f';

// A batch starts its workers as this program again (/proc/self/exe): such
// a start becomes the built e00view, with the run's arguments, before
// anything else of this program runs. It stays the process the batch
// started, and the batch's worker.
__attribute__((constructor)) void BecomeWorker() {
    const char* worker = std::getenv("E00VIEW_BATCH_WORKER");
    const char* words = std::getenv(kWorkerArguments);
    if (!worker || !*worker || !words) return;
    static char program[] = E00_BIN_DIR "/e00view";
    static char buffer[8192];
    static char* argv[64];
    std::strncpy(buffer, words, sizeof buffer - 1);
    int argc = 0;
    argv[argc++] = program;
    for (char* word = buffer; word && argc < 63;) {
        argv[argc++] = word;
        char* end = std::strchr(word, kSeparator);
        if (end) *end++ = '\0';
        word = end;
    }
    argv[argc] = nullptr;
    execv(program, argv);
    _exit(127);
}

// A fresh directory for a case's outputs, removed with them.
class Scratch {
public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/e00sweepXXXXXX";
        if (mkdtemp(&pattern[0])) path_ = pattern;
    }
    ~Scratch() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What a run leaves in the scratch directory beside its input: each file's
// name and bytes (a GeoPackage's bytes hold the time it was written, so
// only its name).
typedef std::map<std::string, std::string> Files;

const char kInputName[] = "input.e00";

Files Outputs(const std::string& dir) {
    Files files;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string relative = pending.back();
        pending.pop_back();
        DIR* listing = opendir((dir + relative).c_str());
        if (!listing) continue;
        while (dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || (relative.empty() && name == kInputName)) continue;
            const std::string path = relative + "/" + name;
            struct stat info;
            if (stat((dir + path).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                pending.push_back(path);
                continue;
            }
            const bool dated = name.size() > 5 && name.compare(name.size() - 5, 5, ".gpkg") == 0;
            files[path] = dated ? std::string() : testsupport::ReadFile(dir + path);
        }
        closedir(listing);
    }
    return files;
}

struct Ran {
    int status = 0;
    std::string out;
    std::string err;
    Files files;
    long allocations = 0;   // made by the run
    long leftLive = 0;      // blocks it made and did not free
};

// Standard output and error of the run go to files of ours for as long as
// the object lives.
class Redirected {
public:
    Redirected(const std::string& dir) : outPath_(dir + "/.stdout"), errPath_(dir + "/.stderr") {
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = dup(STDOUT_FILENO);
        savedErr_ = dup(STDERR_FILENO);
        const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close(out);
        close(err);
    }
    ~Redirected() {
        Restore();
        unlink(outPath_.c_str());
        unlink(errPath_.c_str());
    }
    Redirected(const Redirected&) = delete;
    Redirected& operator=(const Redirected&) = delete;
    // Back to the test's own streams, and what the run wrote.
    void Restore(std::string* out = nullptr, std::string* err = nullptr) {
        if (savedOut_ < 0) return;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut_, STDOUT_FILENO);
        dup2(savedErr_, STDERR_FILENO);
        close(savedOut_);
        close(savedErr_);
        savedOut_ = savedErr_ = -1;
        if (out) *out = testsupport::ReadFile(outPath_);
        if (err) *err = testsupport::ReadFile(errPath_);
    }

private:
    std::string outPath_;
    std::string errPath_;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

// Whose allocations fail: ours, through operator new, or the kernels'
// (MemAlloc and MemRealloc), which the filter makes too.
enum class Failing { Ours, Kernels };

// One whole run of e00view with these arguments, the nth allocation failed
// (0: none), from a scratch directory that holds only the input.
Ran RunOnce(const std::vector<std::string>& args, const std::string& dir, Failing failing, long failAt) {
    for (const auto& file : Outputs(dir)) unlink((dir + file.first).c_str());
    std::vector<std::string> words = args;
    words.insert(words.begin(), "e00view");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    Ran ran;
    {
        Redirected redirected(dir);
        const long before = g_allocations.load();
        const long liveBefore = g_live.load();
        zdFaultReset();
        if (failing == Failing::Ours) g_countdown.store(failAt);
        else zdFailAlloc(static_cast<int32_t>(failAt));
        ran.status = e00view::RunProgram(static_cast<int>(words.size()), argv.data());
        g_countdown.store(0);
        ran.allocations = failing == Failing::Ours ? g_allocations.load() - before : zdAllocCalls();
        zdFaultReset();
        ran.leftLive = g_live.load() - liveBefore;
        redirected.Restore(&ran.out, &ran.err);
    }
    ran.files = Outputs(dir);
    return ran;
}

// How a case's input is made from its fixture. PROJ's C API catches what
// it throws and keeps what it had made, so the inputs hold no PRJ section:
// what is swept is ours.
// WithoutEos cuts the file short, for --partial.
enum class Form { AsIs, WithoutPrj, CompressedWithoutPrj, WithoutEos };

struct SweepCase {
    const char* name;
    const char* fixture;
    Form form;
    std::vector<std::string> args;   // IN is the input, @ the scratch directory, FIXTURE/ the fixtures
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

// The export without the lines of its PRJ section.
std::string WithoutPrj(const std::string& plain) {
    const size_t start = plain.find("\nPRJ  ");
    const size_t end = plain.find("\nEOP", start);
    if (start == std::string::npos || end == std::string::npos) return plain;
    return plain.substr(0, start) + plain.substr(end + 4);
}

// A compressed export of a plain one in its simplest valid form: no number
// or space escapes, line ends as "~}", '~' doubled, 80-column lines.
std::string Compressed(const std::string& plain) {
    const size_t headerEnd = plain.find('\n');
    std::string header = plain.substr(0, headerEnd);
    header[header.find('0')] = '1';
    std::string body;
    for (size_t i = headerEnd + 1; i < plain.size(); ++i) body += plain[i] == '\n' ? "~}" : plain[i] == '~' ? "~~" : std::string(1, plain[i]);
    std::string packed = header + "\n";
    for (size_t at = 0; at < body.size(); at += 80) packed += body.substr(at, 80) + "\n";
    return packed;
}

std::string MadeInput(const SweepCase& c, const std::string& dir) {
    const std::string fixture = testsupport::FixturePath(c.fixture);
    if (c.form == Form::AsIs) return fixture;
    std::string text = WithoutPrj(testsupport::ReadFile(fixture));
    if (c.form == Form::CompressedWithoutPrj) text = Compressed(text);
    if (c.form == Form::WithoutEos) text = text.substr(0, text.rfind("EOS"));
    const std::string path = dir + "/input.e00";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return std::string();
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written ? path : std::string();
}

std::string Expanded(const std::string& arg, const std::string& dir, const std::string& input) {
    if (arg == "IN") return input;
    if (arg.compare(0, 8, "FIXTURE/") == 0) return testsupport::FixturePath(arg.substr(8));
    std::string out;
    for (char c : arg) out += c == '@' ? dir : std::string(1, c);
    return out;
}

std::string WorkerWords(const std::vector<std::string>& args) {
    std::string words;
    for (size_t i = 0; i < args.size(); ++i) words += (i ? std::string(1, kSeparator) : "") + args[i];
    return words;
}

// The arguments the batch's workers run with, for as long as the object lives.
class WorkerArguments {
public:
    explicit WorkerArguments(const std::vector<std::string>& args) {
        setenv(kWorkerArguments, WorkerWords(args).c_str(), 1);
    }
    ~WorkerArguments() { unsetenv(kWorkerArguments); }
    WorkerArguments(const WorkerArguments&) = delete;
    WorkerArguments& operator=(const WorkerArguments&) = delete;
};

// A run is done, or failed for memory and says so; anything else it says
// is a failure of ours that memory did not cause.
bool SaysOutOfMemory(const std::string& err) {
    return err.find(": out of memory") != std::string::npos || err.find("does not fit in memory") != std::string::npos;
}

// Whether each line of part is one of whole's.
bool LinesOf(const std::string& part, const std::string& whole) {
    for (size_t at = 0; at < part.size();) {
        size_t end = part.find('\n', at);
        end = end == std::string::npos ? part.size() : end + 1;
        const std::string line = part.substr(at, end - at);
        if (whole.compare(0, line.size(), line) != 0 && whole.find("\n" + line) == std::string::npos) return false;
        at = end;
    }
    return true;
}

class AllocationSweep : public ::testing::TestWithParam<SweepCase> {};

void Sweep(const SweepCase& c, Failing failing) {
    Scratch scratch;
    const std::string& dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    const std::string input = MadeInput(c, dir);
    ASSERT_FALSE(input.empty());
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(Expanded(arg, dir, input));
    args.push_back("--filter");
    args.push_back(filterload::FilterPathIn(E00_BIN_DIR));
    const WorkerArguments worker(args);
    setenv("E00VIEW_CHECK_ACCOUNTING", "1", 1);

    // Twice clean: the first run leaves what lives for the process (the
    // locale, the kernels' first slabs), the second counts only what a run
    // makes, and is what every other run is held to.
    const Ran first = RunOnce(args, dir, failing, 0);
    ASSERT_EQ(first.status, 0) << first.err;
    const Ran clean = RunOnce(args, dir, failing, 0);
    ASSERT_EQ(clean.status, 0) << clean.err;
    ASSERT_EQ(clean.leftLive, 0) << "a clean run leaves blocks behind";
    // A grid, which the filter does not read, and a batch, whose files are
    // read in its workers, have none of the kernels' to fail here.
    if (failing == Failing::Kernels && clean.allocations == 0) return;
    ASSERT_GT(clean.allocations, 0);

    // Runs with a thread beside them make about as many allocations each
    // time, not the same: a few past the clean count are tried too.
    long failed = 0;
    const long last = clean.allocations + clean.allocations / 20 + 4;
    for (long n = 1; n <= last && !::testing::Test::HasFailure(); ++n) {
        const Ran ran = RunOnce(args, dir, failing, n);
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(clean.allocations));
        EXPECT_EQ(ran.leftLive, 0) << "blocks left behind";
        EXPECT_EQ(ran.err.find("accounting:"), std::string::npos) << ran.err;
        // What a run leaves is whole: each file as the clean run wrote it.
        for (const auto& file : ran.files) {
            const auto made = clean.files.find(file.first);
            EXPECT_TRUE(made != clean.files.end() && made->second == file.second) << file.first << " is not whole";
        }
        if (ran.status == 0) {
            // A failure done without changes nothing.
            EXPECT_EQ(ran.out, clean.out);
            EXPECT_EQ(ran.err, clean.err);
            EXPECT_EQ(ran.files.size(), clean.files.size());
            continue;
        }
        ++failed;
        EXPECT_EQ(ran.status, 1) << ran.err;
        EXPECT_TRUE(SaysOutOfMemory(ran.err)) << ran.err;
        // The files that did not fail printed what they print when all goes well.
        EXPECT_TRUE(LinesOf(ran.out, clean.out)) << ran.out;
    }
    // Most failures fail the run; a few are done without (a thread that
    // could not be had, a progress bar, the filter's arc index).
    EXPECT_GT(failed, clean.allocations / 2);
    std::printf("[ sweep    ] %s, %s: %ld allocations, %ld failed the run\n", c.name,
                failing == Failing::Ours ? "ours" : "the kernels'", clean.allocations, failed);
}

TEST_P(AllocationSweep, EveryFailureOfOursEndsInOutOfMemory) { Sweep(GetParam(), Failing::Ours); }

TEST_P(AllocationSweep, EveryFailureOfTheKernelsEndsInOutOfMemory) { Sweep(GetParam(), Failing::Kernels); }

INSTANTIATE_TEST_SUITE_P(
    Commands, AllocationSweep,
    ::testing::Values(
        SweepCase{"Info", "convert_nested.e00", Form::WithoutPrj, {"info", "IN", "FIXTURE/layers_aat.e00"}},
        SweepCase{"InfoJsonOfCompressed", "convert_nested.e00", Form::CompressedWithoutPrj, {"info", "--json", "IN"}},
        SweepCase{"RenderPng", "layers_aat.e00", Form::AsIs, {"render", "IN", "-o", "@/out.png", "--world-file"}},
        SweepCase{"RenderPartial", "exports/blocks.e00", Form::WithoutEos, {"render", "--partial", "IN", "-o", "@/out.png"}},
        SweepCase{"RenderSvg", "layers_aat.e00", Form::AsIs, {"render", "IN", "-o", "@/out.svg"}},
        SweepCase{"ConvertGeoJson", "convert_nested.e00", Form::WithoutPrj, {"convert", "IN", "-o", "@/out.geojson"}},
        SweepCase{"ConvertAllLayers", "layers_txt.e00", Form::AsIs, {"convert", "--all-layers", "IN", "-o", "@/layers/"}},
        SweepCase{"ConvertCompressed", "layers_aat.e00", Form::CompressedWithoutPrj,
                  {"convert", "IN", "-o", "@/out.geojson"}},
#ifdef E00VIEW_WRITES_GPKG
        SweepCase{"ConvertGeoPackage", "layers_aat.e00", Form::AsIs, {"convert", "IN", "-o", "@/out.gpkg"}},
#endif
#ifdef E00VIEW_WRITES_GEOTIFF
        SweepCase{"ConvertGrid", "grids/elev.e00", Form::WithoutPrj, {"convert", "IN", "-o", "@/out.tif"}},
#endif
        SweepCase{"BatchStart", "layers_aat.e00", Form::AsIs,
                  {"render", "-j", "2", "IN", "FIXTURE/e00view_polygons.e00", "-o", "@/"}}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

}  // namespace
