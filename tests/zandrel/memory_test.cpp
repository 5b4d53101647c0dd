// Memory blocks, object tracking and the fault injection that drives them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/zandrel/zandrel_ext.h"

#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_TEST_ASAN 1
#endif
#endif
#if defined(MEMORY_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

struct BlockSeen {
    const void* block;
    int32_t size;
    int32_t line;
    std::string file;
};

std::vector<BlockSeen> LiveBlocks() {
    std::vector<BlockSeen> seen;
    zdForEachLiveBlock(
        [](void* context, const void* block, int32_t size, int32_t line, const char* file) {
            static_cast<std::vector<BlockSeen>*>(context)->push_back(
                {block, size, line, file ? file : ""});
        },
        &seen);
    return seen;
}

bool AllZero(const void* p, size_t n) {
    const unsigned char* bytes = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i]) return false;
    return true;
}

// The error counters are what these tests provoke; they are cleared so the
// shared accounting check sees only what was not meant.
class ProvokedErrors : public ::testing::Test {
protected:
    void TearDown() override { zdClearErrors(); }
};

struct AllocCase {
    int32_t count;
    int32_t size;
    bool valid;
};

TEST(MemAlloc, SizesThatFitGiveZeroedBlocksOthersNull) {
    const AllocCase cases[] = {
        {3, 5, true},           {0, 8, true},          {8, 0, true},
        {-1, 4, false},         {4, -1, false},        {INT32_MIN, 1, false},
        {65536, 65536, false},  // 2^32 wraps to 0 in 32 bits
        {65536, 32768, false},  // 2^31
        {INT32_MAX, 1, false},  // fits alone, not with the block's header
        {3, 0x55555556, false}, // wraps to a small number
    };
    for (const AllocCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " x " << c.size);
        void* block = MemAlloc(c.count, c.size, __LINE__, __FILE__);
        EXPECT_EQ(block != nullptr, c.valid);
        if (!block) continue;
        size_t bytes = static_cast<size_t>(c.count) * c.size;
        EXPECT_TRUE(AllZero(block, bytes));
        EXPECT_EQ(zdLiveBytes(), static_cast<int64_t>(bytes));
        EXPECT_EQ(MemFree(block, __LINE__, __FILE__), RESULT_OK);
    }
    EXPECT_EQ(zdLiveBlocks(), 0);
    EXPECT_EQ(zdMemErrors(), 0);
}

TEST(MemAlloc, EmptyBlocksAreDistinctAndCarryTheirTag) {
    static const char kFile[] = "caller.cpp";
    void* a = MemAlloc(0, 1, 11, kFile);
    void* b = MemAlloc(0, 1, 22, kFile);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    std::vector<BlockSeen> seen = LiveBlocks();
    ASSERT_EQ(seen.size(), 2u);
    for (const BlockSeen& s : seen) {
        EXPECT_EQ(s.size, 0);
        EXPECT_EQ(s.file, kFile);
        EXPECT_EQ(s.line, s.block == a ? 11 : 22);
    }
    MemFree(a, 0, nullptr);
    MemFree(b, 0, nullptr);
}

TEST(MemRealloc, KeepsContentsZeroFillsGrowthAndRetags) {
    char* p = static_cast<char*>(MemAlloc(1, 16, 1, "a.cpp"));
    ASSERT_TRUE(p);
    std::memcpy(p, "0123456789abcdef", 16);
    // Large enough that the block has to move.
    char* q = static_cast<char*>(MemRealloc(p, 1 << 20, 2, "b.cpp"));
    ASSERT_TRUE(q);
    EXPECT_EQ(std::memcmp(q, "0123456789abcdef", 16), 0);
    EXPECT_TRUE(AllZero(q + 16, (1 << 20) - 16));
    EXPECT_EQ(zdLiveBlocks(), 1);
    EXPECT_EQ(zdLiveBytes(), 1 << 20);
    std::vector<BlockSeen> seen = LiveBlocks();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].line, 2);
    EXPECT_EQ(seen[0].file, "b.cpp");

    char* r = static_cast<char*>(MemRealloc(q, 4, 3, "c.cpp"));
    ASSERT_TRUE(r);
    EXPECT_EQ(std::memcmp(r, "0123", 4), 0);
    EXPECT_EQ(zdLiveBytes(), 4);
    // Shrunk and grown again: the bytes beyond the shrink come back as zero.
    r = static_cast<char*>(MemRealloc(r, 16, 4, "d.cpp"));
    ASSERT_TRUE(r);
    EXPECT_TRUE(AllZero(r + 4, 12));
    MemFree(r, 0, nullptr);
    EXPECT_EQ(zdMemErrors(), 0);
}

