// An open-addressing table from coverage number to arc, filled in file order.
#include "ArcIndex.h"

namespace E00 {

namespace {

// At most half the slots are used, so that probe runs stay short.
constexpr int32_t kMinimumSlots = 16;
constexpr int32_t kMaximumSlots = 1 << 28;

// Spreads numbers that differ only in a few bits (1, 2, 3 ... or multiples
// of a power of two) over the whole table.
uint32_t Mix(int32_t number) {
    uint32_t h = static_cast<uint32_t>(number);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

}  // namespace

int32_t BuildArcIndex(ArcIndex& index, const CArcSection* arcs) {
    index.arcs = arcs;
    index.slots = nullptr;
    index.slotMask = 0;
    if (!arcs || !arcs->first) return RESULT_OK;

    int64_t arcCount = 0;
    for (const CArcEntity* arc = arcs->first; arc; arc = arc->next) ++arcCount;
    int32_t slotCount = kMinimumSlots;
    while (slotCount < 2 * arcCount) {
        if (slotCount >= kMaximumSlots) return RESULT_NO_MEMORY;
        slotCount *= 2;
    }
    // Zero-filled: every slot starts empty.
    ArcIndexSlot* slots =
        static_cast<ArcIndexSlot*>(MemAlloc(slotCount, sizeof(ArcIndexSlot), E00_HERE));
    if (!slots) return RESULT_NO_MEMORY;

    const uint32_t mask = static_cast<uint32_t>(slotCount) - 1;
    for (const CArcEntity* arc = arcs->first; arc; arc = arc->next) {
        uint32_t i = Mix(arc->coverageNumber) & mask;
        while (slots[i].arc && slots[i].coverageNumber != arc->coverageNumber) i = (i + 1) & mask;
        // A later arc with a number already taken is never the one found.
        if (slots[i].arc) continue;
        slots[i].coverageNumber = arc->coverageNumber;
        slots[i].arc = arc;
    }
    index.slots = slots;
    index.slotMask = mask;
    return RESULT_OK;
}

void ReleaseArcIndex(ArcIndex& index) {
    if (index.slots) MemFree(index.slots, E00_HERE);
    index.slots = nullptr;
    index.slotMask = 0;
}

const CArcEntity* FindArc(const ArcIndex& index, int32_t coverageNumber) {
    if (!index.slots) return FindArc(index.arcs, coverageNumber);
    const uint32_t mask = index.slotMask;
    for (uint32_t i = Mix(coverageNumber) & mask; index.slots[i].arc; i = (i + 1) & mask)
        if (index.slots[i].coverageNumber == coverageNumber) return index.slots[i].arc;
    return nullptr;
}

}  // namespace E00
