// Arc lookup by coverage number for polygon assembly. Walking the ARC list
// for every triple makes real coverages take quadratic time (a national
// coverage would not finish), so the parse builds this index once and every
// lookup costs a few probes.
#ifndef E00_ARC_INDEX_H
#define E00_ARC_INDEX_H

#include "Arc.h"

namespace E00 {

struct ArcIndexSlot {
    int32_t coverageNumber;
    const CArcEntity* arc;   // null marks an empty slot
};

// Coverage number to the first arc in file order that carries it. Without
// slots (not built, or no memory for them) lookups walk the list instead and
// find the same arcs. The section must stay as it is while the index is used.
//
// Real coverages number their arcs 1, 2, 3 ... in file order: then slot i
// holds number lowest + i, and nearby numbers stay nearby in memory. Sparse
// numbers go to a hash table instead.
struct ArcIndex {
    const CArcSection* arcs;   // may be null: nothing is found
    ArcIndexSlot* slots;       // null: walk the list
    uint32_t slotMask;         // hashed: slot count - 1, a power of two less one
    int32_t direct;            // nonzero: slot i is for number lowest + i
    int32_t lowest;
    uint32_t span;             // direct: the slot count
};

// Sets the index up over the section in one walk, sized by the count and the
// number range the section kept as its arcs were appended. RESULT_OK with the
// slots built (or, for a list linked past AppendEntity, walking), or
// RESULT_NO_MEMORY when they could not be had: the index then walks, so a
// caller may go on either way. Release it with ReleaseArcIndex in both cases.
int32_t BuildArcIndex(ArcIndex& index, const CArcSection* arcs);
void ReleaseArcIndex(ArcIndex& index);

// The first arc in file order that carries the coverage number, or null.
const CArcEntity* FindArc(const ArcIndex& index, int32_t coverageNumber);

}  // namespace E00

#endif
