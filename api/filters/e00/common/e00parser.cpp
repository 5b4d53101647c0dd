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
// keyword, so the last one in the file counts. RESULT_NO_MEMORY when the
// section cannot be created; what the section reader gives is not a failure
// of the stream.
template <class Section>
int32_t StartSection(Section*& section, CE00Reader& reader) {
    ReleaseSection(section);
    section = new (kNoThrow) Section;
    if (!section) return RESULT_NO_MEMORY;
    TrackNew(TRACK_OBJECT, section, E00_HERE);
    ReadSection(reader, *section);
    return RESULT_OK;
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
    SetActiveLayer(drawing, &layer);

    CArcSection* arcs = nullptr;
    CLabSection* labels = nullptr;
    CPalSection* polygons = nullptr;

    for (;;) {
        status = FetchLine(reader);
        if (status != RESULT_OK) break;
        SkipInitialSpaces(reader);
        if (HasPrefix(reader.remaining, reader.cursor, "ARC "))
            status = StartSection(arcs, reader);
        else if (HasPrefix(reader.remaining, reader.cursor, "LAB "))
            status = StartSection(labels, reader);
        else if (HasPrefix(reader.remaining, reader.cursor, "PAL "))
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
            if (status == RESULT_OK && labels) AddLabelPoints(*labels, drawing);

            DrawingPoint minimum = {};
            DrawingPoint maximum = {};
            status = ComputeExtent(drawing, 0, &minimum, &maximum, 0);
            if (status == RESULT_OK) {
                SetExtent(drawing, &minimum, &maximum);
                ViewDefaultA(drawing, 0);
                ViewDefaultB(drawing, 0);
            }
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
