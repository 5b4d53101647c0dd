// Buffered files: reads of every size across the buffer's edges, seeks,
// bad handles, memory-backed handles and read faults.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/zandrel/zandrel_ext.h"
#include "support/test_support.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// Bytes with no period that lines up with the kernel's buffer.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

// Well past two 64 KiB buffers, ending in the middle of one.
const std::string& Content() {
    static const std::string content = Pattern(200000);
    return content;
}

// The same tests run against a real file and against a memory handle.
enum class Source { File, Memory };

class FileReads : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override {
        if (GetParam() == Source::File) {
            temp_.reset(new testsupport::TempFile(Content(), ".bin"));
            handle_ = FileOpen(temp_->c_str(), 0, FILE_OPEN_READ);
        } else {
            handle_ = zdOpenMemory(Content().data(), static_cast<int32_t>(Content().size()));
        }
        ASSERT_GT(handle_, 0);
    }
    void TearDown() override {
        if (handle_ > 0) {
            EXPECT_EQ(FileClose(handle_), RESULT_OK);
        }
    }

    // Reads to the end in chunks of the given size.
    std::string ReadAll(int32_t chunk) {
        std::string out;
        std::vector<char> buffer(chunk);
        for (;;) {
            int32_t got = FileRead(handle_, buffer.data(), chunk);
            EXPECT_GE(got, 0);
            if (got <= 0) break;
            out.append(buffer.data(), got);
        }
        return out;
    }

    std::unique_ptr<testsupport::TempFile> temp_;
    FileHandle handle_ = -1;
};

TEST_P(FileReads, EveryChunkSizeReadsTheWholeContent) {
    for (int32_t chunk : {1, 7, 4096, 65535, 65536, 65537, 300000}) {
        SCOPED_TRACE(chunk);
        ASSERT_EQ(FileSeek(handle_, 0, FILE_SEEK_START), 0);
        EXPECT_TRUE(ReadAll(chunk) == Content());
        EXPECT_EQ(zdFilePosition(handle_), static_cast<int64_t>(Content().size()));
    }
    char byte = 'x';
    EXPECT_EQ(FileRead(handle_, &byte, 1), 0);
    EXPECT_EQ(byte, 'x');  // nothing stored at the end
    EXPECT_EQ(zdFileSize(handle_), static_cast<int64_t>(Content().size()));
}

// The line reader's pattern: one byte at a time, stepping back one byte
// now and then, right across the buffer's edges.
TEST_P(FileReads, OneByteReadsWithStepsBack) {
    std::string out;
    int32_t pos = 0;
    while (true) {
        unsigned char byte;
        int32_t got = FileRead(handle_, &byte, 1);
        ASSERT_GE(got, 0);
        if (got == 0) break;
        ASSERT_EQ(static_cast<char>(byte), Content()[pos]) << "at " << pos;
        ++pos;
        if (pos % 97 == 0 || pos % 65536 == 0 || pos % 65536 == 1) {
            ASSERT_EQ(FileSeek(handle_, -1, FILE_SEEK_CURRENT), pos - 1);
            ASSERT_EQ(FileRead(handle_, &byte, 1), 1);
            ASSERT_EQ(static_cast<char>(byte), Content()[pos - 1]);
        }
        ASSERT_EQ(zdFilePosition(handle_), pos);
    }
    EXPECT_EQ(pos, static_cast<int32_t>(Content().size()));
}

TEST_P(FileReads, SeeksFromEachOrigin) {
    const int32_t size = static_cast<int32_t>(Content().size());
    struct SeekCase {
        int32_t offset, origin, expected;  // expected < 0: the error
    };
    const SeekCase cases[] = {
        {150000, FILE_SEEK_START, 150000},  {-100000, FILE_SEEK_CURRENT, 50000},
        {10, FILE_SEEK_CURRENT, 50010},     {-10, FILE_SEEK_END, size - 10},
        {0, FILE_SEEK_END, size},           {5, FILE_SEEK_END, size + 5},
        {-1, FILE_SEEK_START, RESULT_BAD_ARGUMENT},
        {-(size + 6), FILE_SEEK_CURRENT, RESULT_BAD_ARGUMENT},
        {0, 3, RESULT_BAD_ARGUMENT},        {70000, FILE_SEEK_START, 70000},
    };
    int32_t position = 0;
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.offset << " from " << c.origin);
        EXPECT_EQ(FileSeek(handle_, c.offset, c.origin), c.expected);
        if (c.expected >= 0) position = c.expected;
        EXPECT_EQ(zdFilePosition(handle_), position);  // a refused seek moves nothing
        char bytes[4] = {};
        int32_t got = FileRead(handle_, bytes, 4);
        int32_t expectGot = position >= size ? 0 : std::min(4, size - position);
        ASSERT_EQ(got, expectGot);
        EXPECT_EQ(std::string(bytes, got), Content().substr(std::min(position, size), got));
        ASSERT_EQ(FileSeek(handle_, position, FILE_SEEK_START), position);
    }
}

