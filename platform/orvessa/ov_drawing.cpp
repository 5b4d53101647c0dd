// Drawing lifetime: setting up, emptying and releasing the kernel's state.
#include <atomic>

#include "ov_state.h"
#include "platform/zandrel/zandrel_ext.h"

namespace ov {

namespace {
// Drawings whose state exists; hosts and tests check it for leaks.
std::atomic<int32_t> g_liveDrawings{0};

// Returns null when memory runs out. Otherwise the caller owns the state and must hand it to
// DeleteState, because the arrays own storage of their own.
DrawingState* NewState() {
    DrawingState* state = static_cast<DrawingState*>(std::malloc(sizeof(DrawingState)));
    if (state == nullptr) return nullptr;
    std::memset(state, 0, sizeof(DrawingState));
    state->magic = kStateMagic;
    ArrayInit(state->layers);
    ArrayInit(state->shapes);
    ArrayInit(state->xy);
    ArrayInit(state->zw);
    ArrayInit(state->types);
    return state;
}

void DeleteState(DrawingState* state) {
    ArrayRelease(state->layers);
    ArrayRelease(state->shapes);
    ArrayRelease(state->xy);
    ArrayRelease(state->zw);
    ArrayRelease(state->types);
    state->magic = 0;
    std::free(state);
}

// Gives a handle that is not ours yet a fresh, empty state.
int32_t SetUp(DrawingHandle* drawing) {
    // The handle is written only once the allocation has succeeded, so on RESULT_NO_MEMORY it
    // keeps its old contents and the live count does not move.
    DrawingState* state = NewState();
    if (state == nullptr) return RESULT_NO_MEMORY;
    drawing->state = state;
    drawing->magic = kDrawingMagic;
    g_liveDrawings.fetch_add(1, std::memory_order_relaxed);
    return RESULT_OK;
}
}  // namespace

// Only the counts go back to 0 and no array is released here, so the next drawing can refill the
// same storage. InitDrawing and EmptyDrawing reuse a state through this function alone: a new
// content field must be reset here too, or it carries over.
void ClearContent(DrawingState& state) {
    state.layers.count = 0;
    state.shapes.count = 0;
    state.xy.count = 0;
    state.zw.count = 0;
    state.types.count = 0;
    state.activeLayer = 0;
    state.options = 0;
    state.hasDefaultView = 0;
    std::memset(&state.bounds, 0, sizeof state.bounds);
    std::memset(&state.defaultMinimum, 0, sizeof(DrawingPoint));
    std::memset(&state.defaultMaximum, 0, sizeof(DrawingPoint));
}

}  // namespace ov

using ov::DrawingState;
using ov::StateOf;

ORVESSA_API int32_t E00_STDCALL InitDrawing(DrawingHandle* drawing) {
    if (drawing == nullptr) return RESULT_NULL_ARGUMENT;
    int32_t fault = RESULT_OK;
    if (zdFaultCheck("InitDrawing", &fault)) return fault;
    // A second InitDrawing must not leak the first one's state.
    if (DrawingState* state = StateOf(drawing)) {
        ov::ClearContent(*state);
        return RESULT_OK;
    }
    return ov::SetUp(drawing);
}

// Also works as a first call: a handle without a state gets one, just as in InitDrawing.
ORVESSA_API int32_t E00_STDCALL EmptyDrawing(DrawingHandle* drawing) {
    if (drawing == nullptr) return RESULT_NULL_ARGUMENT;
    int32_t fault = RESULT_OK;
    if (zdFaultCheck("EmptyDrawing", &fault)) return fault;
    if (DrawingState* state = StateOf(drawing)) {
        ov::ClearContent(*state);
        return RESULT_OK;
    }
    return ov::SetUp(drawing);
}

ORVESSA_API int32_t E00_STDCALL FreeDrawing(DrawingHandle* drawing) {
    if (drawing == nullptr) return RESULT_NULL_ARGUMENT;
    DrawingState* state = StateOf(drawing);
    if (state == nullptr) return RESULT_OK;   // zero-filled or already freed
    ov::DeleteState(state);
    // The handle belongs to the caller and outlives the state. Clearing both fields keeps a second
    // FreeDrawing from releasing the same memory again.
    drawing->state = nullptr;
    drawing->magic = 0;
    // Pairs with the increment in SetUp. Relaxed order is enough for a plain tally that guards no
    // other data.
    ov::g_liveDrawings.fetch_sub(1, std::memory_order_relaxed);
    return RESULT_OK;
}

ORVESSA_API int32_t ovLiveDrawings(void) {
    return ov::g_liveDrawings.load(std::memory_order_relaxed);
}
