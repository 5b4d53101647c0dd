#include "prj_section.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace projection {

namespace {

// The spheroids and datums the exports name, each with its EPSG entry. A
// datum's geographic CRS comes from PROJ's database; a spheroid alone is
// built from the numbers here, which are its EPSG ellipsoid's.
const std::vector<Spheroid> kSpheroids = {
    {"CLARKE1866", "", "7008", "Clarke 1866", 6378206.4, 294.978698213898},
    {"CLARKE1880", "", "7012", "Clarke 1880 (RGS)", 6378249.145, 293.465},
    {"GRS1980", "GRS80", "7019", "GRS 1980", 6378137.0, 298.257222101},
    {"WGS84", "", "7030", "WGS 84", 6378137.0, 298.257223563},
    {"WGS72", "", "7043", "WGS 72", 6378135.0, 298.26},
    {"GRS1967", "", "7036", "GRS 1967", 6378160.0, 298.247167427},
    {"BESSEL", "", "7004", "Bessel 1841", 6377397.155, 299.1528128},
    {"INTERNATIONAL1909", "INTERNATIONAL", "7022", "International 1924", 6378388.0, 297.0},
    {"AIRY", "", "7001", "Airy 1830", 6377563.396, 299.3249646},
    {"AUSTRALIAN", "", "7003", "Australian National Spheroid", 6378160.0, 298.25},
    {"KRASOVSKY", "KRASSOVSKY", "7024", "Krassowsky 1940", 6378245.0, 298.3},
    {"EVEREST", "", "7015", "Everest 1830 (1937 Adjustment)", 6377276.345, 300.8017},
    {"HELMERT1906", "", "7020", "Helmert 1906", 6378200.0, 298.3},
    // The reference sphere of the older azimuthal sections; EPSG has since
    // deprecated its entry for this radius.
    {"SPHERE", "", "7047", "Sphere of radius 6370997 m", 6370997.0, 0.0},
};

const std::vector<Datum> kDatums = {
    {"NAD27", "", "4267", "CLARKE1866"},
    {"NAD83", "", "4269", "GRS1980"},
    {"WGS84", "", "4326", "WGS84"},
    {"WGS72", "", "4322", "WGS72"},
    {"ED50", "EUR", "4230", "INTERNATIONAL1909"},
    {"GDA94", "", "4283", "GRS1980"},
};

// Each projection's Parameters by kind, in order: o a longitude, a a
// latitude, k a scale factor, e a length in metres (the false easting,
// then the false northing), r a sphere's radius, n the number of standard
// parallels. Several layouts where the section may be written more than
// one way.
struct MethodDef {
    const char* keyword;
    Method method;
    const char* label;   // for Summary
    const char* layouts[2];
};

const MethodDef kMethods[] = {
    {"GEOGRAPHIC", Method::Geographic, "longitude/latitude", {"", nullptr}},
    // A zone, or a point in it (longitude, latitude) when no Zone is given.
    {"UTM", Method::Utm, "UTM", {"", "oa"}},
    {"STATEPLANE", Method::StatePlane, "State Plane", {"", nullptr}},
    // standard parallels, central meridian, latitude of origin, false easting and northing
    {"ALBERS", Method::Albers, "Albers equal area conic", {"aaoaee", nullptr}},
    {"LAMBERT", Method::Lambert, "Lambert conformal conic", {"aaoaee", nullptr}},
    // scale factor, central meridian, latitude of origin, false easting and northing
    {"TRANSVERSE", Method::TransverseMercator, "transverse Mercator", {"koaee", nullptr}},
    // central meridian, latitude of origin (or of true scale), false easting and northing
    {"POLYCONIC", Method::Polyconic, "polyconic", {"oaee", nullptr}},
    {"MERCATOR", Method::Mercator, "Mercator", {"oaee", nullptr}},
    {"POLAR", Method::PolarStereographic, "polar stereographic", {"oaee", nullptr}},
    // centre's longitude and latitude, false easting and northing; older
    // sections put the radius of the reference sphere first.
    {"LAMBERT_AZIMUTHAL", Method::LambertAzimuthal, "Lambert azimuthal equal area", {"oaee", "roaee"}},
    // the number of standard parallels, then the one or two of them,
    // central meridian, latitude of origin, false easting and northing
    {"EQUIDISTANT_CONIC", Method::EquidistantConic, "equidistant conic", {"naoaee", "naaoaee"}},
};

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Whether keyword (in capitals) is the row's keyword or one of its aliases.
bool Names(const char* rowKeyword, const char* aliases, const std::string& keyword) {
    if (keyword == rowKeyword) return true;
    for (const std::string& alias : Words(aliases))
        if (keyword == alias) return true;
    return false;
}

// The keywords a sentence lists as the ones known.
template <typename Row>
std::string KeywordList(const std::vector<Row>& rows) {
    std::string list;
    for (const Row& row : rows) list += (list.empty() ? "" : ", ") + std::string(row.keyword);
    return list;
}

bool ReadNumber(const std::string& word, double* value) {
    const char* first = word.data();
    const char* last = first + word.size();
    if (first != last && *first == '+') ++first;
    std::from_chars_result r = std::from_chars(first, last, *value);
    return r.ec == std::errc() && r.ptr == last && std::isfinite(*value);
}

bool ReadWhole(const std::string& word, int* value) {
    double number = 0;
    if (!ReadNumber(word, &number) || number != std::floor(number) || std::fabs(number) > 1e6) return false;
    *value = static_cast<int>(number);
    return true;
}

// One Parameters line: a number, or degrees, minutes and seconds, the sign
// the degrees' ("-0 30 0" is half a degree west).
bool ReadParameter(const std::vector<std::string>& words, bool angle, double* value) {
    if (words.size() == 1) return ReadNumber(words[0], value);
    double d = 0, m = 0, s = 0;
    if (!angle || words.size() != 3 || !ReadNumber(words[0], &d) || !ReadNumber(words[1], &m) ||
        !ReadNumber(words[2], &s) || m < 0 || m >= 60 || s < 0 || s >= 60 || d != std::floor(d))
        return false;
    const double magnitude = std::fabs(d) + m / 60.0 + s / 3600.0;
    *value = words[0][0] == '-' ? -magnitude : magnitude;
    return true;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// What the layout's parameter k is called in a sentence: by its kind, and
// a length by its place, the false easting before the false northing.
const char* KindName(const char* layout, size_t k) {
    const char kind = layout[k];
    if (kind == 'e') return layout[k + 1] == 'e' ? "false easting" : "false northing";
    switch (kind) {
    case 'o': return "longitude";
    case 'a': return "latitude";
    case 'k': return "scale factor";
    case 'r': return "sphere radius";
    default: return "number of standard parallels";
    }
}

// The values a kind can take in any map of the earth, as a sentence gives
// them; PROJ takes more, and places nothing with them. A scale factor on
// the central meridian is near 1 in every map, a false origin within the
// earth's reach, a sphere one the size of the earth.
struct Range {
    double low, high;
    const char* text;
};

Range RangeOf(char kind) {
    switch (kind) {
    case 'o': return {-360.0, 360.0, "-360 to 360"};
    case 'a': return {-90.0, 90.0, "-90 to 90"};
    case 'k': return {0.1, 10.0, "0.1 to 10"};
    case 'r': return {6.0e6, 7.0e6, "6000000 to 7000000 metres"};
    case 'n': return {1.0, 2.0, "1 or 2"};
    default: return {-1.0e9, 1.0e9, "-1e9 to 1e9 metres"};
    }
}

bool InRange(char kind, double value) {
    const Range range = RangeOf(kind);
    if (kind == 'n') return value == 1.0 || value == 2.0;
    return value >= range.low && value <= range.high;
}

// Parallels whose cone has no angle or no size, which PROJ cannot invert:
// for a conic projection, standard parallels as far south of the equator
// as north of it (a cylinder; with one parallel, the equator itself), and
// for the conformal one a standard parallel at a pole (a cone shrunk to
// its apex). Mercator's latitude of true scale at a pole has no scale at
// all. The index of the value to blame and what is wrong with it, or -1.
int Degenerate(const PrjSection& section, std::string* why) {
    const std::vector<double>& p = section.parameters;
    if (!HoldsItsParameters(section)) return -1;
    auto cylinder = [&](double first, double second, int blame) {
        if (std::fabs(first + second) >= 1e-9) return -1;
        *why = first == second ? "a standard parallel on the equator makes the cone a cylinder"
                               : "standard parallels as far south of the equator as north of it make the cone a cylinder";
        return blame;
    };
    switch (section.method) {
    case Method::Albers:
        return cylinder(p[0], p[1], 1);
    case Method::Lambert:
        for (int i = 0; i < 2; ++i) {
            if (std::fabs(p[i]) == 90.0) {
                *why = "a standard parallel at the pole shrinks the conformal cone to a point";
                return i;
            }
        }
        return cylinder(p[0], p[1], 1);
    case Method::EquidistantConic:
        return p[0] == 2.0 ? cylinder(p[1], p[2], 2) : cylinder(p[1], p[1], 1);
    case Method::Mercator:
        if (std::fabs(p[1]) != 90.0) return -1;
        *why = "a latitude of true scale at the pole leaves Mercator no scale";
        return 1;
    default:
        return -1;
    }
}

struct Keyword {
    std::string value;   // as written, after the keyword
    long line = 0;       // 0: not given
};

}  // namespace

const std::vector<Spheroid>& Spheroids() { return kSpheroids; }
const std::vector<Datum>& Datums() { return kDatums; }

const Spheroid* FindSpheroid(const std::string& keyword) {
    const std::string key = Upper(keyword);
    for (const Spheroid& s : kSpheroids)
        if (Names(s.keyword, s.aliases, key)) return &s;
    return nullptr;
}

const Datum* FindDatum(const std::string& keyword) {
    const std::string key = Upper(keyword);
    for (const Datum& d : kDatums)
        if (Names(d.keyword, d.aliases, key)) return &d;
    return nullptr;
}

bool ReadPrjSection(const std::vector<std::string>& lines, const std::vector<long>& lineNumbers,
                    const std::string& name, PrjSection* section, std::string* problem, long keywordLine) {
    *section = PrjSection{};
    auto lineOf = [&](size_t i) { return i < lineNumbers.size() ? lineNumbers[i] : static_cast<long>(i + 1); };
    auto at = [&](long line) { return name + ", line " + std::to_string(line) + ": "; };
    auto fail = [&](long line, const std::string& what) {
        *problem = at(line) + what;
        return false;
    };

    Keyword projection, zone, fipszone, quadrant, datum, spheroid, units, xshift, yshift;
    struct Value {
        std::vector<std::string> words;
        long line;
    };
    std::vector<Value> values;
    long parametersLine = 0;
    // A section with no lines at all is told at its PRJ line.
    long firstLine = lines.empty() ? keywordLine : lineOf(0);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string text = lines[i];
        const size_t comment = text.find("/*");
        if (comment != std::string::npos) text.erase(comment);
        std::vector<std::string> words = Words(text);
        if (words.empty()) continue;
        if (parametersLine != 0) {
            values.push_back(Value{words, lineOf(i)});
            continue;
        }
        const std::string key = Upper(words[0]);
        std::string rest;
        for (size_t w = 1; w < words.size(); ++w) rest += (w > 1 ? " " : "") + words[w];
        Keyword* slot = key == "PROJECTION" ? &projection
                        : key == "ZONE"     ? &zone
                        : key == "FIPSZONE" ? &fipszone
                        : key == "QUADRANT" ? &quadrant
                        : key == "DATUM"    ? &datum
                        : key == "SPHEROID" ? &spheroid
                        : key == "UNITS"    ? &units
                        : key == "XSHIFT"   ? &xshift
                        : key == "YSHIFT"   ? &yshift
                                            : nullptr;
        // Heights, which the shapes do not have: a second line changes nothing read.
        if (key == "ZUNITS") continue;
        if (key == "PARAMETERS") {
            parametersLine = lineOf(i);
            if (words.size() > 1) values.push_back(Value{std::vector<std::string>(words.begin() + 1, words.end()), lineOf(i)});
            continue;
        }
        if (!slot) return fail(lineOf(i), Quoted(words[0]) + " is not a keyword of a PRJ section");
        if (slot->line != 0) {
            section->notes.push_back(at(lineOf(i)) + "a second " + words[0] + " line, passed over: the one on line " +
                                     std::to_string(slot->line) + " is read");
            continue;
        }
        if (rest.empty()) return fail(lineOf(i), words[0] + " has no value");
        *slot = Keyword{rest, lineOf(i)};
    }

