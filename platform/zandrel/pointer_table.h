// An open-addressing map from pointers to small records, used for the live
// block set, the object registry and the bitmap and surface registries.
// Lookups never touch the memory a key points to, so a caller's bogus
// pointer is answered "unknown" instead of being dereferenced. Growth uses
// malloc and reports failure instead of throwing. Not thread-safe: every
// user guards its table with a mutex (sharded_table.h splits one table
// over many).
#ifndef PLATFORM_ZANDREL_POINTER_TABLE_H
#define PLATFORM_ZANDREL_POINTER_TABLE_H

#include <stdint.h>
#include <stdlib.h>

namespace zd {

template <typename Value>
class PointerTable {
public:
    struct Slot {
        const void* key;  // null marks an empty slot
        Value value;
    };

    PointerTable() = default;
    PointerTable(const PointerTable&) = delete;
    PointerTable& operator=(const PointerTable&) = delete;
    // Process-lifetime tables: freeing at exit would race with late users.
    ~PointerTable() = default;

    int32_t Count() const { return count_; }

    Value* Find(const void* key) {
        if (!key || capacity_ == 0) return nullptr;
        for (uint32_t i = Home(key);; i = (i + 1) & (capacity_ - 1)) {
            if (slots_[i].key == key) return &slots_[i].value;
            if (!slots_[i].key) return nullptr;
        }
    }

    // False when the key is present already or the table cannot grow. With
    // mayOverfill a table that cannot grow takes the key anyway while it
    // has a free slot to spare: for putting back a key taken out a moment
    // ago, which must not fail for want of memory.
    bool Insert(const void* key, const Value& value, bool mayOverfill = false) {
        if (!key) return false;
        if ((count_ + 1) * 2 > capacity_ && !Grow() && !(mayOverfill && count_ + 2 <= capacity_))
            return false;
        uint32_t i = Home(key);
        while (slots_[i].key) {
            if (slots_[i].key == key) return false;
            i = (i + 1) & (capacity_ - 1);
        }
        slots_[i].key = key;
        slots_[i].value = value;
        ++count_;
        return true;
    }

    // Removes the key, copying its value out first; false when absent.
    bool Remove(const void* key, Value* removed = nullptr) {
        if (!key || capacity_ == 0) return false;
        uint32_t mask = capacity_ - 1;
        uint32_t i = Home(key);
        while (slots_[i].key != key) {
            if (!slots_[i].key) return false;
            i = (i + 1) & mask;
        }
        if (removed) *removed = slots_[i].value;
        // Backward-shift deletion keeps probe chains intact without tombstones.
        uint32_t hole = i;
        for (uint32_t j = (i + 1) & mask; slots_[j].key; j = (j + 1) & mask) {
            uint32_t home = Home(slots_[j].key);
            bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
            if (movable) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole].key = nullptr;
        --count_;
        return true;
    }

    // Visits every entry; the visitor must not change the table.
    template <typename F>
    void ForEach(F f) const {
        for (int32_t i = 0; i < capacity_; ++i)
            if (slots_[i].key) f(slots_[i].key, slots_[i].value);
    }

private:
    uint32_t Home(const void* key) const {
        // Fibonacci hashing spreads the aligned (low-zero) addresses. Blocks
        // allocated one after another still meet nearby memory: the sharded
        // tables give each 1 MiB of addresses a small table of its own.
        uint32_t h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)) * 2654435769u;
        return (h >> 8 ^ h) & static_cast<uint32_t>(capacity_ - 1);
    }

    bool Grow() {
        int32_t capacity = capacity_ ? capacity_ * 2 : 64;
        if (capacity <= 0) return false;
        Slot* slots = static_cast<Slot*>(calloc(static_cast<size_t>(capacity), sizeof(Slot)));
        if (!slots) return false;
        Slot* old = slots_;
        int32_t oldCapacity = capacity_;
        slots_ = slots;
        capacity_ = capacity;
        count_ = 0;
        for (int32_t i = 0; i < oldCapacity; ++i)
            if (old[i].key) Reinsert(old[i]);
        free(old);
        return true;
    }

    void Reinsert(const Slot& slot) {
        uint32_t i = Home(slot.key);
        while (slots_[i].key) i = (i + 1) & (capacity_ - 1);
        slots_[i] = slot;
        ++count_;
    }

    Slot* slots_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
};

}  // namespace zd

#endif
