// What the ARC, PAL and LAB sections share: the object memory of their
// classes, the entity list (append at the tail, unlink, clear from the tail)
// and the pattern that reads a section record by record.
#ifndef E00_SECTIONS_H
#define E00_SECTIONS_H

#include <cstddef>

#include "e00.h"

// Gives a section or entity class its own non-throwing new and its delete on
// top of the kernel's memory, so that every object is a tagged, accounted
// block and an allocation fault reaches object creation as well. A plain
// `new` of such a class does not compile: every creation must be checked.
#define E00_OBJECT_MEMORY                                                              \
public:                                                                                \
    static void* operator new(std::size_t size, E00::NoThrow) noexcept {               \
        return MemAlloc(1, static_cast<int32_t>(size), E00_HERE);                      \
    }                                                                                  \
    static void operator delete(void* block) noexcept {                                \
        if (block) MemFree(block, E00_HERE);                                           \
    }                                                                                  \
    static void operator delete(void* block, E00::NoThrow) noexcept {                  \
        if (block) MemFree(block, E00_HERE);                                           \
    }

namespace E00 {

// The tag of a checked creation, new (kNoThrow) T: the standard std::nothrow
// is an object of the C++ runtime, which the module does without.
struct NoThrow {};
constexpr NoThrow kNoThrow{};

// Takes the entity out of its owner's list. Its own previous and next links
// are left as they were; only the owner is cleared.
template <class Entity>
void UnlinkEntity(Entity& entity) {
    auto* owner = entity.owner;
    if (!owner) return;
    if (entity.previous) entity.previous->next = entity.next;
    if (entity.next) entity.next->previous = entity.previous;
    if (owner->first == &entity) owner->first = entity.next;
    if (owner->last == &entity) owner->last = entity.previous;
    entity.owner = nullptr;
}

// What a section keeps about its entities as they are appended; by default
// nothing. A section that wants more declares its own overload.
template <class Section, class Entity>
void NoteAppended(Section&, const Entity&) {}

template <class Section>
void AppendEntity(Section& section, typename Section::Entity& entity) {
    if (entity.owner) UnlinkEntity(entity);
    entity.owner = &section;
    entity.next = nullptr;
    if (!section.last) {
        entity.previous = nullptr;
        section.first = &entity;
    } else {
        section.last->next = &entity;
        entity.previous = section.last;
    }
    section.last = &entity;
    NoteAppended(section, entity);
}

// Deletes the entities from the last to the first; each one releases what it owns.
template <class Section>
void ClearEntities(Section& section) {
    while (auto* entity = section.last) {
        if (entity->owner == &section) {
            UnlinkEntity(*entity);
        } else {
            // Never expected: drop it from the list anyway so the loop ends.
            section.last = entity->previous;
            if (section.first == entity) section.first = nullptr;
        }
        TrackDelete(TRACK_OBJECT, entity, E00_HERE);
        delete entity;
    }
}

// Reads a section from its keyword line up to its end-of-section record. The
// keyword line's second token 3 selects double precision. Records read before
// a failure stay in the section; the failure is the record reader's, or the
// kernel's when an entity cannot be had. The record reader is the entity's own
// ReadRecord, found by its argument type.
template <class Section>
int32_t ReadSection(CE00Reader& reader, Section& section) {
    using Entity = typename Section::Entity;
    ClearEntities(section);

    SkipInitialSpaces(reader);
    const int32_t precision = NextToken(reader) == RESULT_OK ? TokenAsInt(reader) : 2;
    const bool doublePrecision = precision == 3;

    for (;;) {
        Entity* entity = new (kNoThrow) Entity;
        if (!entity) return RESULT_NO_MEMORY;
        const int32_t tracked = TrackNew(TRACK_OBJECT, entity, E00_HERE);
        if (tracked != RESULT_OK) {
            delete entity;   // never registered
            return tracked;
        }

        const int32_t result = ReadRecord(reader, *entity, doublePrecision);
        if (result == RESULT_OK) {
            AppendEntity(section, *entity);
            continue;
        }
        TrackDelete(TRACK_OBJECT, entity, E00_HERE);
        delete entity;
        // The end-of-section record, or a last record cut off by the end of
        // the file, ends the section normally.
        return result == RESULT_END ? RESULT_OK : result;
    }
}

}  // namespace E00

#endif