// A polygon's path grows by one arc's points per call. Moving the block at
// every call made that quadratic wherever realloc copies (AddressSanitizer,
// valgrind, Windows); the storage grows ahead of the size instead, and what
// lies behind the size still counts as outside the block.
TEST(MemRealloc, GrowingALittleAtATimeRarelyMoves) {
    char* block = static_cast<char*>(MemAlloc(1, 28, 1, "a.cpp"));
    ASSERT_TRUE(block);
    int moves = 0;
    for (int32_t size = 56; size <= 28 * 100000; size += 28) {
        char* grown = static_cast<char*>(MemRealloc(block, size, 1, "a.cpp"));
        ASSERT_TRUE(grown);
        if (grown != block) ++moves;
        block = grown;
        ASSERT_EQ(block[size - 28], 0);
        block[size - 1] = 1;
#if defined(MEMORY_TEST_ASAN)
        ASSERT_TRUE(__asan_address_is_poisoned(block + size)) << size;
#endif
    }
    EXPECT_LT(moves, 40);
    EXPECT_EQ(zdLiveBytes(), 28 * 100000);
    MemFree(block, 0, nullptr);
    EXPECT_EQ(zdMemErrors(), 0);
}

TEST(MemRealloc, NullBlockAllocatesAndRefusalsKeepTheOldBlock) {
    char* p = static_cast<char*>(MemRealloc(nullptr, 8, 1, "a.cpp"));
    ASSERT_TRUE(p);
    EXPECT_TRUE(AllZero(p, 8));
    std::memcpy(p, "abcdefgh", 8);
    EXPECT_EQ(MemRealloc(p, -1, 2, "b.cpp"), nullptr);
    zdFailAlloc(1);
    EXPECT_EQ(MemRealloc(p, 64, 3, "c.cpp"), nullptr);
    // Still live, still whole, still freeable.
    EXPECT_EQ(zdLiveBlocks(), 1);
    EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
    EXPECT_EQ(LiveBlocks()[0].line, 1);
    EXPECT_EQ(MemFree(p, 0, nullptr), RESULT_OK);
    EXPECT_EQ(zdMemErrors(), 0);
}

TEST_F(ProvokedErrors, UnknownAndTwiceFreedBlocksAreCountedNotTouched) {
    EXPECT_EQ(MemFree(nullptr, 0, nullptr), RESULT_OK);
    EXPECT_EQ(zdMemErrors(), 0);

    char* p = static_cast<char*>(MemAlloc(4, 4, 0, nullptr));
    ASSERT_TRUE(p);
    int onStack = 0;
    // None of these points at a live block's start; reading in front of
    // them would crash or find garbage.
    void* strays[] = {&onStack, p + 1, reinterpret_cast<void*>(0x10),
                      reinterpret_cast<void*>(static_cast<uintptr_t>(0xFFFFFFF0u))};
    int32_t errors = 0;
    for (void* stray : strays) {
        EXPECT_EQ(MemFree(stray, 0, nullptr), RESULT_BAD_ARGUMENT);
        EXPECT_EQ(MemRealloc(stray, 32, 0, nullptr), nullptr);
        errors += 2;
    }
    EXPECT_EQ(MemFree(p, 0, nullptr), RESULT_OK);
    EXPECT_EQ(MemFree(p, 0, nullptr), RESULT_BAD_ARGUMENT);
    EXPECT_EQ(MemRealloc(p, 8, 0, nullptr), nullptr);
    errors += 2;
    EXPECT_EQ(zdMemErrors(), errors);
    EXPECT_EQ(zdLiveBlocks(), 0);
}

// Storage comes back from a freed block and goes out again: whatever the
// last block wrote there, the next one starts zeroed, small or large.
TEST(MemAlloc, ReusedStorageIsZeroedAgain) {
    for (int32_t size : {1, 40, 8000, 100000, 3 << 20}) {
        SCOPED_TRACE(size);
        for (int round = 0; round < 3; ++round) {
            char* block = static_cast<char*>(MemAlloc(1, size, __LINE__, __FILE__));
            ASSERT_TRUE(block);
            ASSERT_TRUE(AllZero(block, size_t(size)));
            std::memset(block, 0xA5, size_t(size));
            MemFree(block, __LINE__, __FILE__);
        }
    }
    EXPECT_EQ(zdMemErrors(), 0);
}

