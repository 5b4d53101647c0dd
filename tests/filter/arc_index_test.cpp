// The arc index behind polygon assembly: the arcs it finds, the walk it falls
// back to without memory, and paths identical to the walk's on real files.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "filter_support.h"
#include "support/test_support.h"

using namespace E00;

namespace {

// Lookups answered by the index itself, by the index after its allocation
// failed, and by the list walk, which defines the answer.
enum class Lookup { Indexed, Fallback };

struct BuiltIndex {
    BuiltIndex(const CArcSection* arcs, Lookup lookup) {
        if (lookup == Lookup::Fallback) zdFailAlloc(1);
        result = BuildArcIndex(index, arcs);
        zdFaultReset();
    }
    ~BuiltIndex() { ReleaseArcIndex(index); }
    BuiltIndex(const BuiltIndex&) = delete;
    BuiltIndex& operator=(const BuiltIndex&) = delete;

    ArcIndex index;
    int32_t result;
};

const Lookup kLookups[] = {Lookup::Indexed, Lookup::Fallback};

const char* NameOf(Lookup lookup) { return lookup == Lookup::Indexed ? "indexed" : "fallback"; }

struct LookupCase {
    int32_t number;
    int expected;   // index of the arc added, -1 for none
};

struct SectionCase {
    const char* name;
    std::vector<int32_t> numbers;   // of the arcs, in file order
    std::vector<LookupCase> lookups;
};

TEST(ArcIndex, FindsTheFirstArcInFileOrder) {
    const SectionCase sections[] = {
        {"numbers far apart",
         {7, 2, 2, 0, -5, 5, INT32_MAX, INT32_MIN, 7, -5},
         {{7, 0}, {2, 1}, {0, 3}, {-5, 4}, {5, 5}, {INT32_MAX, 6}, {INT32_MIN, 7}, {3, -1},
          {-2, -1}, {-7, -1}, {1, -1}, {INT32_MAX - 1, -1}, {INT32_MIN + 1, -1}}},
        {"numbers close together",
         {7, 2, 2, 0, -5, 5, 7, -5},
         {{7, 0}, {2, 1}, {0, 3}, {-5, 4}, {5, 5}, {3, -1}, {-6, -1}, {8, -1}, {INT32_MIN, -1},
          {INT32_MAX, -1}, {INT32_MIN + 2, -1}}},
    };
    for (const SectionCase& section : sections) {
        SCOPED_TRACE(section.name);
        CArcSection arcs;
        std::vector<const CArcEntity*> added;
        for (int32_t number : section.numbers)
            added.push_back(&filtertest::AddArc(arcs, number, {{0, 0}}));
        for (Lookup lookup : kLookups) {
            SCOPED_TRACE(NameOf(lookup));
            BuiltIndex built(&arcs, lookup);
            EXPECT_EQ(built.result, lookup == Lookup::Indexed ? RESULT_OK : RESULT_NO_MEMORY);
            EXPECT_EQ(built.index.slots == nullptr, lookup == Lookup::Fallback);
            for (const LookupCase& c : section.lookups) {
                SCOPED_TRACE("coverage number " + std::to_string(c.number));
                const CArcEntity* expected = c.expected < 0 ? nullptr : added[size_t(c.expected)];
                EXPECT_EQ(FindArc(&arcs, c.number), expected);
                EXPECT_EQ(FindArc(built.index, c.number), expected);
            }
        }
    }
}

TEST(ArcIndex, AgreesWithTheWalkOnCrowdedNumbers) {
    // Runs, numbers that differ only in their high bits, negatives and
    // repeats: whatever crowds the table's slots must not change an answer.
    struct Pattern {
        const char* name;
        int32_t count;
        int32_t (*number)(int32_t i);
    };
    const Pattern patterns[] = {
        {"a run from 1", 5000, [](int32_t i) { return i + 1; }},
        {"multiples of 65536", 4096, [](int32_t i) { return int32_t(uint32_t(i) << 16); }},
        {"multiples of 2^24, with the sign bit", 256, [](int32_t i) { return int32_t(uint32_t(i) << 24); }},
        {"negative, descending", 3000, [](int32_t i) { return -i; }},
        {"every number twice", 4000, [](int32_t i) { return i / 2; }},
        {"near the extremes", 64, [](int32_t i) { return i % 2 ? INT32_MAX - i : INT32_MIN + i; }},
    };
    for (const Pattern& p : patterns) {
        SCOPED_TRACE(p.name);
        CArcSection arcs;
        for (int32_t i = 0; i < p.count; ++i) filtertest::AddArc(arcs, p.number(i), {{double(i), 0}});
        BuiltIndex built(&arcs, Lookup::Indexed);
        ASSERT_EQ(built.result, RESULT_OK);
        for (int32_t i = 0; i < p.count; ++i) {
            const int32_t number = p.number(i);
            const uint32_t neighbour = uint32_t(number) + 1;   // mostly absent
            ASSERT_EQ(FindArc(built.index, number), FindArc(&arcs, number)) << number;
            ASSERT_EQ(FindArc(built.index, int32_t(neighbour)), FindArc(&arcs, int32_t(neighbour)))
                << int32_t(neighbour);
        }
    }
}

TEST(ArcIndex, NoArcsNeedNoMemory) {
    const CArcSection empty;
    for (const CArcSection* arcs : {static_cast<const CArcSection*>(nullptr), &empty}) {
        SCOPED_TRACE(arcs ? "empty section" : "no section");
        zdFaultReset();
        ArcIndex index;
        EXPECT_EQ(BuildArcIndex(index, arcs), RESULT_OK);
        EXPECT_EQ(zdAllocCalls(), 0);
        EXPECT_EQ(FindArc(index, 0), nullptr);
        EXPECT_EQ(FindArc(index, 1), nullptr);
        ReleaseArcIndex(index);
    }
}

TEST(ArcIndex, SizedByWhatTheSectionKeptOfItsArcs) {
    // A list emptied and refilled, as a section read again is, sizes the
    // table by its new arcs alone: 1..4 after 1000..1003 is a direct table of
    // four slots, not a sparse one over a span of 1003.
    CArcSection refilled;
    for (int32_t number : {1000, 1001, 1002, 1003}) filtertest::AddArc(refilled, number, {{0, 0}});
    ClearEntities(refilled);
    for (int32_t number : {3, 1, 4, 2}) filtertest::AddArc(refilled, number, {{0, 0}});
    {
        BuiltIndex built(&refilled, Lookup::Indexed);
        ASSERT_EQ(built.result, RESULT_OK);
        EXPECT_EQ(built.index.direct, 1);
        EXPECT_EQ(built.index.span, 4u);
        for (int32_t number : {1, 2, 3, 4, 1000, 0, 5})
            EXPECT_EQ(FindArc(built.index, number), FindArc(&refilled, number)) << number;
    }

    // Arcs the kept count and range do not cover (renumbered, or linked past
    // AppendEntity) are still found, and the table is never written past nor
    // probed without end.
    std::vector<int32_t> sparse;
    for (int32_t i = 0; i < 40; ++i) sparse.push_back(int32_t(uint32_t(i) << 20));
    struct Case {
        const char* name;
        std::vector<int32_t> numbers;
        void (*upset)(CArcSection& arcs);
    };
    const Case cases[] = {
        {"direct, last renumbered past the range", {1, 2, 3, 4},
         [](CArcSection& arcs) { arcs.last->coverageNumber = 100; }},
        {"direct, last renumbered below the range", {10, 11, 12, 13},
         [](CArcSection& arcs) { arcs.last->coverageNumber = -7; }},
        {"hashed, more arcs than counted", sparse, [](CArcSection& arcs) { arcs.appended = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CArcSection arcs;
        for (int32_t number : c.numbers) filtertest::AddArc(arcs, number, {{0, 0}});
        c.upset(arcs);
        BuiltIndex built(&arcs, Lookup::Indexed);
        EXPECT_EQ(built.result, RESULT_OK);
        for (const CArcEntity* arc = arcs.first; arc; arc = arc->next)
            EXPECT_EQ(FindArc(built.index, arc->coverageNumber), arc) << arc->coverageNumber;
        for (int32_t number : {0, 5, 14, 99, 1 << 30})
            EXPECT_EQ(FindArc(built.index, number), FindArc(&arcs, number)) << number;
    }
}

// Every path of the drawing, point and type bytes as they are, in order.
std::vector<std::string> PathBytes(const DrawingHandle* drawing) {
    std::vector<std::string> paths;
    for (const OvShapeInfo& shape : filtertest::Shapes(drawing)) {
        if (shape.kind != SHAPE_PATH) continue;
        std::string bytes;
        for (int32_t i = 0; i < shape.pointCount; ++i) {
            const DrawingPoint point = ovShapePoint(&shape, i);
            bytes.append(reinterpret_cast<const char*>(&point), sizeof point);
        }
        bytes.append(reinterpret_cast<const char*>(shape.types), size_t(shape.pointCount));
        paths.push_back(bytes);
    }
    return paths;
}

// Two rings over shared arcs, arc 3 twice in the ARC section and arc 0
// reached through a node number.
const char kCoverage[] =
    "EXP  0 /tests/index.e00\n"
    "ARC  2\n"
    "         1         1         1         2         1         2         3\n"
    " 0.0000000E+00 0.0000000E+00 1.0000000E+01 0.0000000E+00\n"
    " 1.0000000E+01 1.0000000E+01\n"
    "         3         2         2         1         1         2         3\n"
    " 1.0000000E+01 1.0000000E+01 0.0000000E+00 1.0000000E+01\n"
    " 0.0000000E+00 0.0000000E+00\n"
    "         3         3         2         1         1         3         2\n"
    " 9.0000000E+01 9.0000000E+01 9.0000000E+01 9.9000000E+01\n"
    "         0         4         3         3         1         3         4\n"
    " 2.0000000E+00 2.0000000E+00 4.0000000E+00 2.0000000E+00\n"
    " 4.0000000E+00 4.0000000E+00 2.0000000E+00 2.0000000E+00\n"
    "        -1         0         0         0         0         0         0\n"
    "PAL  2\n"
    "         1 0.0000000E+00 0.0000000E+00 1.0000000E+01 1.0000000E+01\n"
    "        -1         1         0\n"
    "         4 0.0000000E+00 0.0000000E+00 1.0000000E+01 1.0000000E+01\n"
    "         1         1         1         3         2         1\n"
    "         0         0         0         0         3         1\n"
    "         2 2.0000000E+00 2.0000000E+00 4.0000000E+00 4.0000000E+00\n"
    "         0         3         2        -3         2         1\n"
    "        -1         0         0         0         0\n"
    "EOS\n";

TEST(ArcIndex, ParseGivesTheSameShapesWhenTheIndexGetsNoMemory) {
    filtertest::TestDrawing reference;
    ASSERT_EQ(filtertest::Parse(kCoverage, reference), RESULT_OK);
    const std::vector<std::string> expected = PathBytes(reference.get());
    ASSERT_EQ(expected.size(), 2u);

    // Cut before its end marker, the stream has every section read and
    // nothing built: the next allocation of a whole parse is the index's.
    const std::string text = kCoverage;
    zdFaultReset();
    {
        filtertest::TestDrawing cut;
        ASSERT_EQ(filtertest::Parse(text.substr(0, text.rfind("EOS")), cut), RESULT_BAD_FORMAT);
    }
    const int32_t indexAllocation = zdAllocCalls() + 1;

    filtertest::TestDrawing drawing;
    zdFailAlloc(indexAllocation);
    EXPECT_EQ(filtertest::Parse(kCoverage, drawing), RESULT_OK);
    EXPECT_GT(zdAllocCalls(), indexAllocation);   // the paths still grew after it
    zdFaultReset();
    EXPECT_EQ(PathBytes(drawing.get()), expected);
    EXPECT_EQ(ovShapeCount(drawing.get()), ovShapeCount(reference.get()));
}

// The ARC and PAL sections of a whole file, read as the parser reads them.
struct FileSections {
    explicit FileSections(const std::string& path) : input(testsupport::ReadFile(path)) {
        while (E00::FetchLine(input.reader) == RESULT_OK) {
            SkipInitialSpaces(input.reader);
            if (HasPrefix(input.reader.remaining, input.reader.cursor, "ARC "))
                ReadSection(input.reader, arcs);
            else if (HasPrefix(input.reader.remaining, input.reader.cursor, "PAL "))
                ReadSection(input.reader, polygons);
        }
    }
    filtertest::TextReader input;
    CArcSection arcs;
    CPalSection polygons;
};

TEST(ArcIndex, CorpusPathsMatchTheWalkPointForPoint) {
    REQUIRE_CORPUS(path, "counties.e00");
    FileSections sections(path);
    ASSERT_NE(sections.polygons.first, nullptr);

    std::vector<std::string> paths[2];
    for (Lookup lookup : kLookups) {
        SCOPED_TRACE(NameOf(lookup));
        BuiltIndex built(&sections.arcs, lookup);
        filtertest::TestDrawing drawing;
        for (const CPalEntity* p = sections.polygons.first->next; p; p = p->next)
            ASSERT_EQ(BuildPolygonPath(built.index, drawing.get(), *p), RESULT_OK);
        paths[lookup == Lookup::Indexed ? 0 : 1] = PathBytes(drawing.get());
    }
    ASSERT_EQ(paths[0].size(), 3231u);
    for (size_t i = 0; i < paths[0].size(); ++i)
        ASSERT_EQ(paths[0][i], paths[1][i]) << "path " << i;

    // And the parse itself builds those paths.
    filtertest::TestDrawing parsed;
    ASSERT_EQ(filtertest::Parse(testsupport::ReadFile(path), parsed), RESULT_OK);
    EXPECT_EQ(PathBytes(parsed.get()), paths[1]);
}

}  // namespace