    if (projection.line == 0) return fail(firstLine, "the PRJ section names no Projection");
    const MethodDef* def = nullptr;
    for (const MethodDef& m : kMethods)
        if (Upper(projection.value) == m.keyword) def = &m;
    if (!def && Upper(projection.value) == "CARTESIAN")
        return fail(projection.line, "CARTESIAN coordinates lie on a plane with no place on the earth");
    if (!def) return fail(projection.line, "the projection " + Quoted(projection.value) + " is not one e00view knows");
    section->method = def->method;
    section->projection = def->keyword;
    const bool geographic = def->method == Method::Geographic;

    // Datum and spheroid: the datum's spheroid unless another is named.
    if (datum.line != 0) {
        section->datum = FindDatum(datum.value);
        if (!section->datum)
            return fail(datum.line, "the datum " + Quoted(datum.value) + " is not one e00view knows (" +
                                        KeywordList(kDatums) + ")");
    }
    if (spheroid.line != 0) {
        section->spheroid = FindSpheroid(spheroid.value);
        if (!section->spheroid)
            return fail(spheroid.line, "the spheroid " + Quoted(spheroid.value) + " is not one e00view knows (" +
                                           KeywordList(kSpheroids) + ")");
        if (section->datum && FindSpheroid(section->datum->spheroid) != section->spheroid)
            return fail(spheroid.line, "the spheroid " + std::string(section->spheroid->keyword) + " is not the one of datum " +
                                           section->datum->keyword);
    }
    const Datum* nad27 = FindDatum("NAD27");
    const Datum* nad83 = FindDatum("NAD83");
    if (def->method == Method::StatePlane && !section->datum) {
        // State Plane zones are defined on NAD27 and NAD83 only; NAD27 unless the spheroid says NAD83's.
        const bool grs = section->spheroid == FindSpheroid(nad83->spheroid);
        section->datum = grs ? nad83 : nad27;
        if (section->spheroid && !grs && section->spheroid != FindSpheroid(nad27->spheroid))
            return fail(spheroid.line, "State Plane zones are on NAD27 or NAD83, not on the spheroid " +
                                           std::string(section->spheroid->keyword));
    }
    if (def->method == Method::StatePlane && section->datum != nad27 && section->datum != nad83)
        return fail(datum.line, "State Plane zones are on NAD27 or NAD83, not on " + std::string(section->datum->keyword));
    if (!section->spheroid) section->spheroid = FindSpheroid(section->datum ? section->datum->spheroid : "CLARKE1866");   // the export's default

