// The outputs render and convert replace, as odd as a user's directory
// makes them: a database another program left mid-transaction, a
// read-only file, a name as long as a name can be, a pipe or a device
// where a file belongs, a name with a NUL in the coverage. Each is
// replaced whole or refused in a sentence, never left broken or waited on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#ifdef E00VIEW_WRITES_GPKG
#include <sqlite3.h>
#endif

#include "harness.h"
#include "support/test_support.h"

using e00viewtest::Describe;
using e00viewtest::ListDirectory;
using e00viewtest::RunE00view;
using e00viewtest::RunResult;
using e00viewtest::RunSetup;
using e00viewtest::Running;
using e00viewtest::TempDir;
using testsupport::FixturePath;
using testsupport::ReadFile;

namespace {

const std::string kPolygons = "e00view_polygons.e00";
const std::string kNested = "convert_nested.e00";          // a PAT of every item type
const std::string kProjected = "projected/utm-nad27.e00";  // a PRJ that names a CRS

void WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    ASSERT_EQ(std::fclose(out), 0);
}

std::vector<std::string> HiddenFiles(const std::string& dir) {
    std::vector<std::string> hidden;
    for (const std::string& name : ListDirectory(dir))
        if (name[0] == '.') hidden.push_back(name);
    return hidden;
}

// A run that a fault would hold for good is killed after 30 s; it then
// ends "stopped by signal 9".
RunResult RunWithin30Seconds(const std::vector<std::string>& args) {
    Running run(args, RunSetup());
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 3000 && !ended.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!ended.load()) kill(run.pid(), SIGKILL);
    });
    RunResult result = run.Finish();
    ended.store(true);
    watchdog.join();
    return result;
}

#ifdef E00VIEW_WRITES_GPKG

// ---------------------------------------------------------------- another program's transaction

// SQLite in a process of its own that dies mid-way, as a program that
// crashes: what it leaves beside path is what a crash leaves.
void CrashedWriter(const std::string& path, const char* sql) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sqlite3* db = nullptr;
        const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        _exit(ok ? 0 : 1);   // no close, no rollback, no checkpoint
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the SQLite process failed";
}

// The rows of a database's table count, or a sentence from SQLite.
std::string Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string answer;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        answer = "cannot open";
    } else {
        auto collect = [](void* to, int n, char** values, char**) {
            for (int i = 0; i < n; ++i) *static_cast<std::string*>(to) += std::string(values[i] ? values[i] : "NULL") + "|";
            return 0;
        };
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), collect, &answer, &error) != SQLITE_OK) answer = error ? error : "error";
        sqlite3_free(error);
    }
    sqlite3_close(db);
    return answer;
}

// A table of rows, many more than the cache holds, so that the journal
// takes pages before the commit.
const char* const kFilled =
    "PRAGMA cache_size = 2; CREATE TABLE t (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
    "WHERE i < 2000) INSERT INTO t SELECT printf('%0200d', i) FROM n;";

struct Leftover {
    const char* name;
    std::string sql;         // run by the process that dies
    const char* companion;   // what it leaves beside the database, "" when nothing
    bool refused;
};
void PrintTo(const Leftover& c, std::ostream* os) { *os << c.name; }

class GeoPackageBesideALeftover : public ::testing::TestWithParam<Leftover> {};

