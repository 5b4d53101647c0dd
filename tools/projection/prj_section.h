// The PRJ section of an export: keyword lines (Projection, Zone, Fipszone,
// Quadrant, Datum, Spheroid, Units, Zunits, Xshift, Yshift), then
// Parameters and the projection's values, one a line, in its own order:
// angles as decimal degrees or as degrees, minutes and seconds
// ("-96  0  0.000"), lengths in metres whatever Units says. This reads them
// into what they say; coordinate_system.h turns that into a CRS.
#ifndef PROJECTION_PRJ_SECTION_H
#define PROJECTION_PRJ_SECTION_H

#include <string>
#include <vector>

namespace projection {

enum class Method {
    Geographic,
    Utm,
    StatePlane,
    Albers,
    Lambert,              // conformal conic, two standard parallels
    TransverseMercator,
    Polyconic,
    Mercator,
    PolarStereographic,
    LambertAzimuthal,     // equal area
    EquidistantConic,
};

enum class Unit { Metres, UsFeet, Degrees };

// One row per spheroid and per datum the exports name, found by its
// keyword or any of its aliases (the same thing under another name), and
// named by the keyword in sentences and summaries.
struct Spheroid {
    const char* keyword;      // "GRS1980"
    const char* aliases;      // other keywords for it, space separated: "GRS80"
    const char* epsg;         // its EPSG ellipsoid: "7019"
    const char* name;         // "GRS 1980"
    double semiMajor;         // metres
    double inverseFlattening; // 0 for a sphere
};

struct Datum {
    const char* keyword;      // "ED50"
    const char* aliases;      // "EUR"
    const char* epsg;         // its EPSG geographic CRS: "4230"
    const char* spheroid;     // the keyword of its spheroid, which a section that names none takes
};

// The rows, and the one a keyword names (as written, in any case); null
// for a keyword that is none of them.
const std::vector<Spheroid>& Spheroids();
const std::vector<Datum>& Datums();
const Spheroid* FindSpheroid(const std::string& keyword);
const Datum* FindDatum(const std::string& keyword);

struct PrjSection {
    Method method = Method::Geographic;
    std::string projection;            // the keyword as written, in capitals
    int zone = 0;                      // UTM zone 1 to 60, or the State Plane FIPS zone
    bool south = false;                // UTM: the zone's southern half
    int quadrant = 0;                  // read, as written; no projection here needs it
    const Datum* datum = nullptr;      // null: none named
    const Spheroid* spheroid = nullptr;  // the datum's, the one named, or Clarke 1866
    Unit units = Unit::Metres;
    // In the projection's order; angles in degrees, lengths in metres.
    std::vector<double> parameters;
    long zoneLine = 0;                 // where Zone or Fipszone was, for later sentences
    long parametersLine = 0;           // where Parameters was (else Projection), for later sentences
    // What the reader passed over, one sentence each naming the line: a
    // keyword given again, whose first line is the one read, as GDAL reads it.
    std::vector<std::string> notes;
};

// Whether section.parameters are as many as its projection takes, in one
// of its layouts: LAMBERT_AZIMUTHAL with or without the sphere's radius,
// EQUIDISTANT_CONIC by the number of standard parallels its first value
// gives, none for UTM (a point in the zone is read into the zone). A
// section the reader made always does; one made otherwise may not.
bool HoldsItsParameters(const PrjSection& section);

// Reads the section's lines (without the ~ separators), lineNumbers[i]
// being where lines[i] stands in the file. False and one sentence,
// "NAME, line N: what was not understood", when they do not describe a
// coordinate system this reader knows. keywordLine is where the PRJ line
// that opens the section stands, for a section with no lines.
bool ReadPrjSection(const std::vector<std::string>& lines, const std::vector<long>& lineNumbers,
                    const std::string& name, PrjSection* section, std::string* problem, long keywordLine = 0);

// A few words for what the section says, for a build that has no CRS to
// name it by: "UTM zone 13, NAD27, metres".
std::string Summary(const PrjSection& section);

}  // namespace projection

#endif