// What the blocks held goes back to the system once they are freed, but for
// what is kept for reuse: 4 MiB of empty slabs, the last slab of each size
// used, 2 MiB of large blocks.
TEST(MemAlloc, FreedStorageGoesBackToTheSystem) {
    const int64_t before = zdHeldBytes();
    if (before < 0) GTEST_SKIP() << "blocks come from malloc in this process";
    std::vector<void*> blocks;
    for (int32_t i = 0; i < 200000; ++i)
        blocks.push_back(MemAlloc(1, 8 + (i * 37) % 600, __LINE__, __FILE__));
    for (int32_t i = 0; i < 40; ++i) blocks.push_back(MemAlloc(1, 300000 + i * 4096, __LINE__, __FILE__));
    for (void* block : blocks) ASSERT_TRUE(block);
    EXPECT_GT(zdHeldBytes() - before, 60 << 20);
    for (void* block : blocks) MemFree(block, __LINE__, __FILE__);
    EXPECT_LT(zdHeldBytes() - before, 10 << 20);
    EXPECT_EQ(zdLiveBlocks(), 0);
}

TEST(MemAccounting, PeakFollowsTheHighestLiveTotalUntilReset) {
    void* a = MemAlloc(1000, 1, 0, nullptr);
    void* b = MemAlloc(500, 1, 0, nullptr);
    EXPECT_EQ(zdLiveBytes(), 1500);
    MemFree(a, 0, nullptr);
    EXPECT_EQ(zdLiveBytes(), 500);
    EXPECT_GE(zdPeakBytes(), 1500);
    zdResetPeak();
    EXPECT_EQ(zdPeakBytes(), 500);
    b = MemRealloc(b, 700, 0, nullptr);
    EXPECT_EQ(zdPeakBytes(), 700);
    MemFree(b, 0, nullptr);
    EXPECT_EQ(zdPeakBytes(), 700);
    EXPECT_EQ(zdLiveBytes(), 0);
}

TEST(MemFill, FillsAndRefusesToRunPastAKnownBlock) {
    unsigned char* p = static_cast<unsigned char*>(MemAlloc(1, 8, 0, nullptr));
    ASSERT_TRUE(p);
    EXPECT_EQ(MemFill(p, 0xAB, 8), RESULT_OK);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0xAB);
    EXPECT_EQ(MemFill(p, 0, 9), RESULT_BAD_ARGUMENT);
    EXPECT_EQ(p[0], 0xAB);
    EXPECT_EQ(MemFill(p, 0, -1), RESULT_BAD_ARGUMENT);
    EXPECT_EQ(MemFill(nullptr, 0, 4), RESULT_NULL_ARGUMENT);
    MemFree(p, 0, nullptr);

    // Records on the caller's stack are filled too.
    int32_t record[4] = {1, 2, 3, 4};
    EXPECT_EQ(MemFill(record, 0, sizeof record), RESULT_OK);
    EXPECT_TRUE(AllZero(record, sizeof record));
}

// Objects on the stack and objects in kernel blocks (as the filter's are)
// are registered in different places; both answer alike.
enum class Home { Stack, Block };

class Tracking : public ProvokedErrors, public ::testing::WithParamInterface<Home> {};

