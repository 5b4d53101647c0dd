// The PAL section: the coverage's polygons as lists of arc triples, and the
// assembly of one polygon into a path shape.
#ifndef E00_PAL_H
#define E00_PAL_H

#include "Arc.h"
#include "ArcIndex.h"

namespace E00 {

// One entry of a polygon's arc list. A negative arc number runs the arc from
// its last point to its first; three zeros separate two rings.
struct ArcTriple {
    int32_t arcNumber;
    int32_t nodeNumber;
    int32_t adjacentPolygon;
};
E00_SIZE_IS(ArcTriple, 12);

class CPalSection;

class CPalEntity {
    E00_OBJECT_MEMORY
public:
    using Section = CPalSection;

    CPalEntity* previous = nullptr;
    CPalEntity* next = nullptr;
    CPalSection* owner = nullptr;
    int32_t arcCount = 0;
    double box[4] = {0.0, 0.0, 0.0, 0.0};   // as the record gives them
    ArcTriple* triples = nullptr;            // arcCount triples, owned

    CPalEntity() = default;
    virtual ~CPalEntity();
    CPalEntity(const CPalEntity&) = delete;
    CPalEntity& operator=(const CPalEntity&) = delete;
};

class CPalSection {
    E00_OBJECT_MEMORY
public:
    using Entity = CPalEntity;

    CPalEntity* first = nullptr;
    CPalEntity* last = nullptr;

    CPalSection() = default;
    virtual ~CPalSection();
    CPalSection(const CPalSection&) = delete;
    CPalSection& operator=(const CPalSection&) = delete;
};

// One polygon record: the arc count and four box values (two lines in double
// precision), then the triples, two on a line. RESULT_END for the
// end-of-section record and for a record whose last triple's line is cut off
// by the end of the file.
int32_t ReadRecord(CE00Reader& reader, CPalEntity& polygon, bool doublePrecision);

// Adds one path shape for the polygon, its points copied from the arcs it
// names (arcs may be null: the polygon then has no points). The result of
// AddShape, or RESULT_NO_MEMORY.
int32_t BuildPolygonPath(const CArcSection* arcs, DrawingHandle* drawing,
                         const CPalEntity& polygon);
// The same, finding the arcs through an index built over the ARC section:
// the path is the same point for point.
int32_t BuildPolygonPath(const ArcIndex& arcs, DrawingHandle* drawing, const CPalEntity& polygon);

}  // namespace E00

#endif