TEST_P(FileReads, ReadFaultsAnswerTheirResult) {
    struct FaultCase {
        int32_t n, result, sticky;
        std::vector<int32_t> answers;  // of five one-byte reads
    };
    const FaultCase cases[] = {
        {2, RESULT_IO_ERROR, 0, {1, RESULT_IO_ERROR, 1, 1, 1}},
        {3, 0, 0, {1, 1, 0, 1, 1}},  // a false end of file
        {2, RESULT_BAD_FILE, 1, {1, RESULT_BAD_FILE, RESULT_BAD_FILE, RESULT_BAD_FILE, RESULT_BAD_FILE}},
        {0, RESULT_IO_ERROR, 1, {1, 1, 1, 1, 1}},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << " sticky " << c.sticky);
        zdFaultReset();
        ASSERT_EQ(FileSeek(handle_, 0, FILE_SEEK_START), 0);
        zdFailRead(c.n, c.result, c.sticky);
        std::string got;
        for (int32_t expected : c.answers) {
            char byte;
            int32_t r = FileRead(handle_, &byte, 1);
            EXPECT_EQ(r, expected);
            if (r == 1) got += byte;
        }
        // Failed reads consume nothing.
        EXPECT_EQ(got, Content().substr(0, got.size()));
        EXPECT_EQ(zdReadCalls(), 5);
    }
}

// One-byte reads from the buffer are counted apart from the others (by how
// far they moved the position); seeks, larger reads, refused reads and reads
// with a stranger's handle between them must leave the total exact.
TEST_P(FileReads, EveryCallCountsOnceWhicheverWayItGoes) {
    zdFaultReset();
    int32_t calls = 0;
    char bytes[64];
    for (int32_t i = 0; i < 3000; ++i) {
        FileRead(handle_, bytes, 1);
        ++calls;
        if (i % 7 == 0) FileSeek(handle_, -1, FILE_SEEK_CURRENT);
        if (i % 50 == 0) {
            EXPECT_GE(FileRead(handle_, bytes, sizeof bytes), 0);
            ++calls;
        }
        if (i % 61 == 0) {
            EXPECT_EQ(FileRead(handle_, nullptr, 1), RESULT_NULL_ARGUMENT);
            ++calls;
        }
        if (i % 89 == 0) {
            EXPECT_EQ(FileRead(0, bytes, 1), RESULT_BAD_HANDLE);
            ++calls;
        }
    }
    EXPECT_EQ(zdReadCalls(), calls);
}

// A progress display polls the position from its own thread while the
// reader moves on; it must never see a base and an offset that do not belong
// together (a position that jumps ahead and back).
TEST_P(FileReads, PositionIsReadableFromAnotherThread) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(FileSeek(handle_, 0, FILE_SEEK_START), 0);
        std::atomic<bool> done{false};
        int64_t worst = 0;  // largest step backwards seen
        int64_t last = 0;
        std::thread watcher([&] {
            for (bool finished = false; !finished;) {
                finished = done.load();  // one more look once the reader is through
                int64_t now = zdFilePosition(handle_);
                if (now < 0 || now > static_cast<int64_t>(Content().size())) worst = INT32_MAX;
                if (last - now > worst) worst = last - now;
                last = now;
            }
        });
        unsigned char byte;
        while (FileRead(handle_, &byte, 1) == 1) {
        }
        done.store(true);
        watcher.join();
        EXPECT_EQ(worst, 0);
        EXPECT_EQ(last, static_cast<int64_t>(Content().size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Zandrel, FileReads, ::testing::Values(Source::File, Source::Memory),
                         [](const ::testing::TestParamInfo<Source>& info) {
                             return info.param == Source::File ? "File" : "Memory";
                         });

TEST(FileHandles, BadHandlesAreRefusedWithoutHarm) {
    testsupport::TempFile temp("abc");
    FileHandle open = FileOpen(temp.c_str(), 0, FILE_OPEN_READ);
    FileHandle closed = FileOpen(temp.c_str(), 0, FILE_OPEN_READ);
    ASSERT_GT(open, 0);
    ASSERT_GT(closed, 0);
    ASSERT_EQ(FileClose(closed), RESULT_OK);
    const FileHandle bad[] = {0, -1, closed, open + 1, open ^ 0x40000000, 1, 12345,
                              INT32_MAX, INT32_MIN};
    for (FileHandle h : bad) {
        SCOPED_TRACE(h);
        char byte;
        EXPECT_EQ(FileRead(h, &byte, 1), RESULT_BAD_HANDLE);
        EXPECT_EQ(FileSeek(h, 0, FILE_SEEK_START), RESULT_BAD_HANDLE);
        EXPECT_EQ(FileClose(h), RESULT_BAD_HANDLE);
        EXPECT_EQ(zdFileSize(h), -1);
        EXPECT_EQ(zdFilePosition(h), -1);
    }
    // The open one is unaffected, and refuses a null buffer or a negative count.
    char bytes[3];
    EXPECT_EQ(FileRead(open, nullptr, 1), RESULT_NULL_ARGUMENT);
    EXPECT_EQ(FileRead(open, bytes, -1), RESULT_BAD_ARGUMENT);
    EXPECT_EQ(FileRead(open, bytes, 0), 0);
    EXPECT_EQ(FileRead(open, bytes, 3), 3);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    EXPECT_EQ(zdOpenFiles(), 1);
    EXPECT_EQ(FileClose(open), RESULT_OK);
    EXPECT_EQ(FileClose(open), RESULT_BAD_HANDLE);
    EXPECT_EQ(zdOpenFiles(), 0);
}

TEST(FileHandles, OpenFailuresGiveMinusOne) {
    testsupport::TempFile temp("x");
    std::string dir = temp.path().substr(0, temp.path().find_last_of("/\\"));
    const char* names[] = {nullptr, "", "/nonexistent/dir/file.e00", dir.c_str()};
    for (const char* name : names) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(FileOpen(name, 0, FILE_OPEN_READ), -1);
    }
    EXPECT_EQ(zdOpenFiles(), 0);
}

