// A PRJ section as a coordinate reference system, through PROJ, and the
// operations that take its coordinates to longitude/latitude on WGS 84.
// A coordinate system holds a PROJ context of its own, which its copies and
// the transforms made from it share, so all of them stay in one thread (a
// transform's copies of its operations, one a thread, have contexts of
// their own). A build without PROJ (Windows) still reads the section, names
// it by what it says, and has no operation.
#ifndef PROJECTION_COORDINATE_SYSTEM_H
#define PROJECTION_COORDINATE_SYSTEM_H

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "prj_section.h"

namespace projection {

// True in a build that can name a CRS and transform coordinates.
bool CanReproject();
// "PROJ 9.1.1, database /usr/share/proj/proj.db": the library this build
// runs and the database it finds (or that it finds none); "" without PROJ.
std::string ProjVersion();

struct CrsState;
struct OperationHandles;
struct LonLatTransform;

class CoordinateSystem {
public:
    const PrjSection& section() const;

    // What the CRS is called and written as. Where PROJ finds an EPSG entry
    // equivalent to it, that entry stands in for it, with its name and
    // code. Finding it is a search of PROJ's database that costs more than
    // all the rest of a convert of a large coverage, so it waits for the
    // first of these to be asked; the operation to WGS 84 does not need it.
    const std::string& name() const;         // "NAD27 / UTM zone 13N"; without PROJ, Summary(section)
    const std::string& epsg() const;         // "EPSG:26713" when PROJ identifies the CRS, else ""
    const std::string& wkt() const;          // as GDAL reads it in an .aux.xml; "" without PROJ
    const std::string& definition() const;   // PROJ's string for it ("+proj=utm +zone=13 ..."); "" without PROJ
    const std::string& axisMapping() const;  // the coverage's x and y as the CRS's axes: "1,2", or "2,1" for latitude first

private:
    friend bool MakeCoordinateSystem(const PrjSection&, const std::string&, CoordinateSystem*, std::string*);
    friend bool MakeLonLatTransform(const CoordinateSystem&, const std::string&, LonLatTransform*, std::string*);
    friend size_t PlacedOnTheEarth(const CoordinateSystem&, const double*, size_t);
    std::shared_ptr<CrsState> state_;
};

// False and one sentence naming the file (and the line where one is to
// blame) when PROJ cannot make a CRS of what the section says.
bool MakeCoordinateSystem(const PrjSection& section, const std::string& name, CoordinateSystem* crs,
                          std::string* problem);

// How many of count points (x then y, in the CRS's units, packed one after
// the other) the CRS's own projection takes to a longitude and latitude on
// its datum and back to where they were. None, for parameters that make no
// map of the earth around them: such a CRS would place nothing. count in a
// build without PROJ, which cannot tell.
size_t PlacedOnTheEarth(const CoordinateSystem& crs, const double* xy, size_t count);

// One of the operations PROJ takes positions to longitude/latitude on
// WGS 84 by.
struct Operation {
    std::string name;         // "Inverse of UTM zone 13N + NAD27 to WGS 84 (6)"
    std::string definition;   // PROJ's pipeline for it, in the CRS's axis order and WGS 84's
    double accuracy = -1;     // in metres; negative when PROJ does not know it
    bool ballpark = false;    // no datum shift known: the datum is taken as WGS 84's
    size_t positions = 0;     // how many of the positions a transform handed in it took
};

// The operations PROJ has to WGS 84, offline and without grids it lacks,
// and for each position the best of those whose area of use holds it: as
// PROJ places positions for GDAL, so that a coverage across two areas gets
// the better operation in each. Made from the CRS as the section says it,
// so the same before and after its EPSG entry is looked up.
struct LonLatTransform {
    std::shared_ptr<OperationHandles> handles;
};

// False and the sentence why when PROJ has no operation, or there is no
// PROJ in this build.
bool MakeLonLatTransform(const CoordinateSystem& crs, const std::string& name, LonLatTransform* transform,
                         std::string* problem);

// Transforms count points in place, each an x then a y double, points
// packed one after the other; a point that cannot be transformed becomes
// infinite. The number of such points among those that were finite. A large
// count is split over up to threads threads (0: as many as the machine
// has), each with a PROJ context of its own. The operations that took
// points go in *used when it is given, most points first.
size_t Transform(const LonLatTransform& transform, double* xy, size_t count, unsigned threads = 1,
                 std::vector<Operation>* used = nullptr);

// Transform's work beside the calling thread, which may use the points from
// the first on as they come: WaitFor(n) returns once the first n are done,
// helping with the work meanwhile. The points stay where they are, and the
// transform alive, until Finish, which the destructor calls.
class BackgroundTransform {
public:
    BackgroundTransform(const LonLatTransform& transform, double* xy, size_t count, unsigned threads);
    ~BackgroundTransform();
    BackgroundTransform(const BackgroundTransform&) = delete;
    BackgroundTransform& operator=(const BackgroundTransform&) = delete;

    void WaitFor(size_t n);
    // Waits for all of them; Transform's number.
    size_t Finish();
    // After Finish: the operations that took points, most points first.
    std::vector<Operation> Used() const;

    struct Work;

private:
    void HandBack(size_t n, bool eager);
    std::unique_ptr<Work> work_;
};

}  // namespace projection

#endif
