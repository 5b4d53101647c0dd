// The arc index: a table by number for dense coverage numbers, an
// open-addressing hash table otherwise, filled in file order.
#include "ArcIndex.h"

namespace E00 {

namespace {

// At most half the hashed slots are used, so that probe runs stay short.
constexpr int32_t kMinimumSlots = 16;
constexpr int32_t kMaximumSlots = 1 << 28;
// Numbers spread over at most this many slots per arc go straight to a slot.
constexpr int64_t kDirectSpanPerArc = 4;

// Spreads numbers that differ only in a few bits (multiples of a power of
// two, say) over the whole table.
uint32_t Mix(int32_t number) {
    uint32_t h = static_cast<uint32_t>(number);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

void Clear(ArcIndex& index, const CArcSection* arcs) {
    index.arcs = arcs;
    index.slots = nullptr;
    index.slotMask = 0;
    index.direct = 0;
    index.lowest = 0;
    index.span = 0;
}

ArcIndexSlot* HashedSlot(ArcIndexSlot* slots, uint32_t mask, int32_t number) {
    uint32_t i = Mix(number) & mask;
    while (slots[i].arc && slots[i].coverageNumber != number) i = (i + 1) & mask;
    return &slots[i];
}

}  // namespace

int32_t BuildArcIndex(ArcIndex& index, const CArcSection* arcs) {
    Clear(index, arcs);
    if (!arcs || !arcs->first) return RESULT_OK;

    // The count and the number range were kept as the arcs were appended.
    const int64_t arcCount = arcs->appended;
    const int32_t lowest = arcs->lowestNumber;
    const int32_t highest = arcs->highestNumber;
    const int64_t span = static_cast<int64_t>(highest) - lowest + 1;
    const bool direct = span <= kDirectSpanPerArc * arcCount && span <= kMaximumSlots;
    int32_t slotCount = kMinimumSlots;
    if (direct) {
        slotCount = static_cast<int32_t>(span);
    } else {
        while (slotCount < 2 * arcCount) {
            if (slotCount >= kMaximumSlots) return RESULT_NO_MEMORY;
            slotCount *= 2;
        }
    }
    // Zero-filled: every slot starts empty.
    ArcIndexSlot* slots =
        static_cast<ArcIndexSlot*>(MemAlloc(slotCount, sizeof(ArcIndexSlot), E00_HERE));
    if (!slots) return RESULT_NO_MEMORY;

    const uint32_t mask = static_cast<uint32_t>(slotCount) - 1;
    int64_t filled = 0;
    bool fits = true;
    for (const CArcEntity* arc = arcs->first; arc; arc = arc->next) {
        const uint32_t offset =
            static_cast<uint32_t>(arc->coverageNumber) - static_cast<uint32_t>(lowest);
        // A list that outgrew what was kept (linked past AppendEntity) is
        // left to the walk rather than overrun the table.
        fits = ++filled <= arcCount && (!direct || offset < static_cast<uint32_t>(slotCount));
        if (!fits) break;
        ArcIndexSlot* slot = direct ? &slots[offset] : HashedSlot(slots, mask, arc->coverageNumber);
        // A later arc with a number already taken is never the one found.
        if (slot->arc) continue;
        slot->coverageNumber = arc->coverageNumber;
        slot->arc = arc;
    }
    if (!fits) {
        MemFree(slots, E00_HERE);
        return RESULT_OK;
    }
    index.slots = slots;
    index.direct = direct ? 1 : 0;
    index.slotMask = direct ? 0 : mask;
    index.lowest = lowest;
    index.span = static_cast<uint32_t>(slotCount);
    return RESULT_OK;
}

void ReleaseArcIndex(ArcIndex& index) {
    if (index.slots) MemFree(index.slots, E00_HERE);
    Clear(index, index.arcs);
}

const CArcEntity* FindArc(const ArcIndex& index, int32_t coverageNumber) {
    if (!index.slots) return FindArc(index.arcs, coverageNumber);
    if (index.direct) {
        // Unsigned, so that numbers below the lowest wrap past the span.
        const uint32_t i = static_cast<uint32_t>(coverageNumber) - static_cast<uint32_t>(index.lowest);
        return i < index.span ? index.slots[i].arc : nullptr;
    }
    const uint32_t mask = index.slotMask;
    for (uint32_t i = Mix(coverageNumber) & mask; index.slots[i].arc; i = (i + 1) & mask)
        if (index.slots[i].coverageNumber == coverageNumber) return index.slots[i].arc;
    return nullptr;
}

}  // namespace E00