// A file whose name is written in UTF-8, made by its real (on Windows:
// UTF-16) name, since the test library's narrow paths would go through the
// ANSI code page there.
class Utf8NamedFile {
public:
    Utf8NamedFile(const std::string& directory, const std::string& contents)
        : path_(directory + "/zd_\xC3\xA9t\xC3\xA9_\xE2\x82\xAC.e00") {
        FILE* f = Open(L"wb", "wb");
        if (!f) return;
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::fclose(f);
    }
    ~Utf8NamedFile() {
#if defined(_WIN32)
        _wremove(Wide().c_str());
#else
        std::remove(path_.c_str());
#endif
    }
    const char* c_str() const { return path_.c_str(); }

private:
    FILE* Open(const wchar_t* wideMode, const char* mode) {
#if defined(_WIN32)
        (void)mode;
        return _wfopen(Wide().c_str(), wideMode);
#else
        (void)wideMode;
        return std::fopen(path_.c_str(), mode);
#endif
    }
#if defined(_WIN32)
    std::wstring Wide() const {
        int n = MultiByteToWideChar(CP_UTF8, 0, path_.c_str(), -1, nullptr, 0);
        std::wstring wide(n > 0 ? n : 1, L'\0');
        MultiByteToWideChar(CP_UTF8, 0, path_.c_str(), -1, &wide[0], n);
        return wide.c_str();
    }
#endif
    std::string path_;
};

TEST(FileHandles, NamesAreUtf8) {
    testsupport::TempFile anchor("");
    std::string dir = anchor.path().substr(0, anchor.path().find_last_of("/\\"));
    Utf8NamedFile file(dir, "caf\xC3\xA9");
    FileHandle h = FileOpen(file.c_str(), 0, FILE_OPEN_READ);
    ASSERT_GT(h, 0);
    EXPECT_EQ(zdFileSize(h), 5);
    FileClose(h);
}

TEST(FileHandles, ManyOpenAtOnceStayApart) {
    std::vector<std::unique_ptr<testsupport::TempFile>> temps;
    std::vector<FileHandle> handles;
    for (int i = 0; i < 40; ++i) {
        temps.emplace_back(new testsupport::TempFile(std::string(1, static_cast<char>('A' + i))));
        handles.push_back(FileOpen(temps.back()->c_str(), 0, FILE_OPEN_READ));
        ASSERT_GT(handles.back(), 0);
    }
    for (int i = 39; i >= 0; --i) {
        char c;
        ASSERT_EQ(FileRead(handles[i], &c, 1), 1);
        EXPECT_EQ(c, 'A' + i);
        EXPECT_EQ(FileClose(handles[i]), RESULT_OK);
    }
    // Reopening reuses slots with new handles: the old ones stay dead.
    FileHandle again = FileOpen(temps[0]->c_str(), 0, FILE_OPEN_READ);
    for (FileHandle old : handles) EXPECT_NE(again, old);
    FileClose(again);
}

TEST(MemoryFiles, ServeACopyOfTheBytes) {
    std::string bytes = "EXP  0\nEOS\n";
    FileHandle h = zdOpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_GT(h, 0);
    bytes[0] = 'X';  // the handle holds its own copy
    char out[32];
    EXPECT_EQ(FileRead(h, out, sizeof out), 11);
    EXPECT_EQ(std::string(out, 3), "EXP");
    EXPECT_EQ(FileClose(h), RESULT_OK);

    FileHandle empty = zdOpenMemory(nullptr, 0);
    ASSERT_GT(empty, 0);
    EXPECT_EQ(FileRead(empty, out, 1), 0);
    EXPECT_EQ(zdFileSize(empty), 0);
    FileClose(empty);
    EXPECT_EQ(zdOpenMemory(nullptr, 4), -1);
    EXPECT_EQ(zdOpenMemory(out, -1), -1);
}

}  // namespace
