// Reading label records and handing labels to the drawing as points.
#include "Lab.h"

namespace E00 {

CLabEntity::~CLabEntity() { UnlinkEntity(*this); }

CLabSection::~CLabSection() { ClearEntities(*this); }

int32_t ReadRecord(CE00Reader& reader, CLabEntity& label, bool doublePrecision) {
    int32_t result = FetchLine(reader);
    if (result == RESULT_END) return RESULT_BAD_FORMAT;
    if (result != RESULT_OK) return result;

    int32_t labelId = 0;
    int32_t polygonId = 0;
    result = SkipInitialSpaces(reader);
    if (result == RESULT_OK) result = TakeInt(reader, &labelId);
    if (result == RESULT_OK) result = TakeInt(reader, &polygonId);
    if (result == RESULT_OK) result = TakeDouble(reader, &label.x);
    if (result != RESULT_OK) return result == RESULT_END ? RESULT_BAD_FORMAT : result;
    label.y = TokenAsDouble(reader);
    // Tokens after y are never looked at.

    if (labelId == -1 && polygonId == 0 && label.x == 0.0 && label.y == 0.0) return RESULT_END;

    // The continuation lines (the label's box) are read past unexamined.
    for (int line = 0; line < (doublePrecision ? 2 : 1); ++line) {
        result = FetchLine(reader);
        if (result == RESULT_END) return RESULT_BAD_FORMAT;
        if (result != RESULT_OK) return result;
    }
    return RESULT_OK;
}

int32_t AddLabelPoints(const CLabSection& labels, DrawingHandle* drawing) {
    int32_t result = RESULT_OK;
    PointDescriptor descriptor;
    for (const CLabEntity* label = labels.first; label && result == RESULT_OK;
         label = label->next) {
        MemFill(&descriptor, 0, sizeof descriptor);
        result = InitShapeDescriptor(&descriptor.header);
        if (result != RESULT_OK) break;
        descriptor.header.size = sizeof descriptor;
        descriptor.header.kind = SHAPE_POINT;
        descriptor.x = label->x;
        descriptor.y = label->y;
        descriptor.z = 0.0;
        descriptor.style = 64;
        descriptor.word64 = 0;
        descriptor.markerSize = 3;
        descriptor.marker = 1007;
        descriptor.color = 255;
        result = AddShape(drawing, 0, SHAPE_POINT, &descriptor.header, 0);
    }
    return result;
}

}  // namespace E00
