// Layers: adding, activating and reading them back.
#include "ov_state.h"
#include "platform/zandrel/zandrel_ext.h"

namespace ov {

namespace {
// AddLayer compares the descriptor's size field with this for equality, so a larger descriptor is
// refused as well.
constexpr int32_t kLayerDescriptorSize = 144;

// Appends one code point as UTF-8 if it fits in the room left; false when it
// does not, so that a truncated name never ends in half a character.
bool PutUtf8(uint32_t code, char* out, int32_t& used, int32_t room) {
    char bytes[4];
    int32_t n;
    if (code < 0x80) {
        bytes[0] = char(code);
        n = 1;
    } else if (code < 0x800) {
        // The lead byte takes the bits above the low six, the next byte those six: 0xE9 gives 0xC3
        // 0xA9.
        bytes[0] = char(0xC0 | (code >> 6));
        bytes[1] = char(0x80 | (code & 0x3F));
        n = 2;
    } else if (code < 0x10000) {
        bytes[0] = char(0xE0 | (code >> 12));
        bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
        bytes[2] = char(0x80 | (code & 0x3F));
        n = 3;
    } else {
        bytes[0] = char(0xF0 | (code >> 18));
        bytes[1] = char(0x80 | ((code >> 12) & 0x3F));
        bytes[2] = char(0x80 | ((code >> 6) & 0x3F));
        bytes[3] = char(0x80 | (code & 0x3F));
        n = 4;
    }
    // Nothing is written and used stays put on failure. With used 2 and room 3, a two-byte
    // character is refused whole.
    if (used + n > room) return false;
    std::memcpy(out + used, bytes, size_t(n));
    used += n;
    return true;
}
}  // namespace

}  // namespace ov

using ov::DrawingState;
using ov::StateOf;

// Every check and the reservation come before the first change, so a failed call adds no layer and
// leaves *layer unwritten.
ORVESSA_API int32_t E00_STDCALL AddLayer(DrawingHandle* drawing,
                                         const LayerDescriptor* descriptor,
                                         LayerHandle* layer, int32_t flags) {
    if (drawing == nullptr || descriptor == nullptr || layer == nullptr)
        return RESULT_NULL_ARGUMENT;
    int32_t fault = RESULT_OK;
    if (zdFaultCheck("AddLayer", &fault)) return fault;
    DrawingState* state = StateOf(drawing);
    if (state == nullptr) return RESULT_BAD_HANDLE;
    if (descriptor->size != ov::kLayerDescriptorSize) return RESULT_BAD_FORMAT;
    if (!ov::ArrayReserve(state->layers, 1)) return RESULT_NO_MEMORY;

    ov::Layer& added = state->layers.data[state->layers.count];
    // The slot may be fresh memory or still hold a layer from before ClearContent. Zeroing it also
    // leaves a 0 after a short name, which is where ovLayerName stops reading.
    std::memset(&added, 0, sizeof(added));
    // The name field has no room for a terminator when it is full: stop at 64.
    for (int32_t i = 0; i < ov::kLayerNameUnits && descriptor->name[i] != 0; ++i)
        added.name[i] = descriptor->name[i];
    added.visible = descriptor->word132;
    added.flags = descriptor->word136;
    // The raised count doubles as the handle: the first layer gets 1, which keeps 0 free to mean
    // none. The index ovLayerName takes is therefore the handle minus 1.
    state->layers.count += 1;
    *layer = state->layers.count;
    return RESULT_OK;
}

ORVESSA_API int32_t E00_STDCALL SetActiveLayer(DrawingHandle* drawing, const LayerHandle* layer) {
    if (drawing == nullptr || layer == nullptr) return RESULT_NULL_ARGUMENT;
    int32_t fault = RESULT_OK;
    if (zdFaultCheck("SetActiveLayer", &fault)) return fault;
    DrawingState* state = StateOf(drawing);
    if (state == nullptr) return RESULT_BAD_HANDLE;
    // Handle 0 is refused too, so this call cannot deselect the active layer.
    if (*layer < 1 || *layer > state->layers.count) return RESULT_BAD_ARGUMENT;
    state->activeLayer = *layer;
    return RESULT_OK;
}

ORVESSA_API int32_t ovLayerCount(const DrawingHandle* drawing) {
    const DrawingState* state = StateOf(drawing);
    return state ? state->layers.count : 0;
}

ORVESSA_API int32_t ovLayerName(const DrawingHandle* drawing, int32_t index, char* name,
                                int32_t capacity) {
    if (name == nullptr || capacity < 1) return RESULT_NULL_ARGUMENT;
    // Set before the remaining checks, so a bad handle or index still leaves the caller an empty
    // string.
    name[0] = '\0';
    const DrawingState* state = StateOf(drawing);
    if (state == nullptr) return RESULT_BAD_HANDLE;
    if (index < 0 || index >= state->layers.count) return RESULT_BAD_ARGUMENT;

    const uint16_t* units = state->layers.data[index].name;
    // One byte is held back for the terminator; a capacity of 1 yields an empty name and
    // RESULT_OK.
    const int32_t room = capacity - 1;
    int32_t used = 0;
    for (int32_t i = 0; units[i] != 0; ++i) {
        uint32_t code = units[i];
        // Reading units[i + 1] stays within the name: units[i] is not 0, so the next unit is at
        // worst the terminator, which fails the range test.
        if (code >= 0xD800 && code <= 0xDBFF && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The extra ++i then steps over the second half.
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;   // a lone surrogate has no UTF-8 form
        }
        if (!ov::PutUtf8(code, name, used, room)) break;
    }
    name[used] = '\0';
    return RESULT_OK;
}

ORVESSA_API int32_t ovActiveLayer(const DrawingHandle* drawing) {
    const DrawingState* state = StateOf(drawing);
    return state ? state->activeLayer : 0;
}
