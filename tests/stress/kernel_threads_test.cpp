// The imaging kernel's process-wide figures with several threads at work:
// counts kept per thread must add up, an armed fault must fire exactly once
// whichever thread makes the call, and blocks freed by another thread than
// the one that allocated them must not skew the byte counts.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/zandrel/zandrel_ext.h"

namespace {

constexpr int32_t kThreads = 4;

template <typename F>
void OnThreads(F f) {
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) threads.emplace_back(f, t);
    for (std::thread& thread : threads) thread.join();
}

TEST(KernelThreads, CountsAddUpAndBlocksFreedElsewhereLeaveNothing) {
    constexpr int32_t kBlocks = 500;
    // Small blocks and, now and then, one large enough to be mapped on its own.
    auto size = [](int32_t i) { return i % 50 == 0 ? 20000 + i : i % 97 + 1; };
    // Odd blocks are themselves the tracked object, even ones track one beside.
    auto object = [](std::vector<void*>& blocks, std::vector<int>& objects, int32_t i) -> void* {
        return i % 2 ? blocks[size_t(i)] : &objects[size_t(i)];
    };
    std::vector<std::vector<void*>> blocks(kThreads);
    std::vector<std::vector<int>> objects(kThreads, std::vector<int>(kBlocks));
    int64_t bytes = 0;
    for (int32_t i = 0; i < kBlocks; ++i) bytes += 2 * size(i);
    const int32_t callsBefore = zdAllocCalls();

    OnThreads([&](int32_t t) {
        for (int32_t i = 0; i < kBlocks; ++i) {
            void* block = MemAlloc(size(i), 1, __LINE__, __FILE__);
            blocks[t].push_back(MemRealloc(block, 2 * size(i), __LINE__, __FILE__));
            TrackNew(TRACK_OBJECT, object(blocks[t], objects[t], i), __LINE__, __FILE__);
        }
    });
    EXPECT_EQ(zdAllocCalls() - callsBefore, 2 * kThreads * kBlocks);
    EXPECT_EQ(zdLiveBlocks(), kThreads * kBlocks);
    EXPECT_EQ(zdLiveBytes(), kThreads * bytes);
    EXPECT_GE(zdPeakBytes(), kThreads * bytes);
    EXPECT_EQ(zdLiveObjects(), kThreads * kBlocks);

    // Each thread releases its neighbour's blocks and objects.
    OnThreads([&](int32_t t) {
        int32_t other = (t + 1) % kThreads;
        for (int32_t i = 0; i < kBlocks; ++i) {
            EXPECT_EQ(TrackDelete(TRACK_OBJECT, object(blocks[other], objects[other], i), __LINE__,
                                  __FILE__),
                      RESULT_OK);
            EXPECT_EQ(MemFree(blocks[other][i], __LINE__, __FILE__), RESULT_OK);
        }
    });
    EXPECT_EQ(zdLiveBlocks(), 0);
    EXPECT_EQ(zdLiveBytes(), 0);
    EXPECT_EQ(zdLiveObjects(), 0);
    EXPECT_EQ(zdMemErrors(), 0);
    EXPECT_EQ(zdTrackErrors(), 0);
}

// A peak measured after other threads' work starts from what is live, not
// from what those threads left uncounted in their own tallies.
TEST(KernelThreads, PeakAfterResetIsExactWhateverOtherThreadsLeft) {
    std::vector<void*> blocks;
    std::thread allocator([&] {
        for (int32_t i = 0; i < 100; ++i) blocks.push_back(MemAlloc(1024, 1, __LINE__, __FILE__));
    });
    allocator.join();
    for (void* block : blocks) MemFree(block, __LINE__, __FILE__);
    EXPECT_EQ(zdLiveBytes(), 0);

    zdResetPeak();
    EXPECT_EQ(zdPeakBytes(), 0);
    void* a = MemAlloc(1000, 1, __LINE__, __FILE__);
    void* b = MemAlloc(500, 1, __LINE__, __FILE__);
    MemFree(a, __LINE__, __FILE__);
    EXPECT_EQ(zdPeakBytes(), 1500);
    MemFree(b, __LINE__, __FILE__);
    EXPECT_EQ(zdPeakBytes(), 1500);
}

// Calls counted on every thread; the fault armed for the middle one of them.
struct FaultCase {
    const char* name;
    void (*arm)(int32_t n);
    bool (*call)(FileHandle file);  // true when the call failed
    int32_t (*calls)();             // the kernel's count of the calls
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaultCases[] = {
    {"Alloc", [](int32_t n) { zdFailAlloc(n); },
     [](FileHandle) {
         void* block = MemAlloc(1, 8, __LINE__, __FILE__);
         MemFree(block, __LINE__, __FILE__);
         return block == nullptr;
     },
     [] { return zdAllocCalls(); }},
    {"Read", [](int32_t n) { zdFailRead(n, RESULT_IO_ERROR, 0); },
     [](FileHandle file) {
         char byte;
         FileSeek(file, 0, FILE_SEEK_START);
         return FileRead(file, &byte, 1) != 1;
     },
     [] { return zdReadCalls(); }},
    {"Operation", [](int32_t n) { zdFailOp("StressOperation", n, RESULT_NO_MEMORY); },
     [](FileHandle) {
         int32_t result = 0;
         return zdFaultCheck("StressOperation", &result) != 0 && result == RESULT_NO_MEMORY;
     },
     [] { return zdOpCalls("StressOperation"); }},
};

class KernelFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(KernelFaults, FireOnceWhicheverThreadMakesTheCall) {
    constexpr int32_t kCalls = 2000;
    const FaultCase& c = GetParam();
    std::vector<FileHandle> files;
    for (int32_t t = 0; t < kThreads; ++t) files.push_back(zdOpenMemory("x", 1));
    zdFaultReset();
    c.arm(kThreads * kCalls / 2);
    std::atomic<int32_t> failures{0};
    OnThreads([&](int32_t t) {
        for (int32_t i = 0; i < kCalls; ++i)
            if (c.call(files[t])) failures.fetch_add(1);
    });
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(c.calls(), kThreads * kCalls);
    for (FileHandle file : files) FileClose(file);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KernelFaults, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
