// The ARC section: the coverage's arcs in file order, and their polylines.
#ifndef E00_ARC_H
#define E00_ARC_H

#include "e00sections.h"

namespace E00 {

class CArcSection;

// One arc: its header integers and its points (x, y as read, z 0).
class CArcEntity {
    E00_OBJECT_MEMORY
public:
    using Section = CArcSection;

    CArcEntity* previous = nullptr;
    CArcEntity* next = nullptr;
    CArcSection* owner = nullptr;
    int32_t coverageNumber = 0;
    int32_t userId = 0;
    int32_t fromNode = 0;
    int32_t toNode = 0;
    int32_t leftPolygon = 0;
    int32_t rightPolygon = 0;
    int32_t pointCount = 0;
    DrawingPoint* points = nullptr;   // pointCount points, owned

    CArcEntity() = default;
    virtual ~CArcEntity();
    CArcEntity(const CArcEntity&) = delete;
    CArcEntity& operator=(const CArcEntity&) = delete;
};

class CArcSection {
    E00_OBJECT_MEMORY
public:
    using Entity = CArcEntity;

    CArcEntity* first = nullptr;
    CArcEntity* last = nullptr;
    // Kept as arcs are appended, so that the arc index is sized without a
    // walk of the list. Taking arcs out leaves them as bounds, wider than
    // needed but never too narrow.
    int32_t appended = 0;
    int32_t lowestNumber = 0;
    int32_t highestNumber = 0;

    CArcSection() = default;
    virtual ~CArcSection();
    CArcSection(const CArcSection&) = delete;
    CArcSection& operator=(const CArcSection&) = delete;
};

// Counts the arc and widens the number range; an arc that starts a list
// starts both afresh.
inline void NoteAppended(CArcSection& section, const CArcEntity& arc) {
    const int32_t number = arc.coverageNumber;
    if (section.first == &arc) {
        section.appended = 1;
        section.lowestNumber = number;
        section.highestNumber = number;
        return;
    }
    ++section.appended;
    if (number < section.lowestNumber) section.lowestNumber = number;
    if (number > section.highestNumber) section.highestNumber = number;
}

// One arc record: the header line, then one point per line in double
// precision, two per line in single precision. RESULT_END for the
// end-of-section record and for an arc whose last point's line is cut off by
// the end of the file.
int32_t ReadRecord(CE00Reader& reader, CArcEntity& arc, bool doublePrecision);

// One polyline per arc, in file order; the result of the last AddShape.
int32_t AddPolylines(const CArcSection& arcs, DrawingHandle* drawing);

// The first arc in file order that carries the coverage number, or null.
const CArcEntity* FindArc(const CArcSection* arcs, int32_t coverageNumber);

}  // namespace E00

#endif
