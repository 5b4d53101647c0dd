// render as a careless user drives it: the output named as the input, an
// interrupt mid-render, a full device, many writers to one name, a picture
// too large for memory, a batch in a small address space. The user's files
// must come out whole: as they were, or as a complete new picture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/test_support.h"

using e00viewtest::Describe;
using e00viewtest::ListDirectory;
using e00viewtest::Pack;
using e00viewtest::ReadPng;
using e00viewtest::RunE00view;
using e00viewtest::RunResult;
using e00viewtest::RunSetup;
using e00viewtest::Running;
using e00viewtest::SlowCoverage;
using e00viewtest::TempDir;
using testsupport::FixturePath;
using testsupport::ReadFile;

namespace {

const std::string kPolygons = "e00view_polygons.e00";

void WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    ASSERT_EQ(std::fclose(out), 0);
}

bool StartsWithDot(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Temporary files of ours in dir: the hidden names beside the outputs, or
// any file at all in a directory that holds only temporaries.
std::vector<std::string> HiddenFiles(const std::string& dir) {
    std::vector<std::string> hidden;
    for (const std::string& name : ListDirectory(dir))
        if (StartsWithDot(name)) hidden.push_back(name);
    return hidden;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

// ---------------------------------------------------------------- output is an input

// A directory with the inputs, and the command that would write over one.
struct Overlap {
    std::vector<std::string> args;
    std::string kept;        // a file that must keep its bytes
    int stdoutFd = -1;       // standard output, when it matters
};

struct OverlapCase {
    const char* name;
    std::function<Overlap(const TempDir&)> make;
};
void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

std::string Coverage(const TempDir& dir, const std::string& name) {
    std::string path = dir.File(name);
    WriteFile(path, ReadFile(FixturePath(kPolygons)));
    return path;
}

class OutputIsInput : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OutputIsInput, IsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    Overlap overlap = GetParam().make(dir);
    std::string before = ReadFile(overlap.kept);
    std::vector<std::string> namesBefore = ListDirectory(dir.path());
    RunSetup setup;
    setup.stdoutFd = overlap.stdoutFd;
    RunResult run = RunE00view(overlap.args, setup);
    if (overlap.stdoutFd >= 0) close(overlap.stdoutFd);

    EXPECT_EQ(run.exitStatus, 2) << Describe(run);
    EXPECT_EQ(run.err.find("e00view: refusing to write "), 0u) << run.err;
    EXPECT_TRUE(ReadFile(overlap.kept) == before) << overlap.kept << " changed";
    EXPECT_EQ(ListDirectory(dir.path()), namesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputIsInput,
    ::testing::Values(
        OverlapCase{"SameName",
                    [](const TempDir& d) {
                        std::string in = Coverage(d, "a.e00");
                        return Overlap{{"render", in, "-o", in}, in};
                    }},
        OverlapCase{"HardLink",
                    [](const TempDir& d) {
                        std::string in = Coverage(d, "a.e00");
                        link(in.c_str(), d.File("b.png").c_str());
                        return Overlap{{"render", in, "-o", d.File("b.png")}, in};
                    }},
        OverlapCase{"SymbolicLink",
                    [](const TempDir& d) {
                        std::string in = Coverage(d, "a.e00");
                        symlink("a.e00", d.File("b.png").c_str());
                        return Overlap{{"render", in, "-o", d.File("b.png")}, in};
                    }},
        OverlapCase{"CompressedInput",
                    [](const TempDir& d) {
                        std::string in = d.File("packed.e00");
                        WriteFile(in, Pack(ReadFile(FixturePath(kPolygons))));
                        return Overlap{{"render", in, "-o", in}, in};
                    }},
        OverlapCase{"SvgOverItself",
                    [](const TempDir& d) {
                        std::string in = Coverage(d, "a.svg");
                        return Overlap{{"render", in, "-o", in}, in};
                    }},
        OverlapCase{"IntoItsOwnDirectory",
                    [](const TempDir& d) {
                        std::string in = Coverage(d, "x.png");
                        return Overlap{{"render", in, "-o", d.path() + "/"}, in};
                    }},
        OverlapCase{"StandardOutputIsTheInput",
                    [](const TempDir& d) {
                        std::string in = Coverage(d, "a.e00");
                        return Overlap{{"render", in, "-o", "-"}, in, open(in.c_str(), O_WRONLY | O_APPEND)};
                    }},
        OverlapCase{"TwoOutputsOneFile",
                    [](const TempDir& d) {
                        std::string a = Coverage(d, "a.e00"), b = Coverage(d, "b.e00");
                        mkdir(d.File("out").c_str(), 0777);
                        WriteFile(d.File("out/a.png"), "earlier\n");
                        link(d.File("out/a.png").c_str(), d.File("out/b.png").c_str());
                        return Overlap{{"render", a, b, "-o", d.File("out/")}, d.File("out/a.png")};
                    }}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- interrupted

enum class Kind { Png, CompressedSvg, Batch };

struct SignalCase {
    const char* name;
    int sig;
    Kind kind;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// The names in dir and the size of each: what a render changes first,
// whether it makes a file beside an output or truncates one.
std::vector<std::string> Snapshot(const std::string& dir) {
    std::vector<std::string> state;
    for (const std::string& name : ListDirectory(dir)) {
        struct stat info;
        long long size = stat((dir + "/" + name).c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
        state.push_back(name + " " + std::to_string(size));
    }
    std::sort(state.begin(), state.end());
    return state;
}

// Waits until the run has changed dir, or has ended; true for a change.
bool WaitForChange(const Running& run, const std::string& dir, const std::vector<std::string>& before) {
    for (int i = 0; i < 20000; ++i) {
        if (Snapshot(dir) != before) return true;
        if (kill(run.pid(), 0) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class Interrupted : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Interrupted, LeavesTheFinalNamesAsTheyWereAndNoTemporaryFile) {
    const SignalCase& c = GetParam();
    TempDir in, out, scratch;
    // Large enough that the render is still going when the signal comes.
    std::string plain = SlowCoverage(24u << 20);
    std::vector<std::string> inputs;
    if (c.kind == Kind::CompressedSvg) {
        inputs.push_back(in.File("big.e00"));
        WriteFile(inputs[0], Pack(plain));
    } else {
        inputs.push_back(in.File("big.e00"));
        WriteFile(inputs[0], plain);
        if (c.kind == Kind::Batch) {
            inputs.push_back(in.File("other.e00"));
            link(inputs[0].c_str(), inputs[1].c_str());
        }
    }
    std::vector<std::string> finals;
    std::vector<std::string> args = {"render", "--width", "3000", "--height", "3000"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    if (c.kind == Kind::Batch) {
        finals = {out.File("big.png"), out.File("other.png")};
        args.insert(args.end(), {"-j", "2", "-o", out.path() + "/"});
    } else {
        finals = {out.File(c.kind == Kind::Png ? "big.png" : "big.svg")};
        args.insert(args.end(), {"-o", finals[0]});
    }
    for (const std::string& final : finals) WriteFile(final, "earlier content of " + final + "\n");

    RunSetup setup;
    setup.environment.push_back("TMPDIR=" + scratch.path());
    const std::string watched = c.kind == Kind::CompressedSvg ? scratch.path() : out.path();
    const std::vector<std::string> before = Snapshot(watched);
    Running run(args, setup);
    // Mid-render: the output directory has changed (a file beside an
    // output, or an output itself), and for a compressed export the plain
    // copy the filter reads is there.
    bool started = WaitForChange(run, watched, before);
    ASSERT_TRUE(started) << "the render ended before it could be interrupted";
    ASSERT_EQ(kill(run.pid(), c.sig), 0);
    RunResult result = run.Finish();

    EXPECT_EQ(result.exitStatus, 128 + c.sig) << Describe(result);
    for (const std::string& final : finals)
        EXPECT_EQ(ReadFile(final), "earlier content of " + final + "\n");
    // The workers are gone too: nothing appears once the run has ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(HiddenFiles(out.path()), std::vector<std::string>()) << Joined(ListDirectory(out.path()));
    EXPECT_EQ(ListDirectory(scratch.path()), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Interrupted,
    ::testing::Values(SignalCase{"PngBySigint", SIGINT, Kind::Png}, SignalCase{"PngBySigterm", SIGTERM, Kind::Png},
                      SignalCase{"PngBySighup", SIGHUP, Kind::Png},
                      SignalCase{"CompressedSvgBySigint", SIGINT, Kind::CompressedSvg},
                      SignalCase{"BatchBySigterm", SIGTERM, Kind::Batch},
                      SignalCase{"BatchBySigint", SIGINT, Kind::Batch}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- write failures

struct WriteCase {
    const char* name;
    std::vector<std::string> args;   // OUT stands for the output file
    bool stdoutToFull;               // standard output is /dev/full
    unsigned long fileSizeLimit;     // a full disk, as the file size limit makes one (above
                                     // the length of the message, which goes to a file too)
    std::string errHas;              // OUT stands for the output file
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> WithOut(std::vector<std::string> words, const std::string& out) {
    for (std::string& w : words)
        if (w == "OUT") w = out;
    return words;
}

std::string ReplaceOut(std::string text, const std::string& out) {
    size_t at = text.find("OUT");
    if (at != std::string::npos) text.replace(at, 3, out);
    return text;
}

// A device that is always full. As root, a faulty e00view could remove
// /dev/full itself, so root gets a node of its own in dir; "" when none can
// be had.
std::string FullDevice(const TempDir& dir) {
    struct stat info;
    if (stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode)) return "";
    if (geteuid() != 0) return "/dev/full";
    std::string own = dir.File("full");
    if (mknod(own.c_str(), S_IFCHR | 0666, info.st_rdev) != 0) return "";
    return own;
}

class WriteFailure : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteFailure, SaysWhyInTheSystemsWordsAndKeepsWhatWasThere) {
    const WriteCase& c = GetParam();
    TempDir dir, devices;
    std::string full = FullDevice(devices);
    if (full.empty() && (c.fileSizeLimit == 0 || c.stdoutToFull)) GTEST_SKIP() << "no full device here";
    std::string out = c.fileSizeLimit != 0 ? dir.File("earlier.png") : full;
    struct stat device;
    if (!full.empty()) {
        ASSERT_EQ(stat(full.c_str(), &device), 0);
    }
    if (c.fileSizeLimit != 0) WriteFile(out, "an earlier render\n");

    RunSetup setup;
    setup.fileSizeBytes = c.fileSizeLimit;
    if (c.stdoutToFull) setup.stdoutFd = open(full.c_str(), O_WRONLY);
    std::vector<std::string> args = WithOut(c.args, out);
    args.insert(args.begin() + 1, FixturePath(kPolygons));
    RunResult run = RunE00view(args, setup);
    if (setup.stdoutFd >= 0) close(setup.stdoutFd);

    EXPECT_EQ(run.exitStatus, 1) << Describe(run);
    EXPECT_NE(run.err.find(ReplaceOut(c.errHas, out)), std::string::npos) << run.err;
    if (c.fileSizeLimit != 0) {
        EXPECT_EQ(ReadFile(out), "an earlier render\n");
        EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"earlier.png"});
    } else {
        struct stat after;
        ASSERT_EQ(stat(full.c_str(), &after), 0) << full << " was removed";
        EXPECT_TRUE(S_ISCHR(after.st_mode) && after.st_rdev == device.st_rdev) << full << " was replaced";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailure,
    ::testing::Values(
        WriteCase{"PngToFullDevice", {"render", "-o", "OUT"}, false, 0, "e00view: cannot write OUT: No space left on device\n"},
        WriteCase{"SvgToFullDevice", {"render", "--svg", "-o", "OUT"}, false, 0,
                  "e00view: cannot write OUT: No space left on device\n"},
        WriteCase{"InfoToFullStandardOutput", {"info"}, true, 0,
                  "e00view: cannot write standard output: No space left on device\n"},
        WriteCase{"JsonToFullStandardOutput", {"info", "--json"}, true, 0,
                  "e00view: cannot write standard output: No space left on device\n"},
        WriteCase{"PictureToFullStandardOutput", {"render", "-o", "-"}, true, 0,
                  "e00view: cannot write standard output: No space left on device\n"},
        WriteCase{"PngOnAFullDisk", {"render", "--width", "800", "-o", "OUT"}, false, 512,
                  "e00view: cannot write OUT: File too large\n"},
        WriteCase{"SvgOnAFullDisk", {"render", "--svg", "-o", "OUT"}, false, 512,
                  "e00view: cannot write OUT: File too large\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- standard output

TEST(StandardOutput, TakesThePictureThatAFileWouldHold) {
    TempDir dir;
    for (const char* extension : {".png", ".svg"}) {
        std::string file = dir.File(std::string("picture") + extension);
        std::vector<std::string> toFile = {"render", FixturePath(kPolygons), "-o", file};
        std::vector<std::string> toStdout = {"render", FixturePath(kPolygons), "-o", "-"};
        if (std::string(extension) == ".svg") toStdout.push_back("--svg");
        RunResult written = RunE00view(toFile);
        RunResult piped = RunE00view(toStdout);
        ASSERT_EQ(written.exitStatus, 0) << Describe(written);
        ASSERT_EQ(piped.exitStatus, 0) << Describe(piped);
        EXPECT_TRUE(piped.out == ReadFile(file)) << extension;
        EXPECT_EQ(piped.err, "");
    }
}

// In the done lines and in every sentence on standard error alike.
TEST(TextOutput, EscapesControlBytesInFileNames) {
    TempDir dir;
    std::string name = dir.File("a\x1b[2Jb\nc.e00");
    WriteFile(name, ReadFile(FixturePath(kPolygons)));
    RunResult run = RunE00view({"info", name});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(run.out.find(dir.File("a\\x1b[2Jb\\x0ac.e00") + "\n"), 0u) << run.out;
    RunResult render = RunE00view({"render", name, "-o", dir.File("out.png")});
    ASSERT_EQ(render.exitStatus, 0) << Describe(render);
    EXPECT_EQ(render.out.find(dir.File("a\\x1b[2Jb\\x0ac.e00") + " -> "), 0u) << render.out;
    RunResult failed = RunE00view({"render", name, "-o", dir.File("no\x1b[2Jsuch\n/out.png")});
    EXPECT_EQ(failed.exitStatus, 1) << Describe(failed);
    EXPECT_EQ(failed.err, "e00view: cannot write " + dir.File("no\\x1b[2Jsuch\\x0a/out.png") + ": No such file or directory\n");
    RunResult missing = RunE00view({"info", name + "\x07"});
    EXPECT_EQ(missing.err, "e00view: cannot open " + dir.File("a\\x1b[2Jb\\x0ac.e00\\x07") + ": No such file or directory\n");
}

// ---------------------------------------------------------------- concurrent writers

TEST(ConcurrentWriters, LeaveOneCompletePictureOfOneOfThem) {
    TempDir dir;
    const std::string target = dir.File("x.png");
    const int writers = 16;
    std::vector<std::unique_ptr<Running>> runs;
    for (int i = 0; i < writers; ++i)
        runs.emplace_back(new Running({"render", FixturePath(kPolygons), "--width", std::to_string(200 + 40 * i),
                                       "--height", "2000", "--view-mode", "1", "-o", target},
                                      RunSetup()));
    for (auto& run : runs) {
        RunResult result = run->Finish();
        EXPECT_EQ(result.exitStatus, 0) << Describe(result);
    }
    e00viewtest::Png png = ReadPng(target);
    ASSERT_TRUE(png.ok) << "x.png is not a whole PNG";
    ASSERT_EQ((png.width - 200) % 40, 0u);
    // Byte for byte the picture that writer alone makes.
    std::string alone = dir.File("alone.png");
    RunResult again = RunE00view({"render", FixturePath(kPolygons), "--width", std::to_string(png.width),
                                  "--height", "2000", "--view-mode", "1", "-o", alone});
    ASSERT_EQ(again.exitStatus, 0) << Describe(again);
    EXPECT_TRUE(ReadFile(target) == ReadFile(alone));
    EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>());
}

// ---------------------------------------------------------------- too large

// The tall fixture at this width asks for 16000 x 64000 pixels, past what
// a 32-bit process can hold (the single file: picture_options_test).
const std::vector<std::string> kTooLarge = {"--width", "16000"};

// Each failed file used to keep a kernel file open; past the kernel's
// table of handles every later file failed.
TEST(TooLargeImage, ABatchOfThemStillRendersTheGoodFileAfter) {
    TempDir dir;
    std::string tall = dir.File("tall.e00");
    WriteFile(tall, ReadFile(FixturePath("e00view_tall.e00")));
    std::vector<std::string> args = {"render", "-j", "1"};
    args.insert(args.end(), kTooLarge.begin(), kTooLarge.end());
    const int count = 2000;
    for (int i = 0; i < count; ++i) {
        std::string name = dir.File("tall" + std::to_string(i) + ".e00");
        ASSERT_EQ(link(tall.c_str(), name.c_str()), 0);
        args.push_back(name);
    }
    std::string good = dir.File("good.e00");
    WriteFile(good, ReadFile(FixturePath(kPolygons)));
    args.push_back(good);
    args.insert(args.end(), {"-o", dir.File("out/")});
    RunResult run = RunE00view(args);
    EXPECT_EQ(run.exitStatus, 1) << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find("tall1999.e00: a 16000 x 64000 image at 24 bits per pixel does not fit in memory\n"),
              std::string::npos)
        << run.err.substr(run.err.size() > 2000 ? run.err.size() - 2000 : 0);
    EXPECT_NE(run.out.find(good + " -> "), std::string::npos) << run.out.substr(0, 2000);
    EXPECT_TRUE(ReadPng(dir.File("out/good.png")).ok);
    EXPECT_EQ(ListDirectory(dir.File("out")), std::vector<std::string>{"good.png"});
}

// ---------------------------------------------------------------- small address space

// One file fits the limit with room to spare; four at once in one process
// would not. Each worker process has the limit to itself.
TEST(BatchInASmallAddressSpace, WritesTheBytesOneWorkerWrites) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    TempDir in, one, four;
    std::string first = in.File("c0.e00");
    WriteFile(first, SlowCoverage(16u << 20));
    std::vector<std::string> files = {first};
    for (int i = 1; i < 4; ++i) {
        files.push_back(in.File("c" + std::to_string(i) + ".e00"));
        ASSERT_EQ(link(first.c_str(), files.back().c_str()), 0);
    }
    RunSetup setup;
    setup.addressSpaceBytes = 128ul << 20;
    auto render = [&](const std::string& jobs, const std::string& dir) {
        std::vector<std::string> args = {"render", "-j", jobs, "--width", "2000", "--height", "2000"};
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), {"-o", dir + "/"});
        return RunE00view(args, setup);
    };
    RunResult alone = render("1", one.path());
    ASSERT_EQ(alone.exitStatus, 0) << Describe(alone);
    RunResult together = render("4", four.path());
    ASSERT_EQ(together.exitStatus, 0) << Describe(together);
    for (int i = 0; i < 4; ++i) {
        std::string name = "/c" + std::to_string(i) + ".png";
        e00viewtest::Png png = ReadPng(one.path() + name);
        EXPECT_EQ(png.width, 2000u) << name;
        EXPECT_TRUE(ReadFile(one.path() + name) == ReadFile(four.path() + name)) << name;
    }
}

}  // namespace
