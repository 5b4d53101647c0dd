#include <atomic>

#include "internal.h"
#include "race_checks.h"

namespace zd {

namespace {
std::atomic<uint32_t> g_nextSlot{0};
const UncheckedSharing g_sharing{&g_nextSlot, sizeof g_nextSlot};
// Initial-exec where the platform has it: the slot is read on every
// allocation, and the general model makes that a call into the loader.
#if defined(__linux__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local int32_t t_slot = -1;
}  // namespace

// Handed out in turn, so that up to kThreadSlots threads never share one.
int32_t ThreadSlot() {
    int32_t slot = t_slot;
    if (slot < 0) {
        slot = static_cast<int32_t>(g_nextSlot.fetch_add(1, std::memory_order_relaxed) % kThreadSlots);
        t_slot = slot;
    }
    return slot;
}

}  // namespace zd