TEST_P(Tracking, CountsDoubleRegistrationsAndStrangers) {
    int onStack[2] = {0, 0};
    void* blocks[2] = {MemAlloc(1, 48, 0, nullptr), MemAlloc(1, 48, 0, nullptr)};
    void* a = GetParam() == Home::Stack ? static_cast<void*>(&onStack[0]) : blocks[0];
    void* b = GetParam() == Home::Stack ? static_cast<void*>(&onStack[1]) : blocks[1];
    EXPECT_EQ(TrackNew(TRACK_OBJECT, a, 10, "x.cpp"), RESULT_OK);
    EXPECT_EQ(TrackNew(TRACK_OBJECT, b, 20, "y.cpp"), RESULT_OK);
    EXPECT_EQ(zdLiveObjects(), 2);

    struct Seen {
        const void* object;
        int32_t kind, line;
    };
    std::vector<Seen> seen;
    zdForEachLiveObject(
        [](void* c, const void* o, int32_t kind, int32_t line, const char*) {
            static_cast<std::vector<Seen>*>(c)->push_back({o, kind, line});
        },
        &seen);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.kind, TRACK_OBJECT);
        EXPECT_EQ(s.line, s.object == a ? 10 : 20);
    }

    EXPECT_EQ(TrackNew(TRACK_OBJECT, a, 11, "x.cpp"), RESULT_BAD_ARGUMENT);
    EXPECT_EQ(zdTrackErrors(), 1);
    EXPECT_EQ(TrackDelete(TRACK_OBJECT, a, 12, "x.cpp"), RESULT_OK);
    EXPECT_EQ(TrackDelete(TRACK_OBJECT, a, 13, "x.cpp"), RESULT_BAD_ARGUMENT);
    EXPECT_EQ(zdTrackErrors(), 2);
    // Wrong kind: an error, and the object is gone all the same.
    EXPECT_EQ(TrackDelete(TRACK_OBJECT + 1, b, 21, "y.cpp"), RESULT_BAD_ARGUMENT);
    EXPECT_EQ(zdTrackErrors(), 3);
    EXPECT_EQ(zdLiveObjects(), 0);
    EXPECT_EQ(TrackNew(TRACK_OBJECT, nullptr, 0, nullptr), RESULT_NULL_ARGUMENT);
    EXPECT_EQ(TrackDelete(TRACK_OBJECT, nullptr, 0, nullptr), RESULT_NULL_ARGUMENT);

    // An object still registered when its block is freed stays registered.
    EXPECT_EQ(TrackNew(TRACK_OBJECT, b, 30, "y.cpp"), RESULT_OK);
    for (void* block : blocks) MemFree(block, 0, nullptr);
    EXPECT_EQ(zdLiveObjects(), 1);
    EXPECT_EQ(TrackDelete(TRACK_OBJECT, b, 31, "y.cpp"), RESULT_OK);
    EXPECT_EQ(zdLiveObjects(), 0);
    EXPECT_EQ(zdMemErrors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Homes, Tracking, ::testing::Values(Home::Stack, Home::Block),
                         [](const ::testing::TestParamInfo<Home>& info) {
                             return std::string(info.param == Home::Stack ? "stack" : "block");
                         });

TEST(FailAlloc, OnlyTheNthCallFromNowFails) {
    void* before = MemAlloc(1, 1, 0, nullptr);  // counted before the fault is set
    zdFailAlloc(3);
    void* blocks[5];
    for (int i = 0; i < 5; ++i) blocks[i] = i % 2 ? MemRealloc(nullptr, 4, 0, nullptr)
                                                  : MemAlloc(1, 4, 0, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(blocks[i] == nullptr, i == 2) << "call " << i + 1;
    EXPECT_EQ(zdAllocCalls(), 6);
    zdFaultReset();
    EXPECT_EQ(zdAllocCalls(), 0);
    for (void* b : blocks) MemFree(b, 0, nullptr);
    MemFree(before, 0, nullptr);

    zdFailAlloc(1);
    zdFailAlloc(0);  // switched off again
    void* p = MemAlloc(1, 1, 0, nullptr);
    EXPECT_TRUE(p);
    MemFree(p, 0, nullptr);
}

TEST(FailOp, NamedOperationsFailOnTheirNthCheck) {
    EXPECT_EQ(zdOpCalls("AddShape"), 0);
    zdFailOp("AddShape", 2, RESULT_NO_MEMORY);
    int32_t results[4];
    int32_t fails[4];
    for (int i = 0; i < 4; ++i) {
        results[i] = 12345;
        fails[i] = zdFaultCheck("AddShape", &results[i]);
    }
    EXPECT_EQ(fails[0], 0);
    EXPECT_NE(fails[1], 0);
    EXPECT_EQ(results[1], RESULT_NO_MEMORY);
    EXPECT_EQ(fails[2], 0);
    EXPECT_EQ(results[2], 12345);  // untouched when not failing
    EXPECT_EQ(zdOpCalls("AddShape"), 4);
    // Operations count apart from each other.
    EXPECT_EQ(zdOpCalls("AddLayer"), 0);
    EXPECT_EQ(zdFaultCheck("AddLayer", nullptr), 0);
    EXPECT_EQ(zdOpCalls("AddLayer"), 1);

    zdFailOp("AddLayer", 1, RESULT_BAD_FORMAT);
    zdFaultReset();
    EXPECT_EQ(zdFaultCheck("AddLayer", nullptr), 0);
    EXPECT_EQ(zdOpCalls("AddShape"), 0);
    EXPECT_EQ(zdFaultCheck(nullptr, nullptr), 0);
}

}  // namespace
