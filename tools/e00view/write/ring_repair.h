// Rings made valid as simple features before they are nested. A PAL record
// that walks an arc out and back leaves a spike of no width in its ring,
// and one that passes a node twice makes a ring that touches itself; both
// are invalid polygons for a GIS, though the painter fills them the same.
#ifndef E00VIEW_WRITE_RING_REPAIR_H
#define E00VIEW_WRITE_RING_REPAIR_H

#include <vector>

#include "write/polygon_rings.h"

namespace e00view {

// Removes out-and-back spikes (also those that turn part way along an
// edge, so that no ring runs back along itself), splits a ring at each
// vertex it passes twice, and drops rings of no area. When segments of the rings cross or
// overlap, which no such repair undoes, the rings are left as they came and
// *cross is set.
std::vector<Ring> RepairRings(std::vector<Ring> rings, bool* cross);

}  // namespace e00view

#endif
