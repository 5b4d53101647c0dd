// The stream parser: header check, section keywords, end marker, and the
// drawing's shapes and extent built from the sections at the end.
#include "Arc.h"
#include "Lab.h"
#include "Pal.h"
#include "e00.h"

namespace E00 {

namespace {

const char kLayerName[] = "Default";

template <class Section>
void ReleaseSection(Section*& section) {
    if (!section) return;
    TrackDelete(TRACK_OBJECT, section, E00_HERE);
    delete section;
    section = nullptr;
}

// A keyword line starts a new section in place of an earlier one of the same
// keyword, so the last one in the file counts. A record the section reader
// finds cut or malformed costs that record and the ones after it, not the
// stream; any other failure (memory, the kernel, the file) ends the parse.
template <class Section>
int32_t StartSection(Section*& section, CE00Reader& reader) {
    ReleaseSection(section);
    section = new (kNoThrow) Section;
    if (!section) return RESULT_NO_MEMORY;
    const int32_t tracked = TrackNew(TRACK_OBJECT, section, E00_HERE);
    if (tracked != RESULT_OK) {
        delete section;   // never registered, so not unregistered either
        section = nullptr;
        return tracked;
    }
    const int32_t result = ReadSection(reader, *section);
    return result == RESULT_BAD_FORMAT ? RESULT_OK : result;
}

// Exports write a section's keyword line as the keyword, spaces and its
// precision 2 or 3, and nothing else. Annotation text, INFO data and log
// lines that merely begin with a keyword start nothing.
bool IsKeywordLine(const CE00Reader& reader, const char* keyword) {
    if (!HasPrefix(reader.remaining, reader.cursor, keyword)) return false;
    const char* at = reader.cursor;
    const char* const end = reader.cursor + reader.remaining;
    for (const char* k = keyword; *k != 0; ++k) ++at;   // past the keyword and its space
    while (at < end && *at == ' ') ++at;
    if (at == end || (*at != '2' && *at != '3')) return false;
    for (++at; at < end; ++at)
        if (*at != ' ') return false;
    return true;
}

// The drawing's extent, stored with its default view.
int32_t StoreExtent(DrawingHandle* drawing) {
    DrawingPoint minimum = {};
    DrawingPoint maximum = {};
    int32_t status = ComputeExtent(drawing, 0, &minimum, &maximum, 0);
    if (status == RESULT_OK) status = SetExtent(drawing, &minimum, &maximum);
    if (status == RESULT_OK) status = ViewDefaultA(drawing, 0);
    if (status == RESULT_OK) status = ViewDefaultB(drawing, 0);
    return status;
}

void FillLayerDescriptor(LayerDescriptor& layer) {
    MemFill(&layer, 0, sizeof layer);
    layer.size = sizeof layer;
    const int32_t capacity = sizeof layer.name / sizeof layer.name[0];
    for (int32_t i = 0; i < capacity; ++i) {
        layer.name[i] = static_cast<uint8_t>(kLayerName[i]);
        if (kLayerName[i] == 0) break;
    }
    layer.name[capacity - 1] = 0;
    layer.word132 = 1;
    layer.word136 = 0;
    layer.word140 = 0;
}

}  // namespace

int32_t CheckHeader(CE00Reader& reader) {
    const int32_t result = FetchLine(reader);
    if (result == RESULT_END) return RESULT_BAD_FORMAT;
    if (result != RESULT_OK) return result;
    SkipInitialSpaces(reader);
    if (!HasPrefix(reader.remaining, reader.cursor, "EXP")) return RESULT_BAD_FORMAT;
    if (NextToken(reader) != RESULT_OK) return RESULT_BAD_FORMAT;
    // Only uncompressed exports: the second token begins with 0.
    if (!HasPrefix(reader.remaining, reader.cursor, "0")) return RESULT_BAD_FORMAT;
    return RESULT_OK;
}

int32_t ParseStream(DrawingHandle* drawing, CE00Reader& reader) {
    if (!drawing) return RESULT_NULL_ARGUMENT;
    int32_t status = CheckHeader(reader);
    if (status != RESULT_OK) return status;

    LayerDescriptor layerDescriptor;
    FillLayerDescriptor(layerDescriptor);
    LayerHandle layer = 0;
    status = AddLayer(drawing, &layerDescriptor, &layer, 0);
    if (status != RESULT_OK) return status;
    // Shapes added without an active layer would go elsewhere.
    status = SetActiveLayer(drawing, &layer);
    if (status != RESULT_OK) return status;

    CArcSection* arcs = nullptr;
    CLabSection* labels = nullptr;
    CPalSection* polygons = nullptr;

    for (;;) {
        status = FetchLine(reader);
        if (status != RESULT_OK) break;
        SkipInitialSpaces(reader);
        if (IsKeywordLine(reader, "ARC "))
            status = StartSection(arcs, reader);
        else if (IsKeywordLine(reader, "LAB "))
            status = StartSection(labels, reader);
        else if (IsKeywordLine(reader, "PAL "))
            status = StartSection(polygons, reader);
        if (status != RESULT_OK) break;
    }

    if (status == RESULT_END) {
        // The buffer still holds the last line of the file, whoever read it;
        // the marker must stand at its very start.
        status = HasPrefix(reader.lineLength, reader.line, "EOS") ? RESULT_OK : RESULT_BAD_FORMAT;
        if (status == RESULT_OK) {
            if (polygons) {
                // Built once for all polygons. Without memory for it the
                // lookups walk the ARC list and give the same paths, slowly.
                ArcIndex index;
                (void)BuildArcIndex(index, arcs);
                // The first polygon record is the coverage's outside and is never drawn.
                const CPalEntity* polygon = polygons->first ? polygons->first->next : nullptr;
                for (; polygon && status == RESULT_OK; polygon = polygon->next)
                    status = BuildPolygonPath(index, drawing, *polygon);
                ReleaseArcIndex(index);
            } else if (arcs) {
                status = AddPolylines(*arcs, drawing);
            }
            if (status == RESULT_OK && labels) status = AddLabelPoints(*labels, drawing);
            // The shapes that were added get their extent either way; a
            // failed building stays the result, since shapes are missing.
            const int32_t extent = StoreExtent(drawing);
            if (status == RESULT_OK) status = extent;
        }
    }

    ReleaseSection(arcs);
    ReleaseSection(labels);
    ReleaseSection(polygons);
    return status;
}

void PadExtent(DrawingHandle* drawing) {
    if (!drawing) return;
    const double dx = (drawing->maximum.x - drawing->minimum.x) * 0.005;
    const double dy = (drawing->maximum.y - drawing->minimum.y) * 0.005;
    drawing->minimum.x -= dx;
    drawing->minimum.y -= dy;
    drawing->maximum.x += dx;
    drawing->maximum.y += dy;
}

}  // namespace E00
