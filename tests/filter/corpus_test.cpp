// Real exports from the shared corpus: the shapes and extent each one must
// give, and single against double precision of the same coverage.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>

#include "filter_support.h"
#include "support/test_support.h"

using namespace E00;

namespace {

struct CorpusCase {
    const char* file;
    int polylines;
    int paths;
    int points;
    // The extent as the corpus lists it, to its printed precision.
    const char* extent[4];   // minimum x, minimum y, maximum x, maximum y
};

const CorpusCase kCorpus[] = {
    {"test.e00", 7, 0, 2, {"340099.88", "4100000.0", "340900.12", "4100399.5"}},
    {"states.e00", 0, 56, 56, {"-179.13657", "-14.373865", "179.77488", "71.352561"}},
    {"states-dp.e00", 0, 56, 56, {"-179.136572", "-14.373865", "179.774881", "71.352561"}},
    {"counties.e00", 0, 3231, 3231, {"-179.13657", "-14.373865", "179.77488", "71.352561"}},
};

// Half a unit of the last printed digit.
double PrintedTolerance(const std::string& printed) {
    const size_t point = printed.find('.');
    const int decimals = point == std::string::npos ? 0 : int(printed.size() - point - 1);
    return 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9);
}

int32_t ParseFile(const std::string& path, filtertest::TestDrawing& drawing) {
    const FileHandle file = FileOpen(path.c_str(), 0, FILE_OPEN_READ);
    CE00Reader reader;
    const int32_t attached = AttachFile(reader, file, true);
    if (attached != RESULT_OK) return attached;
    return ParseStream(drawing.get(), reader);
}

class Corpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(Corpus, GivesItsShapesAndExtent) {
    const CorpusCase& c = GetParam();
    REQUIRE_CORPUS(path, c.file);
    filtertest::TestDrawing drawing;
    ASSERT_EQ(ParseFile(path, drawing), RESULT_OK);
    EXPECT_EQ(ovShapeCountOfKind(drawing.get(), SHAPE_POLYLINE), c.polylines);
    EXPECT_EQ(ovShapeCountOfKind(drawing.get(), SHAPE_PATH), c.paths);
    EXPECT_EQ(ovShapeCountOfKind(drawing.get(), SHAPE_POINT), c.points);

    const DrawingHandle& d = drawing.drawing;
    const double stored[4] = {d.minimum.x, d.minimum.y, d.maximum.x, d.maximum.y};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(c.extent[i]);
        EXPECT_NEAR(stored[i], std::stod(c.extent[i]), PrintedTolerance(c.extent[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(CorpusPrecision, SingleAndDoublePrecisionGiveTheSameShapes) {
    REQUIRE_CORPUS(singlePath, "states.e00");
    REQUIRE_CORPUS(doublePath, "states-dp.e00");
    filtertest::TestDrawing single;
    filtertest::TestDrawing precise;
    ASSERT_EQ(ParseFile(singlePath, single), RESULT_OK);
    ASSERT_EQ(ParseFile(doublePath, precise), RESULT_OK);

    const auto a = filtertest::Shapes(single.get());
    const auto b = filtertest::Shapes(precise.get());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("shape " + std::to_string(i));
        ASSERT_EQ(a[i].kind, b[i].kind);
        ASSERT_EQ(a[i].pointCount, b[i].pointCount);
        EXPECT_EQ(filtertest::TypesOf(a[i]), filtertest::TypesOf(b[i]));
        for (int32_t p = 0; p < a[i].pointCount; ++p) {
            // Eight significant digits: within half a unit of the eighth.
            const OvPointXY& s = a[i].xy[p];
            const OvPointXY& t = b[i].xy[p];
            ASSERT_NEAR(s.x, t.x, 5e-8 * std::fabs(t.x) + 1e-12) << "point " << p;
            ASSERT_NEAR(s.y, t.y, 5e-8 * std::fabs(t.y) + 1e-12) << "point " << p;
        }
    }
}

}  // namespace
