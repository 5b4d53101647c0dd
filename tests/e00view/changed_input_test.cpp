// An input replaced while e00view reads it. The filter and e00view's own
// read open the file apart; a file renamed over it between the two opens
// would give the shapes of one coverage and the tables of the other. The
// shim replaces it right before a chosen open, whoever makes it, so that
// every run is the same whichever reader comes first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "support/test_support.h"

using e00viewtest::Describe;
using e00viewtest::FileExists;
using e00viewtest::RunE00view;
using e00viewtest::RunResult;
using e00viewtest::RunSetup;
using e00viewtest::TempDir;
using testsupport::FixturePath;
using testsupport::ReadFile;

namespace {

// Two coverages that differ in shapes and tables: 2 polygons with FIELDS.AAT
// and FIELDS.PAT, 10 polygons with MUNI.PAT.
const std::string kFirst = "layers_aat.e00";
const std::string kSecond = "info_counts_poly.e00";

void WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    ASSERT_EQ(std::fclose(out), 0);
}

// The export without its EOS line, as a file cut short is.
std::string WithoutEos(const std::string& text) {
    const size_t eos = text.rfind("EOS");
    return eos == std::string::npos ? text : text.substr(0, eos);
}

RunSetup Replacing(const std::string& path, const std::string& with, int at) {
    RunSetup setup;
    const char* asan = std::getenv("ASAN_OPTIONS");
    setup.environment = {std::string("LD_PRELOAD=") + E00VIEW_REPLACE_SHIM, "E00TEST_REPLACE_PATH=" + path,
                         "E00TEST_REPLACE_WITH=" + with, "E00TEST_REPLACE_AT=" + std::to_string(at),
                         std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                             "verify_asan_link_order=0"};
    return setup;
}

struct ChangeCase {
    const char* name;
    std::vector<std::string> args;   // IN is the input; the name after -o goes in the test's directory
    int replacedAt;                  // the open of the input the replacement comes before
    bool cut;                        // both versions end without their EOS line
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ChangedInput : public ::testing::TestWithParam<ChangeCase> {};

// Whichever of the two readers opens second reads the other file; the run
// is refused and writes nothing. With --partial the text up to the last
// whole record is read a third time, and that read is held to the same file.
TEST_P(ChangedInput, IsRefused) {
    const ChangeCase& c = GetParam();
    TempDir dir;
    const std::string input = dir.File("in.e00");
    const std::string other = dir.File("other.e00");
    const std::string first = ReadFile(FixturePath(kFirst));
    const std::string second = ReadFile(FixturePath(kSecond));
    WriteFile(input, c.cut ? WithoutEos(first) : first);
    WriteFile(other, c.cut ? WithoutEos(second) : second);
    std::vector<std::string> args = c.args;
    std::string output;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "IN") args[i] = input;
        if (i > 0 && c.args[i - 1] == "-o") output = args[i] = dir.File(args[i]);
    }

    const RunResult run = RunE00view(args, Replacing(input, other, c.replacedAt));
    EXPECT_EQ(run.exitStatus, 1) << Describe(run);
    EXPECT_EQ(run.err, "e00view: " + input + ": the file changed while it was read\n") << Describe(run);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(FileExists(other)) << "the replacement never came: " << Describe(run);
    if (!output.empty()) {
        EXPECT_FALSE(FileExists(output));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedInput,
    ::testing::Values(ChangeCase{"Info", {"info", "IN"}, 2, false},
                      ChangeCase{"InfoJson", {"info", "--json", "IN"}, 2, false},
                      ChangeCase{"RenderPng", {"render", "IN", "-o", "out.png"}, 2, false},
                      ChangeCase{"RenderSvg", {"render", "IN", "-o", "out.svg"}, 2, false},
                      ChangeCase{"ConvertGeoJson", {"convert", "IN", "-o", "out.geojson"}, 2, false},
                      ChangeCase{"PartialReadAgain", {"render", "--partial", "IN", "-o", "out.png"}, 3, true},
                      ChangeCase{"PartialConvertReadAgain", {"convert", "--partial", "IN", "-o", "out.geojson"}, 3,
                                 true}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// In a batch the changed file fails alone; the file after it is written.
TEST(ChangedInputInBatch, FailsThatFileOnly) {
    TempDir dir;
    const std::string input = dir.File("in.e00");
    const std::string other = dir.File("other.e00");
    const std::string steady = dir.File("steady.e00");
    WriteFile(input, ReadFile(FixturePath(kFirst)));
    WriteFile(other, ReadFile(FixturePath(kSecond)));
    WriteFile(steady, ReadFile(FixturePath(kSecond)));
    const std::string out = dir.File("out");
    const RunResult run =
        RunE00view({"convert", "-j", "1", input, steady, "-o", out + "/"}, Replacing(input, other, 2));
    EXPECT_EQ(run.exitStatus, 1) << Describe(run);
    EXPECT_NE(run.err.find("e00view: " + input + ": the file changed while it was read\n"), std::string::npos)
        << Describe(run);
    EXPECT_FALSE(FileExists(out + "/in.geojson"));
    EXPECT_TRUE(FileExists(out + "/steady.geojson")) << Describe(run);
}

// Nothing changes, nothing is refused: the check counts each open, and the
// shim with no replacement due passes every open through.
TEST(UnchangedInput, IsRead) {
    TempDir dir;
    const std::string input = dir.File("in.e00");
    WriteFile(input, ReadFile(FixturePath(kFirst)));
    const RunResult run = RunE00view({"convert", input, "-o", dir.File("in.geojson")},
                                     Replacing(input, dir.File("absent.e00"), 1000));
    EXPECT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_TRUE(FileExists(dir.File("in.geojson")));
}

}  // namespace
