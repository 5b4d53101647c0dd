// A pointer table split into shards by address, each behind its own mutex,
// for the sets every allocation and every tracked object goes through. One
// mutex for all of them made threads queue on every MemAlloc; split like
// this, they rarely meet. On Linux the C library gives each thread heaps of
// its own (1 MiB apiece in a 32-bit process), so a thread's blocks mostly
// fall into shards that no other thread is using at the time.
#ifndef PLATFORM_ZANDREL_SHARDED_TABLE_H
#define PLATFORM_ZANDREL_SHARDED_TABLE_H

#include <stdint.h>

#include <mutex>

#include "pointer_table.h"

namespace zd {

template <typename Value>
class ShardedTable {
public:
    static constexpr int32_t kShards = 256;

    // Calls f(table) for the shard that holds key, under that shard's lock.
    template <typename F>
    auto With(const void* key, F f) -> decltype(f(*static_cast<PointerTable<Value>*>(nullptr))) {
        Shard& shard = ShardOf(key);
        std::lock_guard<std::mutex> lock(shard.mutex);
        return f(shard.table);
    }

    bool Insert(const void* key, const Value& value, bool mayOverfill = false) {
        return With(key, [&](PointerTable<Value>& table) { return table.Insert(key, value, mayOverfill); });
    }

    bool Remove(const void* key, Value* removed = nullptr) {
        return With(key, [&](PointerTable<Value>& table) { return table.Remove(key, removed); });
    }

    // Calls f(table) for every shard in turn, each under its lock. Not a
    // snapshot: other threads may change shards already visited.
    template <typename F>
    void ForEachShard(F f) {
        for (Shard& shard : shards_) {
            std::lock_guard<std::mutex> lock(shard.mutex);
            f(shard.table);
        }
    }

    int32_t Count() {
        int32_t count = 0;
        ForEachShard([&](PointerTable<Value>& table) { count += table.Count(); });
        return count;
    }

private:
    // A cache line each, so that threads on neighbouring shards do not
    // pass one line back and forth.
    struct alignas(64) Shard {
        std::mutex mutex;
        PointerTable<Value> table;
    };

    Shard& ShardOf(const void* key) {
        const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
#if defined(_WIN32)
        // One heap for all threads: neighbouring blocks may be any thread's,
        // so blocks are spread over the shards by a hash of the address.
        return shards_[((address >> 4) * 2654435769u) >> 24];
#else
        return shards_[(address >> 20) & (kShards - 1)];
#endif
    }

    Shard shards_[kShards];
};

}  // namespace zd

#endif