// A hot journal or a write-ahead log would be played into the new file
// once it has the name: the rows of another database in ours, or a
// malformed one. That is refused with both left as they were; a journal
// kept with its header zeroed is no transaction, and the new file reads.
TEST_P(GeoPackageBesideALeftover, IsRefusedOnlyWhereSQLiteWouldPlayItBack) {
    const Leftover& c = GetParam();
    TempDir dir;
    const std::string gpkg = dir.File("out.gpkg");
    CrashedWriter(gpkg, c.sql.c_str());
    const std::string companion = gpkg + c.companion;
    const std::string before = ReadFile(gpkg), left = ReadFile(companion);
    if (*c.companion) {
        ASSERT_FALSE(left.empty()) << "the crash left no " << companion;
    }

    RunResult run = RunE00view({"convert", FixturePath(kNested), "-o", gpkg});
    if (!c.refused) {
        ASSERT_EQ(run.exitStatus, 0) << Describe(run);
        EXPECT_EQ(Query(gpkg, "PRAGMA integrity_check; SELECT count(*) FROM polygons;"), "ok|7|");
        return;
    }
    EXPECT_EQ(run.exitStatus, 1) << Describe(run);
    EXPECT_EQ(run.err, "e00view: cannot write " + gpkg + ": " + companion +
                           " holds another program's unfinished transaction, which SQLite would apply to the new "
                           "file; it is not ours to roll back or delete, and " + gpkg + " is left as it was\n");
    EXPECT_TRUE(ReadFile(gpkg) == before) << "the database was replaced";
    EXPECT_TRUE(ReadFile(companion) == left) << companion << " was changed";
    EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, GeoPackageBesideALeftover,
    ::testing::Values(
        Leftover{"HotJournal", std::string(kFilled) + "BEGIN; UPDATE t SET x = 'y';", "-journal", true},
        Leftover{"WriteAheadLog", std::string("PRAGMA journal_mode = WAL; ") + kFilled, "-wal", true},
        Leftover{"ZeroedJournal", std::string("PRAGMA journal_mode = PERSIST; ") + kFilled, "-journal", false}),
    [](const ::testing::TestParamInfo<Leftover>& info) { return std::string(info.param.name); });

// A NUL in an item's name cannot go into SQL as it is: the column is named
// with U+FFFD in its place, and the values go in whole.
TEST(GeoPackageNames, TakeANulInAnItemNameAsTheCharacterForOneLost) {
    std::string text = ReadFile(FixturePath(kNested));
    const std::string code = "CODE              5-1";
    ASSERT_NE(text.find(code), std::string::npos);
    text.replace(text.find(code), 4, std::string("CO\0E", 4));
    testsupport::TempFile input(text);
    TempDir dir;
    RunResult run = RunE00view({"convert", input.path(), "-o", dir.File("nul.gpkg")});
    ASSERT_EQ(run.exitStatus, 0) << Describe(run);
    EXPECT_EQ(Query(dir.File("nul.gpkg"), "SELECT count(*) FROM pragma_table_info('polygons') WHERE name = "
                                          "'CO\xEF\xBF\xBD" "E' AND type = 'INTEGER';"),
              "1|");
}

#endif

// ---------------------------------------------------------------- replaced alike

struct Replaced {
    const char* name;
    std::vector<std::string> args;   // before "-o OUT"
    std::string extension;
    bool gpkg;
};
void PrintTo(const Replaced& c, std::ostream* os) { *os << c.name; }

class EveryOutput : public ::testing::TestWithParam<Replaced> {};

