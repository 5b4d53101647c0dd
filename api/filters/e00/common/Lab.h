// The LAB section: the coverage's label points, and their point shapes.
#ifndef E00_LAB_H
#define E00_LAB_H

#include "e00sections.h"

namespace E00 {

class CLabSection;

// One label; only its position is kept.
class CLabEntity {
    E00_OBJECT_MEMORY
public:
    using Section = CLabSection;

    CLabEntity* previous = nullptr;
    CLabEntity* next = nullptr;
    CLabSection* owner = nullptr;
    double x = 0.0;
    double y = 0.0;

    CLabEntity() = default;
    virtual ~CLabEntity();
    CLabEntity(const CLabEntity&) = delete;
    CLabEntity& operator=(const CLabEntity&) = delete;
};

class CLabSection {
    E00_OBJECT_MEMORY
public:
    using Entity = CLabEntity;

    CLabEntity* first = nullptr;
    CLabEntity* last = nullptr;

    CLabSection() = default;
    virtual ~CLabSection();
    CLabSection(const CLabSection&) = delete;
    CLabSection& operator=(const CLabSection&) = delete;
};

// One label record: identifiers and position on the first line, then one
// continuation line (two in double precision). RESULT_END for the
// end-of-section record.
int32_t ReadRecord(CE00Reader& reader, CLabEntity& label, bool doublePrecision);

// One point shape per label, in file order; the result of the last AddShape.
int32_t AddLabelPoints(const CLabSection& labels, DrawingHandle* drawing);

}  // namespace E00

#endif
