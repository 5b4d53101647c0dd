// Object tracking: a registry of every object the caller created with new,
// with the kind and source tag it was registered under. Objects that are
// memory blocks of ours are registered beside their blocks (block_store.h);
// any other address goes to a table.
#include <stdlib.h>

#include <atomic>

#include "block_store.h"
#include "internal.h"
#include "race_checks.h"
#include "sharded_table.h"
#include "zandrel_ext.h"

namespace {

struct Tracked {
    int32_t kind;
    int32_t line;
    const char* file;
};

zd::ShardedTable<Tracked> g_objects;
std::atomic<int32_t> g_errors{0};
const zd::UncheckedSharing g_sharing{&g_errors, sizeof g_errors};

}  // namespace

namespace zd {
void ClearTrackErrors() { g_errors.store(0); }
}  // namespace zd

int32_t E00_STDCALL TrackNew(int32_t kind, void* object, int32_t line, const char* file) {
    if (!object) return RESULT_NULL_ARGUMENT;
    int32_t failure = RESULT_OK;
    if (zdFaultCheck("TrackNew", &failure)) return failure;
    switch (zd::StoreTrack(object, kind, line, file)) {
    case zd::TrackAnswer::kDone: return RESULT_OK;
    case zd::TrackAnswer::kRefused: g_errors.fetch_add(1); return RESULT_BAD_ARGUMENT;
    case zd::TrackAnswer::kNoMemory: return RESULT_NO_MEMORY;
    case zd::TrackAnswer::kNotMine: break;
    }
    int32_t result = g_objects.With(object, [&](zd::PointerTable<Tracked>& objects) -> int32_t {
        if (objects.Find(object)) return RESULT_BAD_ARGUMENT;
        return objects.Insert(object, Tracked{kind, line, file}) ? RESULT_OK : RESULT_NO_MEMORY;
    });
    if (result == RESULT_BAD_ARGUMENT) g_errors.fetch_add(1);
    return result;
}

int32_t E00_STDCALL TrackDelete(int32_t kind, void* object, int32_t line, const char* file) {
    if (!object) return RESULT_NULL_ARGUMENT;
    Tracked tracked;
    switch (zd::StoreUntrack(object, &tracked.kind)) {
    case zd::TrackAnswer::kDone: break;
    case zd::TrackAnswer::kNotMine:
        if (g_objects.Remove(object, &tracked)) break;
        g_errors.fetch_add(1);
        return RESULT_BAD_ARGUMENT;
    default: g_errors.fetch_add(1); return RESULT_BAD_ARGUMENT;
    }
    // The object is deleted right after, so it leaves the registry either
    // way; a kind that does not match is still the caller's mistake.
    if (tracked.kind != kind) {
        g_errors.fetch_add(1);
        return RESULT_BAD_ARGUMENT;
    }
    return RESULT_OK;
}

int32_t zdLiveObjects(void) { return g_objects.Count() + zd::StoreTrackedCount(); }

int32_t zdTrackErrors(void) { return g_errors.load(); }

void zdClearErrors(void) {
    zd::ClearTrackErrors();
    zd::ClearMemErrors();
}

void zdForEachLiveObject(ZdObjectVisitor visitor, void* context) {
    if (!visitor) return;
    struct Entry {
        const void* object;
        Tracked tracked;
    };
    // Copied out first, so the visitor may track and untrack. Objects that
    // other threads register meanwhile may be left out.
    int32_t capacity = zdLiveObjects();
    if (capacity == 0) return;
    Entry* entries = static_cast<Entry*>(malloc(sizeof(Entry) * static_cast<size_t>(capacity)));
    if (!entries) return;
    struct Copy {
        Entry* entries;
        int32_t capacity;
        int32_t n;
    } copy = {entries, capacity, 0};
    g_objects.ForEachShard([&](zd::PointerTable<Tracked>& objects) {
        objects.ForEach([&](const void* key, const Tracked& t) {
            if (copy.n < capacity) entries[copy.n++] = Entry{key, t};
        });
    });
    zd::StoreForEachTracked(
        [](void* context, const void* object, int32_t kind, int32_t line, const char* file) {
            Copy* c = static_cast<Copy*>(context);
            if (c->n < c->capacity) c->entries[c->n++] = Entry{object, Tracked{kind, line, file}};
        },
        &copy);
    const int32_t n = copy.n;
    for (int32_t i = 0; i < n; ++i)
        visitor(context, entries[i].object, entries[i].tracked.kind, entries[i].tracked.line,
                entries[i].tracked.file);
    free(entries);
}