    section->units = geographic ? Unit::Degrees : Unit::Metres;
    if (units.line != 0) {
        const std::string u = Upper(units.value);
        if (u == "METERS" && !geographic) section->units = Unit::Metres;
        else if (u == "FEET" && !geographic) section->units = Unit::UsFeet;
        else if (u == "DD" && geographic) section->units = Unit::Degrees;
        else
            return fail(units.line, "Units " + units.value + (geographic ? " do not go with GEOGRAPHIC (DD)"
                                                                          : " do not go with a projection (METERS, FEET)"));
    }
    // A shift moves every stored coordinate; nothing here reproduces one yet.
    for (const Keyword* shift : {&xshift, &yshift}) {
        double value = 0;
        if (shift->line == 0) continue;
        if (!ReadNumber(shift->value, &value)) return fail(shift->line, Quoted(shift->value) + " is not a number");
        if (value != 0.0) return fail(shift->line, "a shift of the coordinates (" + shift->value + ") is not understood");
    }
    if (quadrant.line != 0 && !ReadWhole(quadrant.value, &section->quadrant))
        return fail(quadrant.line, "Quadrant " + Quoted(quadrant.value) + " is not a whole number");

    // Zones.
    if (fipszone.line != 0 && def->method != Method::StatePlane)
        return fail(fipszone.line, "Fipszone belongs to STATEPLANE, not to " + section->projection);
    if (zone.line != 0 && def->method != Method::Utm)
        return fail(zone.line, def->method == Method::StatePlane ? "a State Plane zone is given by Fipszone"
                                                                   : "Zone belongs to UTM, not to " + section->projection);
    if (def->method == Method::StatePlane) {
        if (fipszone.line == 0) return fail(projection.line, "STATEPLANE without a Fipszone");
        if (!ReadWhole(fipszone.value, &section->zone)) return fail(fipszone.line, Quoted(fipszone.value) + " is not a zone number");
        if (section->zone < 101 || section->zone > 5400)
            return fail(fipszone.line, "Fipszone " + fipszone.value + " is out of range (0101 to 5400)");
        section->zoneLine = fipszone.line;
    }

