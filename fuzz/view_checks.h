// What the e00view targets check of what e00view makes: the layers, and
// the documents a reader would get (GeoJSON, info's JSON, SVG, PNG). A
// fault stops the process through fuzzhost::Fail, so libFuzzer keeps the input.
#ifndef FUZZ_VIEW_CHECKS_H
#define FUZZ_VIEW_CHECKS_H

#include <string>

#include "coverage/coverage.h"
#include "coverage/layers.h"
#include "write/info_writer.h"
#include "write/layer.h"
#include "write/raster.h"

namespace fuzzview {

// One JSON value (RFC 8259) and nothing else: strict numbers, strings of
// UTF-8 with valid escapes, no bare control bytes.
void CheckJson(const std::string& text, const char* what);

// The layers of a coverage: one feature per path, arc, label (when labels
// are wanted) and annotation text, and no layer without features. Every
// feature has a value per field, of the field's type (text in UTF-8, dates
// that are days), and the geometry of its layer's kind: closed rings of at
// least four finite points, lines of two or more points, at most one point.
// Its fields have names of their own (case aside, and none the key or the
// geometry), in UTF-8. Then each layer's GeoJSON passes CheckJson.
void CheckLayers(const e00view::Coverage& coverage, const e00view::LayerRequest& wanted,
                 const e00view::LayerSet& layers);

// What info says of the scan's PRJ section, read without PROJ (whose
// database would cost each input a millisecond): the section's summary
// when it is read, and one sentence naming the file and a line of it when
// it is not. Null for an export without one.
const e00view::CrsReport* ReadPrj(const e00view::TextScan& scan, const std::string& name, e00view::CrsReport* report);

// Well-formed XML in UTF-8 with one svg element; every number in the
// attributes that hold numbers is finite, the viewBox has a size, and path
// data starts with a move.
void CheckSvg(const std::string& svg);

// The raster as PNG, read back by libpng: the size, the kind, the palette
// and every pixel as the raster holds it. Also written as BMP, which must
// say its own size.
void CheckImages(const e00view::Raster& raster);

}  // namespace fuzzview

#endif
