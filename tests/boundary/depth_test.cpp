// Bits per pixel a bitmap cannot have: fltInfo and fltLoad refuse them
// before they allocate, open or read anything, so that no host sizes rows
// by a depth other than the one delivered.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "harness.h"

namespace boundary {
namespace {

const std::string kDiagonal = ArcStream({{0, 0, 10, 10}}, {{8, 9}});

struct DepthCase {
    const char* name;
    int32_t bitsPerPixel;
    int32_t infoResult;   // fltInfo asking for it (0 asks for the default, 24)
    int32_t loadResult;   // fltLoad of a raster into a target of that depth
};

void PrintTo(const DepthCase& c, std::ostream* out) { *out << c.name; }

class DepthTest : public BoundaryTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(DepthTest, InfoAnswersOrRefusesBeforeAnyWork) {
    const DepthCase& c = GetParam();
    HostFile file(kDiagonal);
    InfoCall earlier(file.handle());
    ASSERT_EQ(RESULT_OK, Info(&earlier.request));

    // The anchor holds the earlier call's slot, which a refusal leaves there.
    InfoCall call(file.handle());
    call.request.anchor = &earlier.anchor;
    call.request.bitsPerPixel = c.bitsPerPixel;
    void* const heldSlot = earlier.anchor.slot;
    const InfoRecord before = call.record;
    const int32_t allocations = zdAllocCalls();
    const int32_t reads = zdReadCalls();

    EXPECT_EQ(c.infoResult, Info(&call.request));
    if (c.infoResult == RESULT_OK) {
        EXPECT_EQ(c.bitsPerPixel == 0 ? 24 : c.bitsPerPixel, call.record.bitsPerPixel);
    } else {
        EXPECT_EQ(0, std::memcmp(&before, &call.record, sizeof before));
        EXPECT_EQ(heldSlot, earlier.anchor.slot);
        EXPECT_EQ(allocations, zdAllocCalls());
        EXPECT_EQ(reads, zdReadCalls());
    }
    FreeData(earlier.anchor.slot, 0);
}

TEST_P(DepthTest, RasterLoadDeliversOrRefusesBeforeAnyWork) {
    const DepthCase& c = GetParam();
    testsupport::TempFile file(kDiagonal);
    HostFile opened(kDiagonal);
    InfoCall slot(opened.handle());
    ASSERT_EQ(RESULT_OK, Info(&slot.request));

    for (FilterDataAnchor* anchor : {static_cast<FilterDataAnchor*>(nullptr), &slot.anchor}) {
        SCOPED_TRACE(anchor ? "from the slot" : "from the file");
        LoadCall call(file.c_str(), 10, 6, 24, anchor);
        // The host's own record, whatever the kernel would make of the depth.
        call.target.bitsPerPixel = c.bitsPerPixel;
        const int32_t allocations = zdAllocCalls();
        const int32_t openFiles = zdOpenFiles();

        EXPECT_EQ(c.loadResult, Load(&call.request));
        if (c.loadResult == RESULT_OK) {
            EXPECT_EQ(6u, call.log.rows.size());
        } else {
            EXPECT_TRUE(call.log.rows.empty());
            EXPECT_EQ(allocations, zdAllocCalls());
            EXPECT_EQ(openFiles, zdOpenFiles());
            EXPECT_EQ(0x5EED, call.target.userWord);
            EXPECT_EQ(0, call.target.pairFirst);
        }
        EXPECT_EQ(slot.anchor.slot, slot.slot());
    }
    FreeData(slot.anchor.slot, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, DepthTest,
    ::testing::Values(DepthCase{"bits1", 1, RESULT_OK, RESULT_OK},
                      DepthCase{"bits4", 4, RESULT_OK, RESULT_OK},
                      DepthCase{"bits8", 8, RESULT_OK, RESULT_OK},
                      DepthCase{"bits16", 16, RESULT_OK, RESULT_OK},
                      DepthCase{"bits24", 24, RESULT_OK, RESULT_OK},
                      DepthCase{"bits32", 32, RESULT_OK, RESULT_OK},
                      // Only fltInfo has a default; a target has its own depth.
                      DepthCase{"zero", 0, RESULT_OK, RESULT_BAD_ARGUMENT},
                      DepthCase{"bits2", 2, RESULT_BAD_ARGUMENT, RESULT_BAD_ARGUMENT},
                      DepthCase{"bits3", 3, RESULT_BAD_ARGUMENT, RESULT_BAD_ARGUMENT},
                      DepthCase{"bits12", 12, RESULT_BAD_ARGUMENT, RESULT_BAD_ARGUMENT},
                      DepthCase{"bits15", 15, RESULT_BAD_ARGUMENT, RESULT_BAD_ARGUMENT},
                      DepthCase{"bits33", 33, RESULT_BAD_ARGUMENT, RESULT_BAD_ARGUMENT},
                      DepthCase{"bits64", 64, RESULT_BAD_ARGUMENT, RESULT_BAD_ARGUMENT},
                      DepthCase{"minus24", -24, RESULT_BAD_ARGUMENT, RESULT_BAD_ARGUMENT},
                      DepthCase{"minus1", -1, RESULT_BAD_ARGUMENT, RESULT_BAD_ARGUMENT},
                      DepthCase{"largest", INT32_MAX, RESULT_BAD_ARGUMENT, RESULT_BAD_ARGUMENT},
                      DepthCase{"smallest", INT32_MIN, RESULT_BAD_ARGUMENT, RESULT_BAD_ARGUMENT}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return info.param.name; });

}  // namespace
}  // namespace boundary