    // Parameters: the layout whose length matches, the first otherwise;
    // EQUIDISTANT_CONIC's by its first value, the number of parallels.
    const char* layout = def->layouts[0];
    if (def->layouts[1] && values.size() == std::strlen(def->layouts[1])) layout = def->layouts[1];
    if (def->method == Method::EquidistantConic) {
        double parallels = 0;
        layout = !values.empty() && ReadParameter(values[0].words, false, &parallels) && parallels == 2.0
                     ? def->layouts[1] : def->layouts[0];
    }
    if (def->method == Method::Utm) layout = zone.line != 0 ? def->layouts[0] : def->layouts[1];
    section->parametersLine = parametersLine != 0 ? parametersLine : projection.line;
    const size_t wanted = std::strlen(layout);
    if (values.size() < wanted) {
        const long line = parametersLine != 0 ? parametersLine : projection.line;
        return fail(line, section->projection + " takes " + std::to_string(wanted) + " Parameters, the section has " +
                              std::to_string(values.size()) + (values.empty() ? "" : ": it ends after the " +
                                                                std::string(KindName(layout, values.size() - 1))));
    }
    if (values.size() > wanted)
        return fail(values[wanted].line, section->projection + " takes " + std::to_string(wanted) + " Parameters, the section has " +
                                             std::to_string(values.size()));
    for (size_t k = 0; k < wanted; ++k) {
        double value = 0;
        const char kind = layout[k];
        std::string written;
        for (size_t w = 0; w < values[k].words.size(); ++w) written += (w ? " " : "") + values[k].words[w];
        if (!ReadParameter(values[k].words, kind == 'o' || kind == 'a', &value))
            return fail(values[k].line, Quoted(written) + " is not a number" +
                                            (kind == 'o' || kind == 'a' ? " or degrees, minutes and seconds" : "") +
                                            " (the " + KindName(layout, k) + ")");
        if (!InRange(kind, value))
            return fail(values[k].line, "the " + std::string(KindName(layout, k)) + " " + written + " is out of range (" +
                                            RangeOf(kind).text + ")");
        section->parameters.push_back(value);
    }
    std::string degenerate;
    const int blame = Degenerate(*section, &degenerate);
    if (blame >= 0) return fail(values[blame].line, degenerate);

