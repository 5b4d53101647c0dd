// The coverage as the layers a GIS loads: polygons (the drawing's paths,
// with the PAT), arcs (e00view's read of the ARC section, with the AAT or
// the arc's own numbers), labels (the LAB records, with the PAT record of
// their polygon or, in a point coverage, their own), annotation and nodes
// (the NAT's records, placed where the arcs end); every INFO table no layer
// holds comes after them as a table without geometry.
#ifndef E00VIEW_COVERAGE_LAYERS_H
#define E00VIEW_COVERAGE_LAYERS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "coverage/coverage.h"
#include "coverage/text_encoding.h"
#include "write/layer.h"

namespace e00view {

struct LayerRequest {
    CodePage codePage = CodePage::Windows1252;   // for text that is not UTF-8
    bool labels = true;                          // false: no labels layer (--no-labels)
};

// RESULT_OK and the layers that have features, or the vector kernel's
// result when the drawing's shapes cannot be had. What the layers leave
// out, or write as the file has it where no GIS would take it, goes into
// notes, one sentence each naming the file (name).
int32_t BuildLayers(const Coverage& coverage, const LayerRequest& request, const std::string& name, LayerSet* layers,
                    std::vector<std::string>* notes);

// The names of the layers a coverage can have, in their order.
extern const char* const kLayerNames[5];

}  // namespace e00view

#endif
