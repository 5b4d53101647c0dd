// The coverage's coordinate system handed on with its layers: a GeoPackage
// names it, and GeoJSON, which RFC 7946 has in longitude and latitude on
// WGS 84, gets its positions taken there.
#ifndef E00VIEW_COVERAGE_LONLAT_H
#define E00VIEW_COVERAGE_LONLAT_H

#include <memory>
#include <string>
#include <vector>

#include "coverage/coverage.h"
#include "write/layer.h"

namespace e00view {

// The coverage's CRS as the layers carry it: its EPSG code where PROJ
// identifies one, its WKT, its name; undefined when it is not known.
CoordinateSystem LayerCrs(const Coverage& coverage);

// What info says of the coverage's coordinate system and of the operations
// that take its positions (the arcs' vertices and the label points, as the
// scan read them) to WGS 84, with how many each took; a sentence in
// *problem when there are none in a build that could have them. name
// names the file.
CrsReport ReportCrs(const Coverage& coverage, const std::string& name, std::string* problem);

// PROJ's operations from the CRS of the coverage's PRJ section to longitude
// and latitude on WGS 84, the best one for each position. Reading the
// section into a CRS and finding the operations take PROJ's database a
// while, so both are done on a thread of their own from the start, while
// the layers are built; the coverage's scan stays as it is until Apply (or
// the destructor) has waited for them.
class LonLatOperation {
public:
    // name names the file in the sentences.
    LonLatOperation(const Coverage& coverage, const std::string& name);
    ~LonLatOperation();
    LonLatOperation(const LonLatOperation&) = delete;
    LonLatOperation& operator=(const LonLatOperation&) = delete;

    // The layers' positions in longitude and latitude, each distinct one
    // through PROJ once, over threads threads (0: as many as the machine
    // has). Without a known CRS or an operation the layers keep their
    // coordinates and a sentence in notes says why; positions taken by a
    // ballpark operation get one too, and so do positions PROJ cannot
    // place, which are left out (a ring, line or point without enough of
    // them goes with them). Memory that runs out, here or where the
    // operation was made, throws, as anywhere else in the file's work.
    void Apply(unsigned threads, const std::vector<Layer*>& layers, std::vector<std::string>* notes);

    struct Making;

private:
    const Coverage& coverage_;
    const std::string name_;
    std::unique_ptr<Making> making_;
};

}  // namespace e00view

#endif