    if (def->method == Method::Utm) {
        if (zone.line != 0) {
            if (!ReadWhole(zone.value, &section->zone)) return fail(zone.line, Quoted(zone.value) + " is not a zone number");
            if (section->zone < 1 || section->zone > 60)
                return fail(zone.line, "UTM zone " + zone.value + " is out of range (1 to 60)");
            section->zoneLine = zone.line;
        } else {
            // The zone of the point the Parameters give.
            double longitude = std::fmod(section->parameters[0] + 540.0, 360.0) - 180.0;
            section->zone = static_cast<int>(std::floor((longitude + 180.0) / 6.0)) % 60 + 1;
            section->south = section->parameters[1] < 0;
            section->zoneLine = parametersLine;
            section->parameters.clear();
        }
    }
    return true;
}

bool HoldsItsParameters(const PrjSection& section) {
    const std::vector<double>& p = section.parameters;
    for (const MethodDef& m : kMethods) {
        if (m.method != section.method) continue;
        if (m.method == Method::Utm) return p.empty();
        if (m.method == Method::EquidistantConic)
            return !p.empty() && (p[0] == 1.0 || p[0] == 2.0) && p.size() == std::strlen(m.layouts[p[0] == 2.0 ? 1 : 0]);
        for (const char* layout : m.layouts)
            if (layout && p.size() == std::strlen(layout)) return true;
        return false;
    }
    return false;
}

std::string Summary(const PrjSection& section) {
    std::string text;
    for (const MethodDef& m : kMethods)
        if (m.method == section.method) text = m.label;
    if (section.method == Method::Utm) text += " zone " + std::to_string(section.zone) + (section.south ? "S" : "N");
    if (section.method == Method::StatePlane) text += " FIPS zone " + std::to_string(section.zone);
    text += ", ";
    text += section.datum      ? section.datum->keyword
            : section.spheroid ? std::string("spheroid ") + section.spheroid->name
                               : std::string("no spheroid");
    switch (section.units) {
    case Unit::Metres: text += ", metres"; break;
    case Unit::UsFeet: text += ", US survey feet"; break;
    case Unit::Degrees: text += ", degrees"; break;
    }
    return text;
}

}  // namespace projection
