// Helpers shared by the filter's tests: readers over bytes in memory, a
// drawing set up the way the entry points set it up, hand-built sections and
// shapes read back from the vector kernel.
#ifndef TESTS_FILTER_SUPPORT_H
#define TESTS_FILTER_SUPPORT_H

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Arc.h"
#include "Lab.h"
#include "Pal.h"
#include "e00.h"
#include "platform/orvessa/orvessa_ext.h"
#include "platform/zandrel/zandrel_ext.h"

namespace filtertest {

using Point = std::pair<double, double>;

// A reader that owns a handle serving the bytes from memory.
struct TextReader {
    explicit TextReader(const std::string& bytes) {
        E00::AttachFile(reader, zdOpenMemory(bytes.data(), static_cast<int32_t>(bytes.size())),
                        true);
    }
    std::string Line() const { return std::string(reader.line, reader.lineLength); }
    // The next line, or "<end>" / "<failed>" when there is none.
    std::string NextLine() {
        const int32_t result = E00::FetchLine(reader);
        if (result == RESULT_OK) return Line();
        return result == RESULT_END ? "<end>" : "<failed>";
    }
    E00::CE00Reader reader;
};

// A zero-filled drawing with the interface revision, initialised.
struct TestDrawing {
    TestDrawing() {
        std::memset(&drawing, 0, sizeof drawing);
        drawing.revision = DRAWING_REVISION;
        initResult = InitDrawing(&drawing);
    }
    ~TestDrawing() { FreeDrawing(&drawing); }
    TestDrawing(const TestDrawing&) = delete;
    TestDrawing& operator=(const TestDrawing&) = delete;
    DrawingHandle* get() { return &drawing; }

    DrawingHandle drawing;
    int32_t initResult;
};

inline int32_t Parse(const std::string& text, TestDrawing& drawing) {
    TextReader input(text);
    return E00::ParseStream(drawing.get(), input.reader);
}

// Reads one section from text whose first line is the section's keyword
// line; the line after what the section consumed goes to *next.
template <class Section>
int32_t ReadSectionText(const std::string& text, Section& section, std::string* next = nullptr) {
    TextReader input(text);
    E00::FetchLine(input.reader);
    const int32_t result = E00::ReadSection(input.reader, section);
    if (next) *next = input.NextLine();
    return result;
}

template <class Section>
int CountEntities(const Section& section) {
    int n = 0;
    for (auto* entity = section.first; entity; entity = entity->next) ++n;
    return n;
}

inline std::vector<Point> PointsOf(const E00::CArcEntity& arc) {
    std::vector<Point> points;
    for (int32_t i = 0; i < arc.pointCount; ++i) points.emplace_back(arc.points[i].x, arc.points[i].y);
    return points;
}

// An arc appended to the section as the reader would have stored it.
inline E00::CArcEntity& AddArc(E00::CArcSection& section, int32_t number,
                               const std::vector<Point>& points) {
    auto* arc = new (E00::kNoThrow) E00::CArcEntity;
    TrackNew(TRACK_OBJECT, arc, __LINE__, __FILE__);
    arc->coverageNumber = number;
    arc->pointCount = static_cast<int32_t>(points.size());
    arc->points = static_cast<DrawingPoint*>(
        MemAlloc(arc->pointCount, sizeof(DrawingPoint), __LINE__, __FILE__));
    for (size_t i = 0; i < points.size(); ++i) {
        arc->points[i].x = points[i].first;
        arc->points[i].y = points[i].second;
    }
    E00::AppendEntity(section, *arc);
    return *arc;
}

inline void SetTriples(E00::CPalEntity& polygon, const std::vector<E00::ArcTriple>& triples) {
    polygon.arcCount = static_cast<int32_t>(triples.size());
    polygon.triples = static_cast<E00::ArcTriple*>(
        MemAlloc(polygon.arcCount, sizeof(E00::ArcTriple), __LINE__, __FILE__));
    for (size_t i = 0; i < triples.size(); ++i) polygon.triples[i] = triples[i];
}

inline std::vector<OvShapeInfo> Shapes(const DrawingHandle* drawing) {
    std::vector<OvShapeInfo> shapes(static_cast<size_t>(ovShapeCount(drawing)));
    for (size_t i = 0; i < shapes.size(); ++i) ovShapeAt(drawing, static_cast<int32_t>(i), &shapes[i]);
    return shapes;
}

inline std::vector<Point> PointsOf(const OvShapeInfo& shape) {
    std::vector<Point> points;
    for (int32_t i = 0; i < shape.pointCount; ++i)
        points.emplace_back(shape.xy[i].x, shape.xy[i].y);
    return points;
}

inline std::vector<int> TypesOf(const OvShapeInfo& shape) {
    std::vector<int> types;
    for (int32_t i = 0; shape.types && i < shape.pointCount; ++i) types.push_back(shape.types[i]);
    return types;
}

}  // namespace filtertest

#endif