// A read-only output is replaced as the directory allows, and keeps its
// permissions; a name of up to 255 bytes is written although the
// temporary file beside it is named after it.
TEST_P(EveryOutput, ReplacesAReadOnlyFileAndTakesANameOf255Bytes) {
    const Replaced& c = GetParam();
#ifndef E00VIEW_WRITES_GPKG
    if (c.gpkg) GTEST_SKIP() << "this e00view writes no GeoPackage";
#endif
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    // As root permissions are not checked: the run is someone else's then.
    RunSetup setup;
    if (geteuid() == 0) setup.userId = 65534;
    const std::string input = dir.File("in.e00");
    WriteFile(input, ReadFile(FixturePath(kPolygons)));
    auto convert = [&](const std::string& out, const RunSetup& as) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {input, "-o", out});
        return RunE00view(args, as);
    };

    const std::string out = dir.File("out" + c.extension);
    RunResult first = convert(out, setup);
    ASSERT_EQ(first.exitStatus, 0) << Describe(first);
    const std::string written = ReadFile(out);
    ASSERT_EQ(chmod(out.c_str(), 0444), 0);
    RunResult again = convert(out, setup);
    EXPECT_EQ(again.exitStatus, 0) << Describe(again);
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(ReadFile(out).size(), written.size());

    for (size_t bytes : {248u, 255u}) {
        const std::string name = std::string(bytes - c.extension.size(), 'n') + c.extension;
        RunResult longName = convert(dir.File(name), RunSetup());
        EXPECT_EQ(longName.exitStatus, 0) << bytes << " bytes: " << Describe(longName);
        EXPECT_TRUE(e00viewtest::FileExists(dir.File(name))) << bytes << " bytes";
    }
    EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EveryOutput,
    ::testing::Values(Replaced{"Png", {"render"}, ".png", false}, Replaced{"Svg", {"render", "--svg"}, ".svg", false},
                      Replaced{"GeoJson", {"convert"}, ".geojson", false},
                      Replaced{"GeoPackage", {"convert"}, ".gpkg", true}),
    [](const ::testing::TestParamInfo<Replaced>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- no file where a file belongs

struct NoFile {
    const char* name;
    std::vector<std::string> args;   // DIR/ the run's directory, INPUT a coverage with a CRS, GRID a grid
    std::string place;               // the name in DIR made a FIFO or a link to /dev/null
    bool fifo;
    std::string sentence;            // after "cannot write PLACE: it is "
    std::string writer;              // "GeoPackage", "GeoTIFF": what the build must write
};
void PrintTo(const NoFile& c, std::ostream* os) { *os << c.name; }

class NotAFile : public ::testing::TestWithParam<NoFile> {};

// An output that exists only as a file, replaced by rename, refuses a pipe
// or a device before anything is written: a pipe no one reads would hold
// the run for good, a device would take no database.
TEST_P(NotAFile, IsRefusedBeforeAnythingIsWritten) {
    const NoFile& c = GetParam();
#ifndef E00VIEW_WRITES_GPKG
    if (c.writer == "GeoPackage") GTEST_SKIP() << "this e00view writes no GeoPackage";
#endif
#ifndef E00VIEW_WRITES_GEOTIFF
    if (c.writer == "GeoTIFF") GTEST_SKIP() << "this e00view writes no GeoTIFF";
#endif
    TempDir dir;
    const std::string place = dir.File(c.place);
    if (c.fifo) {
        ASSERT_EQ(mkfifo(place.c_str(), 0644), 0);
    } else {
        ASSERT_EQ(symlink("/dev/null", place.c_str()), 0);
    }
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(arg == "INPUT" ? FixturePath(kProjected)
                       : arg == "GRID"  ? FixturePath("grids/elev.e00")
                       : arg.compare(0, 4, "DIR/") == 0 ? dir.File(arg.substr(4))
                                                         : arg);
    RunResult run = RunWithin30Seconds(args);
    EXPECT_EQ(run.exitStatus, 1) << Describe(run);
    EXPECT_EQ(run.err, "e00view: cannot write " + place + ": it is " + c.sentence + "\n");
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{c.place}) << "something was written";
}

INSTANTIATE_TEST_SUITE_P(
    Places, NotAFile,
    ::testing::Values(
        NoFile{"AuxFileAFifo", {"render", "--world-file", "INPUT", "-o", "DIR/x.png"}, "x.png.aux.xml", true,
               "a named pipe (FIFO), and an auxiliary file is written only as a file", ""},
        NoFile{"WorldFileAFifo", {"render", "--world-file", "INPUT", "-o", "DIR/x.png"}, "x.pgw", true,
               "a named pipe (FIFO), and a world file is written only as a file", ""},
        NoFile{"GeoPackageADevice", {"convert", "INPUT", "-o", "DIR/x.gpkg"}, "x.gpkg", false,
               "a device, and a GeoPackage is written only as a file", "GeoPackage"},
        NoFile{"GeoTiffADevice", {"convert", "GRID", "-o", "DIR/x.tif"}, "x.tif", false,
               "a device, and a GeoTIFF is written only as a file", "GeoTIFF"}),
    [](const ::testing::TestParamInfo<NoFile>& info) { return std::string(info.param.name); });

}  // namespace
