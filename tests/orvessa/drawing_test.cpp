// Drawing lifetime and layers.
#include <ostream>

#include "orvessa_fixtures.h"

namespace {

using ovtest::Drawing;
using ovtest::LayerNamed;

TEST(DrawingLifetime, InitEmptyAndFreeKeepOneStatePerHandle) {
    DrawingHandle handle;
    std::memset(&handle, 0, sizeof(handle));
    handle.revision = 0x7FFFFFFF;   // never taken for a size or a pointer
    ASSERT_EQ(RESULT_OK, InitDrawing(&handle));
    EXPECT_NE(0u, handle.magic);
    EXPECT_NE(nullptr, handle.state);
    EXPECT_EQ(1, ovLiveDrawings());

    LayerDescriptor layer = LayerNamed(u"A");
    LayerHandle id = 0;
    ASSERT_EQ(RESULT_OK, AddLayer(&handle, &layer, &id, 0));
    ASSERT_EQ(RESULT_OK, ovtest::AddPoint(&handle, 1, 2));

    // A second InitDrawing empties instead of leaking a second state.
    void* state = handle.state;
    ASSERT_EQ(RESULT_OK, InitDrawing(&handle));
    EXPECT_EQ(state, handle.state);
    EXPECT_EQ(1, ovLiveDrawings());
    EXPECT_EQ(0, ovLayerCount(&handle));
    EXPECT_EQ(0, ovShapeCount(&handle));

    ASSERT_EQ(RESULT_OK, AddLayer(&handle, &layer, &id, 0));
    ASSERT_EQ(RESULT_OK, SetActiveLayer(&handle, &id));
    ASSERT_EQ(RESULT_OK, ApplyDrawingOption(&handle, 3));
    ASSERT_EQ(RESULT_OK, EmptyDrawing(&handle));
    EXPECT_EQ(0, ovLayerCount(&handle));
    EXPECT_EQ(0, ovActiveLayer(&handle));
    EXPECT_EQ(0, ovOptions(&handle));
    // Handles count from 1 again in an emptied drawing.
    ASSERT_EQ(RESULT_OK, AddLayer(&handle, &layer, &id, 0));
    EXPECT_EQ(1, id);

    ASSERT_EQ(RESULT_OK, FreeDrawing(&handle));
    EXPECT_EQ(0u, handle.magic);
    EXPECT_EQ(nullptr, handle.state);
    EXPECT_EQ(0, ovLiveDrawings());
    EXPECT_EQ(RESULT_OK, FreeDrawing(&handle));   // already freed: nothing to do
    EXPECT_EQ(0, ovLiveDrawings());
}

TEST(DrawingLifetime, EmptyAndFreeAcceptAZeroFilledHandle) {
    DrawingHandle handle;
    std::memset(&handle, 0, sizeof(handle));
    EXPECT_EQ(RESULT_OK, FreeDrawing(&handle));
    EXPECT_EQ(0, ovLiveDrawings());

    ASSERT_EQ(RESULT_OK, EmptyDrawing(&handle));
    EXPECT_EQ(1, ovLiveDrawings());
    EXPECT_EQ(0, ovShapeCount(&handle));
    ASSERT_EQ(RESULT_OK, ovtest::AddPoint(&handle, 0, 0));
    EXPECT_EQ(1, ovShapeCount(&handle));
    EXPECT_EQ(RESULT_OK, FreeDrawing(&handle));
    EXPECT_EQ(0, ovLiveDrawings());
}

TEST(DrawingLifetime, RefusesNullAndForeignHandles) {
    EXPECT_EQ(RESULT_NULL_ARGUMENT, InitDrawing(nullptr));
    EXPECT_EQ(RESULT_NULL_ARGUMENT, EmptyDrawing(nullptr));
    EXPECT_EQ(RESULT_NULL_ARGUMENT, FreeDrawing(nullptr));

    DrawingHandle zero;
    std::memset(&zero, 0, sizeof(zero));
    LayerDescriptor layer = LayerNamed(u"A");
    LayerHandle id = 0;
    EXPECT_EQ(RESULT_BAD_HANDLE, AddLayer(&zero, &layer, &id, 0));
    EXPECT_EQ(RESULT_BAD_HANDLE, ovtest::AddPoint(&zero, 0, 0));
    EXPECT_EQ(0, ovLayerCount(&zero));
    EXPECT_EQ(0, ovShapeCount(nullptr));
    EXPECT_EQ(0, ovLiveDrawings());
}

TEST(DrawingLifetime, InitDrawingFaultLeavesTheHandleUnset) {
    zdFailOp("InitDrawing", 1, RESULT_NO_MEMORY);
    DrawingHandle handle;
    std::memset(&handle, 0, sizeof(handle));
    EXPECT_EQ(RESULT_NO_MEMORY, InitDrawing(&handle));
    EXPECT_EQ(0u, handle.magic);
    EXPECT_EQ(nullptr, handle.state);
    EXPECT_EQ(0, ovLiveDrawings());
    // The next call goes through.
    ASSERT_EQ(RESULT_OK, InitDrawing(&handle));
    EXPECT_EQ(1, ovLiveDrawings());
    FreeDrawing(&handle);
}

TEST(Layers, HandlesCountUpAndShapesGoToTheActiveLayer) {
    Drawing drawing;
    LayerDescriptor first = LayerNamed(u"Default"), second = LayerNamed(u"Rivers");
    LayerHandle a = 0, b = 0;
    ASSERT_EQ(RESULT_OK, AddLayer(drawing.get(), &first, &a, 0));
    ASSERT_EQ(RESULT_OK, AddLayer(drawing.get(), &second, &b, 0));
    EXPECT_EQ(1, a);
    EXPECT_EQ(2, b);
    EXPECT_EQ(2, ovLayerCount(drawing.get()));
    EXPECT_EQ(0, ovActiveLayer(drawing.get()));

    ASSERT_EQ(RESULT_OK, SetActiveLayer(drawing.get(), &b));
    EXPECT_EQ(2, ovActiveLayer(drawing.get()));
    ASSERT_EQ(RESULT_OK, ovtest::AddPoint(drawing.get(), 0, 0));
    ASSERT_EQ(RESULT_OK, SetActiveLayer(drawing.get(), &a));
    ASSERT_EQ(RESULT_OK, ovtest::AddPoint(drawing.get(), 0, 0));
    // An explicit layer wins over the active one.
    PointDescriptor point = ovtest::PointAt(0, 0);
    ASSERT_EQ(RESULT_OK, AddShape(drawing.get(), 2, SHAPE_POINT, &point.header, 0));

    const int32_t expected[] = {2, 1, 2};
    for (int32_t i = 0; i < 3; ++i) {
        OvShapeInfo info;
        ASSERT_EQ(RESULT_OK, ovShapeAt(drawing.get(), i, &info));
        EXPECT_EQ(expected[i], info.layer) << "shape " << i;
    }

    for (LayerHandle handle : {0, 3, -1})
        EXPECT_EQ(RESULT_BAD_ARGUMENT, SetActiveLayer(drawing.get(), &handle)) << handle;
    for (int32_t layer : {3, -1})
        EXPECT_EQ(RESULT_BAD_ARGUMENT,
                  AddShape(drawing.get(), layer, SHAPE_POINT, &point.header, 0))
            << layer;
    EXPECT_EQ(1, ovActiveLayer(drawing.get()));
    EXPECT_EQ(RESULT_NULL_ARGUMENT, SetActiveLayer(drawing.get(), nullptr));
    EXPECT_EQ(3, ovShapeCount(drawing.get()));
}

TEST(Layers, RefusesAWrongDescriptorSizeAndInjectedFaults) {
    Drawing drawing;
    LayerDescriptor layer = LayerNamed(u"Default");
    LayerHandle id = 0;
    layer.size = 143;
    EXPECT_EQ(RESULT_BAD_FORMAT, AddLayer(drawing.get(), &layer, &id, 0));
    layer.size = 144;
    EXPECT_EQ(RESULT_NULL_ARGUMENT, AddLayer(drawing.get(), &layer, nullptr, 0));
    zdFailOp("AddLayer", 1, RESULT_NO_MEMORY);
    EXPECT_EQ(RESULT_NO_MEMORY, AddLayer(drawing.get(), &layer, &id, 0));
    EXPECT_EQ(0, ovLayerCount(drawing.get()));
    ASSERT_EQ(RESULT_OK, AddLayer(drawing.get(), &layer, &id, 0));
    EXPECT_EQ(1, id);
}

struct NameCase {
    const char* label;
    std::u16string name;
    int32_t capacity;
    std::string expected;
};
// Named by its label in test output, not dumped byte by byte.
std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.label; }

class LayerNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(LayerNames, ComeBackAsUtf8) {
    const NameCase& c = GetParam();
    Drawing drawing;
    LayerDescriptor layer = LayerNamed(c.name);
    LayerHandle id = 0;
    ASSERT_EQ(RESULT_OK, AddLayer(drawing.get(), &layer, &id, 0));
    std::vector<char> name(size_t(c.capacity) + 1, 'x');
    ASSERT_EQ(RESULT_OK, ovLayerName(drawing.get(), 0, name.data(), c.capacity));
    EXPECT_EQ(c.expected, std::string(name.data()));
    EXPECT_EQ('x', name[size_t(c.capacity)]) << "wrote past the capacity";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayerNames,
    ::testing::Values(
        NameCase{"ascii", u"Default", 64, "Default"},
        NameCase{"accents", u"R\u00e9seau", 64, "R\xc3\xa9seau"},
        NameCase{"surrogatePair", u"a\U0001F30Db", 64, "a\xf0\x9f\x8c\x8d" "b"},
        NameCase{"loneSurrogate", std::u16string(1, char16_t(0xD800)), 64, "\xef\xbf\xbd"},
        // All 64 units used, no terminator: the copy stops at the field's end.
        NameCase{"fullField", std::u16string(70, u'n'), 100, std::string(64, 'n')},
        NameCase{"truncated", u"Default", 4, "Def"},
        // A character that does not fit whole is left out, not cut.
        NameCase{"truncatedMultibyte", u"ab\u00e9", 4, "ab"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST(Layers, NameQueryRefusesBadIndexAndBuffer) {
    Drawing drawing;
    LayerDescriptor layer = LayerNamed(u"Default");
    LayerHandle id = 0;
    ASSERT_EQ(RESULT_OK, AddLayer(drawing.get(), &layer, &id, 0));
    char name[8] = "x";
    EXPECT_EQ(RESULT_BAD_ARGUMENT, ovLayerName(drawing.get(), 1, name, sizeof(name)));
    EXPECT_EQ(RESULT_BAD_ARGUMENT, ovLayerName(drawing.get(), -1, name, sizeof(name)));
    EXPECT_EQ('\0', name[0]);
    EXPECT_EQ(RESULT_NULL_ARGUMENT, ovLayerName(drawing.get(), 0, nullptr, 8));
    EXPECT_EQ(RESULT_NULL_ARGUMENT, ovLayerName(drawing.get(), 0, name, 0));
}

}  // namespace
