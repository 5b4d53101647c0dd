// The build with PROJ: the section becomes a CRS built from PROJ's
// definitions (the datum's geographic CRS from its database, the
// projection's conversion), identified against EPSG where it can be.
#include "coordinate_system.h"

#include <proj.h>
#include <proj_experimental.h>

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <cstdlib>

#include "tools/widepath/widepath.h"
#endif

namespace projection {

namespace {

struct ContextFree {
    void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
};
struct ObjectFree {
    void operator()(PJ* object) const { proj_destroy(object); }
};
struct ListFree {
    void operator()(PJ_OBJ_LIST* list) const { proj_list_destroy(list); }
};
using Context = std::unique_ptr<PJ_CONTEXT, ContextFree>;
using Object = std::unique_ptr<PJ, ObjectFree>;
using List = std::unique_ptr<PJ_OBJ_LIST, ListFree>;

const char kDegree[] = "degree";
const double kDegreeInRadians = 0.0174532925199433;
const char kMetre[] = "metre";

#if defined(_WIN32)
// The running program's folder; "" when unknown.
std::string ProgramFolder() {
    // 32768 wide characters: the longest path Windows has.
    std::wstring buffer(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return std::string();
    buffer.resize(n);
    std::string path = widepath::Narrow(buffer.c_str());
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// PROJ's data where PROJ_DATA (or its old name PROJ_LIB) does not say: the
// program's own folder, where proj.db is installed beside it. PROJ itself
// looks only in ..\share\proj there. "" to leave PROJ to its own search.
std::string DataFolder() {
    if (std::getenv("PROJ_DATA") || std::getenv("PROJ_LIB")) return std::string();
    static const std::string folder = ProgramFolder();
    return folder;
}
#endif

// Quiet (the sentences are ours) and offline: the same operation on every
// machine, whatever grids a download could bring.
Context NewContext() {
    Context context(proj_context_create());
    if (context) {
        proj_log_level(context.get(), PJ_LOG_NONE);
        proj_context_set_enable_network(context.get(), 0);
#if defined(_WIN32)
        const std::string folder = DataFolder();
        if (!folder.empty()) {
            const char* paths[] = {folder.c_str()};
            proj_context_set_search_paths(context.get(), 1, paths);
        }
#endif
    }
    return context;
}

#if defined(_WIN32)
const char kDatabasePlaces[] = "neither beside the program nor in the folder PROJ_DATA names";
#else
const char kDatabasePlaces[] = "neither in the folder PROJ_DATA names nor where proj-data installs it";
#endif

std::string ProjError(PJ_CONTEXT* context) {
    // PROJ's own word for a missing database is an unknown error.
    if (!proj_context_get_database_path(context))
        return std::string("its database, proj.db, is found ") + kDatabasePlaces;
    const char* text = proj_context_errno_string(context, proj_context_errno(context));
    return text && *text ? text : "no reason given";
}

std::string Text(const char* text) { return text ? text : ""; }

// A length as names have long shown it, "6370997.000000", unless six
// decimals lose it (1e-300 is no 0.000000): then the fewest digits that
// read back as the same number.
std::string Length(double value) {
    std::string text = std::to_string(value);
    if (std::strtod(text.c_str(), nullptr) == value) return text;
    char buffer[40];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    return buffer;
}

Object GeodeticCrs(PJ_CONTEXT* context, const PrjSection& section, double sphereRadius) {
    if (section.datum && sphereRadius == 0)
        return Object(proj_create_from_database(context, "EPSG", section.datum->epsg, PJ_CATEGORY_CRS, 0, nullptr));
    // No datum: one based on the spheroid alone, which only a ballpark takes to WGS 84.
    const double a = sphereRadius > 0 ? sphereRadius : section.spheroid->semiMajor;
    const double rf = sphereRadius > 0 ? 0.0 : section.spheroid->inverseFlattening;
    const std::string ellipsoid =
        sphereRadius > 0 ? "Sphere of radius " + Length(sphereRadius) + " m" : section.spheroid->name;
    const std::string datum = "Unknown based on " + ellipsoid + " ellipsoid";
    Object cs(proj_create_ellipsoidal_2D_cs(context, PJ_ELLPS2D_LONGITUDE_LATITUDE, kDegree, kDegreeInRadians));
    if (!cs) return Object();
    return Object(proj_create_geographic_crs(context, ("Unknown datum based upon the " + ellipsoid + " ellipsoid").c_str(),
                                             datum.c_str(), ellipsoid.c_str(), a, rf, "Greenwich", 0.0, kDegree,
                                             kDegreeInRadians, cs.get()));
}

// The projection's conversion: angles in degrees, lengths in metres. The
// parameters are as many as the method takes (HoldsItsParameters).
Object Conversion(PJ_CONTEXT* context, const PrjSection& section, std::string* why) {
    const std::vector<double>& p = section.parameters;
    switch (section.method) {
    case Method::Utm:
        if (section.zone < 1 || section.zone > 60) {
            *why = "UTM zone " + std::to_string(section.zone) + " is out of range (1 to 60)";
            return Object();
        }
        return Object(proj_create_conversion_utm(context, section.zone, section.south ? 0 : 1));
    case Method::StatePlane: {
        if (!section.datum) {
            *why = "a State Plane zone needs its datum, NAD27 or NAD83";
            return Object();
        }
        // EPSG numbers the State Plane conversions by FIPS zone: 1ZZZZ on
        // NAD27, 1ZZZZ + 30 on NAD83.
        const bool nad83 = std::string(section.datum->keyword) == "NAD83";
        const std::string code = std::to_string(10000 + section.zone + (nad83 ? 30 : 0));
        Object conversion(proj_create_from_database(context, "EPSG", code.c_str(), PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr));
        const std::string name = conversion ? Text(proj_get_name(conversion.get())) : "";
        if (!conversion || proj_get_type(conversion.get()) != PJ_TYPE_CONVERSION ||
            name.find(nad83 ? "SPCS83 " : "CS27 ") == std::string::npos) {
            *why = "Fipszone " + std::to_string(section.zone) + " is not a State Plane zone of " + section.datum->keyword +
                   " that PROJ knows";
            return Object();
        }
        return conversion;
    }
    case Method::Albers:
        return Object(proj_create_conversion_albers_equal_area(context, p[3], p[2], p[0], p[1], p[4], p[5], kDegree,
                                                               kDegreeInRadians, kMetre, 1.0));
    case Method::Lambert:
        return Object(proj_create_conversion_lambert_conic_conformal_2sp(context, p[3], p[2], p[0], p[1], p[4], p[5],
                                                                         kDegree, kDegreeInRadians, kMetre, 1.0));
    case Method::TransverseMercator:
        return Object(proj_create_conversion_transverse_mercator(context, p[2], p[1], p[0], p[3], p[4], kDegree,
                                                                 kDegreeInRadians, kMetre, 1.0));
    case Method::Polyconic:
        return Object(proj_create_conversion_american_polyconic(context, p[1], p[0], p[2], p[3], kDegree,
                                                                kDegreeInRadians, kMetre, 1.0));
    case Method::Mercator:
        return Object(proj_create_conversion_mercator_variant_b(context, p[1], p[0], p[2], p[3], kDegree,
                                                                kDegreeInRadians, kMetre, 1.0));
    case Method::PolarStereographic:
        return Object(proj_create_conversion_polar_stereographic_variant_b(context, p[1], p[0], p[2], p[3], kDegree,
                                                                           kDegreeInRadians, kMetre, 1.0));
    case Method::LambertAzimuthal: {
        const size_t k = p.size() == 5 ? 1 : 0;   // after the sphere's radius
        return Object(proj_create_conversion_lambert_azimuthal_equal_area(context, p[k + 1], p[k], p[k + 2], p[k + 3],
                                                                          kDegree, kDegreeInRadians, kMetre, 1.0));
    }
    case Method::EquidistantConic: {
        const bool two = p[0] == 2.0;
        const size_t k = two ? 3 : 2;   // the central meridian
        return Object(proj_create_conversion_equidistant_conic(context, p[k + 1], p[k], p[1], two ? p[2] : p[1],
                                                               p[k + 2], p[k + 3], kDegree, kDegreeInRadians, kMetre,
                                                               1.0));
    }
    case Method::Geographic:
        break;
    }
    return Object();
}

// The CRS's own name where EPSG has none: its datum's and the projection's.
std::string OwnName(PJ* geodetic, const PrjSection& section) {
    std::string name = Text(proj_get_name(geodetic));
    if (section.method == Method::Geographic) return name;
    std::string summary = Summary(section);
    return name + " / " + summary.substr(0, summary.find(','));
}

std::string AxisMapping(PJ_CONTEXT* context, PJ* crs) {
    Object cs(proj_crs_get_coordinate_system(context, crs));
    const char* direction = nullptr;
    if (cs && proj_cs_get_axis_info(context, cs.get(), 0, nullptr, nullptr, &direction, nullptr, nullptr, nullptr,
                                    nullptr) &&
        direction && std::string(direction) == "north")
        return "2,1";
    return "1,2";
}

// The operation from the CRS to its own geodetic CRS, longitude first: for
// a projected CRS the inverse of its conversion, found without a search of
// PROJ's database; for a geographic one, none at all.
Object ToGeodetic(PJ_CONTEXT* context, PJ* crs) {
    Object conversion(proj_get_type(crs) == PJ_TYPE_PROJECTED_CRS ? proj_crs_get_coordoperation(context, crs) : nullptr);
    Object toGeodetic(conversion ? proj_coordoperation_create_inverse(context, conversion.get()) : nullptr);
    if (!toGeodetic) {
        Object geodetic(proj_crs_get_geodetic_crs(context, crs));
        toGeodetic.reset(geodetic ? proj_create_crs_to_crs_from_pj(context, crs, geodetic.get(), nullptr, nullptr)
                                  : nullptr);
    }
    return Object(toGeodetic ? proj_normalize_for_visualization(context, toGeodetic.get()) : nullptr);
}

// Positions as their bits: two that read the same are one.
struct Bits {
    uint32_t word[4];
};

uint32_t Hash(const Bits& b) {
    uint32_t h = 2166136261u;
    for (uint32_t w : b.word) h = (h ^ w) * 16777619u;
    return h ^ (h >> 15);
}

// The distinct positions of xy, packed in *distinct in the order they first
// come, and for each of the count positions the index of its own there.
void DistinctPositions(const double* xy, size_t count, std::vector<double>* distinct, uint32_t* which) {
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    std::vector<uint32_t> slots(size, 0);   // 1 + an index into *distinct; 0 for free
    distinct->reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        Bits bits;
        std::memcpy(bits.word, xy + 2 * i, sizeof bits.word);
        size_t slot = Hash(bits) & (size - 1);
        for (;;) {
            const uint32_t taken = slots[slot];
            if (taken == 0) {
                which[i] = uint32_t(distinct->size() / 2);
                slots[slot] = which[i] + 1;
                distinct->push_back(xy[2 * i]);
                distinct->push_back(xy[2 * i + 1]);
                break;
            }
            if (std::memcmp(distinct->data() + 2 * size_t(taken - 1), bits.word, sizeof bits.word) == 0) {
                which[i] = taken - 1;
                break;
            }
            slot = (slot + 1) & (size - 1);
        }
    }
}

}  // namespace

struct CrsState {
    Context context;   // first, so that it outlives the objects made in it
    Object crs;        // as the section says it; the EPSG entry once one is found for it
    Object asRead;     // as the section says it, always: what the operations start from
    PrjSection section;
    bool identified = false;
    std::string name, epsg, wkt, definition, axisMapping;
};

struct Placer;

struct OperationHandles {
    std::shared_ptr<CrsState> crs;   // first: the prototype lives in its context
    // In the CRS's axis order and WGS 84's (latitude first), as PROJ finds
    // the operations' areas in them, and never used for a position: each
    // thread's copy is made of it, one copy at a time.
    Object prototype;
    std::mutex cloning;
    bool latitudeFirst = false;   // the CRS's axes: latitude, then longitude
    // A set that PROJ picks from position by position, or one operation.
    bool several = false;
    std::mutex mutex;                     // guards operations and spare
    std::vector<Operation> operations;    // those seen so far; one alone when not several
    std::unique_ptr<Placer> own;          // the calling thread's, kept from one transform to the next
    std::vector<std::unique_ptr<Placer>> spare;   // the other threads', kept for the next transform

    ~OperationHandles();
    int Named(const std::string& name, PJ_CONTEXT* context, PJ* copy);
    int LastUsed(PJ_CONTEXT* context, PJ* copy);
    int Entered(const Operation& operation, std::string Operation::*key);
};

namespace {

// An EPSG CRS that PROJ finds equivalent (70 and up) stands in for ours,
// with its name and code; never for a section that names no datum, which
// PROJ would match with any datum on the same ellipsoid.
void Identify(CrsState* state) {
    if (state->identified) return;
    state->identified = true;
    PJ_CONTEXT* context = state->context.get();
    Object& crs = state->crs;
    int* confidence = nullptr;
    List found(state->section.datum ? proj_identify(context, crs.get(), "EPSG", nullptr, &confidence) : nullptr);
    int best = -1, bestConfidence = 69;
    for (int i = 0; found && i < proj_list_get_count(found.get()); ++i) {
        if (confidence[i] > bestConfidence) {
            best = i;
            bestConfidence = confidence[i];
        }
    }
    proj_int_list_destroy(confidence);
    if (best >= 0) {
        Object identified(proj_list_get(context, found.get(), best));
        const char* code = identified ? proj_get_id_code(identified.get(), 0) : nullptr;
        if (code && proj_is_equivalent_to_with_ctx(context, crs.get(), identified.get(),
                                                   PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS)) {
            state->epsg = std::string("EPSG:") + code;
            crs = std::move(identified);
        }
    }
    state->name = Text(proj_get_name(crs.get()));
    const char* wkt = proj_as_wkt(context, crs.get(), PJ_WKT1_GDAL, nullptr);
    if (!wkt) wkt = proj_as_wkt(context, crs.get(), PJ_WKT2_2019, nullptr);
    state->wkt = Text(wkt);
    state->definition = Text(proj_as_proj_string(context, crs.get(), PJ_PROJ_5, nullptr));
    state->axisMapping = AxisMapping(context, crs.get());
}

const std::string& Identified(const std::shared_ptr<CrsState>& state, std::string CrsState::*field) {
    static const std::string none;
    if (!state) return none;
    Identify(state.get());
    return (*state).*field;
}

}  // namespace

const PrjSection& CoordinateSystem::section() const {
    static const PrjSection none;
    return state_ ? state_->section : none;
}

const std::string& CoordinateSystem::name() const { return Identified(state_, &CrsState::name); }
const std::string& CoordinateSystem::epsg() const { return Identified(state_, &CrsState::epsg); }
const std::string& CoordinateSystem::wkt() const { return Identified(state_, &CrsState::wkt); }
const std::string& CoordinateSystem::definition() const { return Identified(state_, &CrsState::definition); }
const std::string& CoordinateSystem::axisMapping() const { return Identified(state_, &CrsState::axisMapping); }

bool CanReproject() { return true; }

std::string ProjVersion() {
    std::string text = std::string("PROJ ") + proj_info().version;
    // A context of its own, made as every other use here makes one, so that
    // it looks where they look (beside the program on Windows).
    Context context = NewContext();
    const char* database = context ? proj_context_get_database_path(context.get()) : nullptr;
    text += database && *database ? std::string(", database ") + database : std::string(", no proj.db found");
    return text;
}

bool MakeCoordinateSystem(const PrjSection& section, const std::string& name, CoordinateSystem* out,
                          std::string* problem) {
    *out = CoordinateSystem{};
    std::shared_ptr<CrsState> state(new CrsState);
    state->context = NewContext();
    PJ_CONTEXT* context = state->context.get();
    auto fail = [&](long line, const std::string& what) {
        *problem = name + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + what;
        return false;
    };
    if (!context) return fail(0, "PROJ could not start (out of memory)");
    // A section the reader made holds what its method takes; another one
    // is not trusted to, nor to hold only numbers.
    if (!section.spheroid) return fail(0, "the PRJ section names no spheroid");
    if (!HoldsItsParameters(section))
        return fail(section.parametersLine, section.projection + " does not take " +
                                                std::to_string(section.parameters.size()) + " Parameters");
    for (double value : section.parameters)
        if (!std::isfinite(value)) return fail(section.parametersLine, "a parameter of " + section.projection + " is not a number");

    const double sphere = section.method == Method::LambertAzimuthal && section.parameters.size() == 5
                              ? section.parameters[0] : 0.0;
    Object geodetic = GeodeticCrs(context, section, sphere);
    if (!geodetic) return fail(0, "PROJ has no " + Summary(section) + " base: " + ProjError(context));
    Object crs;
    if (section.method == Method::Geographic) {
        crs = std::move(geodetic);
    } else {
        std::string why;
        Object conversion = Conversion(context, section, &why);
        const bool zoned = section.method == Method::Utm || section.method == Method::StatePlane;
        if (!conversion)
            return fail(zoned ? section.zoneLine : section.parametersLine,
                        !why.empty() ? why : "PROJ cannot make the " + section.projection + " conversion: " + ProjError(context));
        const bool feet = section.units == Unit::UsFeet;
        Object cs(proj_create_cartesian_2D_cs(context, PJ_CART2D_EASTING_NORTHING, feet ? "US survey foot" : kMetre,
                                              feet ? 0.304800609601219 : 1.0));
        const std::string own = OwnName(geodetic.get(), section);
        crs.reset(cs ? proj_create_projected_crs(context, own.c_str(), geodetic.get(), conversion.get(), cs.get())
                     : nullptr);
        if (!crs) return fail(0, "PROJ cannot make a coordinate system of " + Summary(section) + ": " + ProjError(context));
    }
    state->asRead.reset(proj_clone(context, crs.get()));
    if (!state->asRead) return fail(0, "PROJ cannot keep a copy of " + Summary(section) + ": " + ProjError(context));
    state->crs = std::move(crs);
    state->section = section;
    out->state_ = std::move(state);
    return true;
}

size_t PlacedOnTheEarth(const CoordinateSystem& crs, const double* xy, size_t count) {
    CrsState* state = crs.state_.get();
    if (!state) return 0;
    PJ_CONTEXT* context = state->context.get();
    Object toGeodetic = ToGeodetic(context, state->asRead.get());
    if (!toGeodetic) return 0;
    size_t placed = 0;
    for (size_t i = 0; i < count; ++i) {
        const double x = xy[2 * i], y = xy[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        const PJ_COORD lonLat = proj_trans(toGeodetic.get(), PJ_FWD, proj_coord(x, y, 0, HUGE_VAL));
        if (!(std::fabs(lonLat.lp.lam) <= 360.0) || !(std::fabs(lonLat.lp.phi) <= 90.0)) continue;
        // A projection that cannot be inverted there gives a place that is not the point's.
        const PJ_COORD back = proj_trans(toGeodetic.get(), PJ_INV, lonLat);
        if (std::fabs(back.xy.x - x) <= 1e-6 * (1 + std::fabs(x)) && std::fabs(back.xy.y - y) <= 1e-6 * (1 + std::fabs(y)))
            ++placed;
    }
    proj_errno_reset(toGeodetic.get());
    return placed;
}

namespace {

// What an operation is, from the object PROJ made of it.
Operation Describe(PJ_CONTEXT* context, PJ* made) {
    Operation operation;
    operation.name = Text(proj_get_name(made));
    operation.definition = Text(proj_as_proj_string(context, made, PJ_PROJ_5, nullptr));
    operation.accuracy = proj_coordoperation_get_accuracy(context, made);
    operation.ballpark = proj_coordoperation_has_ballpark_transformation(context, made) != 0;
    return operation;
}

const char kUsing[] = "Using coordinate operation ";
const char kFallback[] = " as a fallback due to lack of more appropriate operations";

}  // namespace

// One thread's copy of the operations, in a context of its own, and which
// of them took its last position. PROJ says in its log, at the debug level,
// each time a set's copy takes another operation than for the position
// before: the name of it, looked up in the handles' table once. Asking PROJ
// which one it took copies that operation, far dearer than the position,
// so that is only done where the log did not say.
struct Placer {
    Context context;   // first, so that it outlives the copy
    Object copy;
    OperationHandles* handles = nullptr;
    int current = -1;       // in handles->operations; -1 while not known
    bool switched = false;
    std::string logged;     // the name PROJ logged last; "" when it could not be kept
    bool said = false;      // the log has named an operation
    bool placedOne = false;
    bool logs = true;       // false for a PROJ whose log names none: it is asked each time

    static void Log(void* data, int, const char* message) {
        Placer* placer = static_cast<Placer*>(data);
        if (std::strncmp(message, kUsing, sizeof kUsing - 1) != 0) return;
        placer->said = placer->switched = true;
        try {
            placer->logged = message + sizeof kUsing - 1;
            const size_t fallback = placer->logged.find(kFallback);
            if (fallback != std::string::npos) placer->logged.erase(fallback);
        } catch (const std::bad_alloc&) {
            placer->logged.clear();   // PROJ is asked instead; nothing may leave PROJ's call
        }
    }

    // False when PROJ could not make the context or the copy.
    bool Make(OperationHandles* of) {
        handles = of;
        context = NewContext();
        if (!context) return false;
        {
            std::lock_guard<std::mutex> lock(of->cloning);
            copy.reset(proj_clone(context.get(), of->prototype.get()));
        }
        if (!copy) return false;
        if (of->several) {
            proj_log_func(context.get(), this, &Placer::Log);
            proj_log_level(context.get(), PJ_LOG_DEBUG);
        }
        return true;
    }

    // One position in place; the operation that took it, -1 for none.
    int Place(double* xy) {
        const bool swap = handles->latitudeFirst;
        PJ_COORD c = proj_trans(copy.get(), PJ_FWD, proj_coord(xy[swap ? 1 : 0], xy[swap ? 0 : 1], 0, HUGE_VAL));
        xy[0] = c.xy.y;   // WGS 84's longitude, after its latitude
        xy[1] = c.xy.x;
        // A ballpark takes anything, even a latitude past the pole, which is no place.
        if (!(std::fabs(xy[1]) <= 90.0)) xy[0] = xy[1] = INFINITY;
        if (!handles->several) return std::isfinite(xy[0]) && std::isfinite(xy[1]) ? 0 : -1;
        if (switched) {
            switched = false;
            current = logged.empty() ? -1 : handles->Named(logged, context.get(), copy.get());
        }
        if (!std::isfinite(xy[0]) || !std::isfinite(xy[1])) return -1;
        // A fresh copy has taken no operation yet, so its first position is always named.
        if (!placedOne) {
            placedOne = true;
            logs = said;
        }
        if (current < 0 || !logs) current = handles->LastUsed(context.get(), copy.get());
        return current;
    }
};

OperationHandles::~OperationHandles() = default;

namespace {

// PROJ's object for the operation the copy took last, quietly.
Object LastUsedOperation(PJ_CONTEXT* context, PJ* copy) {
    const PJ_LOG_LEVEL level = proj_log_level(context, PJ_LOG_NONE);
    Object last(proj_trans_get_last_used_operation(copy));
    proj_log_level(context, level);
    return last;
}

}  // namespace

// The table's index of the operation PROJ logged by name, entered the first
// time it comes; -1 when PROJ cannot say what it is.
int OperationHandles::Named(const std::string& name, PJ_CONTEXT* context, PJ* copy) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < operations.size(); ++i)
            if (operations[i].name == name) return static_cast<int>(i);
    }
    Object last = LastUsedOperation(context, copy);
    if (!last) return -1;
    try {
        Operation operation = Describe(context, last.get());
        operation.name = name;
        return Entered(operation, &Operation::name);
    } catch (const std::bad_alloc&) {
        return -1;   // on the transform's threads: the position counts for none
    }
}

// The same by PROJ's own account, for a copy whose log said nothing.
int OperationHandles::LastUsed(PJ_CONTEXT* context, PJ* copy) {
    Object last = LastUsedOperation(context, copy);
    if (!last) return -1;
    try {
        return Entered(Describe(context, last.get()), &Operation::definition);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// The index of the operation that has the same key; another thread may
// have entered it meanwhile.
int OperationHandles::Entered(const Operation& operation, std::string Operation::*key) {
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < operations.size(); ++i)
        if (operations[i].*key == operation.*key) return static_cast<int>(i);
    operations.push_back(operation);
    return static_cast<int>(operations.size() - 1);
}

bool MakeLonLatTransform(const CoordinateSystem& crs, const std::string& name, LonLatTransform* out,
                         std::string* problem) {
    *out = LonLatTransform{};
    CrsState* state = crs.state_.get();
    if (!state) {
        *problem = name + ": the coordinate system is not known";
        return false;
    }
    // In the CRS's own context: its database is open and has been read. No
    // area of interest: given one, PROJ settles on one operation for all of
    // it. Without the network, operations whose grids are missing are left
    // out.
    PJ_CONTEXT* context = state->context.get();
    Object target(proj_create_from_database(context, "EPSG", "4326", PJ_CATEGORY_CRS, 0, nullptr));
    Object operations(target ? proj_create_crs_to_crs_from_pj(context, state->asRead.get(), target.get(), nullptr, nullptr)
                             : nullptr);
    if (!operations) {
        *problem = name + ": PROJ has no operation from " + crs.name() + " to WGS 84";
        return false;
    }
    std::shared_ptr<OperationHandles> handles(new OperationHandles);
    handles->crs = crs.state_;
    // Not normalised for longitude first: normalising a set copies every
    // operation in it, and the axes are swapped here for less.
    handles->latitudeFirst = AxisMapping(context, state->asRead.get()) == "2,1";
    // A set has no type of an operation of its own.
    handles->several = proj_get_type(operations.get()) == PJ_TYPE_UNKNOWN;
    if (!handles->several) handles->operations.push_back(Describe(context, operations.get()));
    handles->prototype = std::move(operations);
    handles->own.reset(new Placer);
    if (!handles->own->Make(handles.get())) {
        *problem = name + ": PROJ cannot make a copy of the operations to WGS 84 (out of memory)";
        return false;
    }
    out->handles = std::move(handles);
    return true;
}

namespace {

// The distinct points go to PROJ in parts of this many, taken in order by
// whichever thread is free: a millisecond or two of PROJ's work each.
const size_t kPart = 1024;
// Threads beside the calling one, at most.
const size_t kMostThreads = 7;

}  // namespace

struct BackgroundTransform::Work {
    OperationHandles* handles = nullptr;
    double* xy = nullptr;
    size_t count = 0;
    // Neighbouring shapes share their boundaries, so most points come more
    // than once; PROJ takes each distinct one (bit for bit) once.
    std::vector<double> distinct;
    std::vector<uint32_t> which;
    std::vector<int32_t> via;      // for each distinct point, the operation that took it; -1 for none
    std::vector<size_t> taken;     // for each operation, the points handed back that it took
    size_t parts = 0;
    std::atomic<size_t> next{0};   // the next part to take
    std::atomic<size_t> failed{0}; // threads that could not make their copy
    std::mutex mutex;              // guards done and placers
    std::condition_variable changed;
    std::vector<char> done;
    size_t leading = 0;            // parts done from the first on, as the calling thread last saw
    size_t handedBack = 0;         // points written back to xy
    size_t before = 0, after = 0;  // points without a place before and after
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<Placer>> placers;   // the other threads', back to the handles at the end
    bool finished = false;

    void Do(Placer* with, size_t part) {
        const size_t first = part * kPart;
        const size_t last = std::min(first + kPart, distinct.size() / 2);
        for (size_t i = first; i < last; ++i) via[i] = with->Place(&distinct[2 * i]);
        {
            std::lock_guard<std::mutex> lock(mutex);
            done[part] = 1;
        }
        changed.notify_all();
    }

    // Takes the next part; false when none was left.
    bool TakeOne(Placer* with) {
        const size_t part = next.fetch_add(1);
        if (part >= parts) return false;
        Do(with, part);
        return true;
    }

    // A thread of its own: a context and a copy of the operations, one a
    // previous transform made or a new one. Without them the parts are left
    // to the other threads.
    void Run() {
        std::unique_ptr<Placer> placer;
        {
            std::lock_guard<std::mutex> lock(handles->mutex);
            if (!handles->spare.empty()) {
                placer = std::move(handles->spare.back());
                handles->spare.pop_back();
            }
        }
        if (!placer) {
            placer.reset(new (std::nothrow) Placer);
            if (placer && !placer->Make(handles)) placer.reset();
        }
        if (placer) {
            while (TakeOne(placer.get())) {
            }
            std::lock_guard<std::mutex> lock(mutex);
            try {
                placers.push_back(std::move(placer));
            } catch (const std::bad_alloc&) {
                // not kept for the next transform
            }
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++failed;
        }
        changed.notify_all();
    }

    // Until the part is done: helps with the work, a part at a time, or
    // waits. A caller with work of its own to go back to (eager false) only
    // helps where fewer than two other threads are at it.
    void Await(size_t part, bool eager) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            while (leading < parts && done[leading]) ++leading;
            if (part < leading) return;
            bool helped = false;
            if (eager || threads.size() - failed < 2) {
                lock.unlock();
                helped = TakeOne(handles->own.get());
                lock.lock();
            }
            if (!helped) {
                const size_t failures = failed;
                changed.wait(lock, [&] { return done[leading] != 0 || failed != failures; });
            }
        }
    }
};

BackgroundTransform::BackgroundTransform(const LonLatTransform& transform, double* xy, size_t count,
                                         unsigned threads) {
    if (!transform.handles || count == 0) return;
    std::unique_ptr<Work> work(new Work);
    work->handles = transform.handles.get();
    work->xy = xy;
    work->count = count;
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(xy[2 * i]) || !std::isfinite(xy[2 * i + 1])) ++work->before;
    work->which.resize(count);
    DistinctPositions(xy, count, &work->distinct, work->which.data());
    work->via.assign(work->distinct.size() / 2, -1);
    work->parts = (work->distinct.size() / 2 + kPart - 1) / kPart;
    work->done.assign(work->parts, 0);

    size_t others = threads > 0 ? threads - 1 : std::max(1u, std::thread::hardware_concurrency()) - 1;
    others = std::min(std::min(others, kMostThreads), work->parts - 1);
    work->threads.reserve(others);
    for (size_t k = 0; k < others; ++k) {
        try {
            work->threads.emplace_back(&Work::Run, work.get());
        } catch (const std::exception&) {
            break;   // the parts are for the threads there are
        }
    }
    work_ = std::move(work);
}

BackgroundTransform::~BackgroundTransform() { Finish(); }

void BackgroundTransform::WaitFor(size_t n) { HandBack(n, false); }

void BackgroundTransform::HandBack(size_t n, bool eager) {
    Work* work = work_.get();
    if (!work) return;
    n = std::min(n, work->count);
    for (size_t& i = work->handedBack; i < n; ++i) {
        const size_t at = work->which[i];
        if (at / kPart >= work->leading) work->Await(at / kPart, eager);
        const double* p = &work->distinct[2 * at];
        if (std::isfinite(p[0]) && std::isfinite(p[1])) {
            work->xy[2 * i] = p[0];
            work->xy[2 * i + 1] = p[1];
            const int32_t via = work->via[at];
            if (via >= 0) {
                if (work->taken.size() <= size_t(via)) work->taken.resize(via + 1, 0);
                ++work->taken[via];
            }
        } else {
            work->xy[2 * i] = work->xy[2 * i + 1] = INFINITY;
            ++work->after;
        }
    }
}

size_t BackgroundTransform::Finish() {
    Work* work = work_.get();
    if (!work) return 0;
    if (!work->finished) {
        HandBack(work->count, true);
        for (std::thread& thread : work->threads) thread.join();
        work->threads.clear();
        std::lock_guard<std::mutex> lock(work->handles->mutex);
        for (std::unique_ptr<Placer>& placer : work->placers) work->handles->spare.push_back(std::move(placer));
        work->placers.clear();
        work->finished = true;
    }
    return work->after > work->before ? work->after - work->before : 0;
}

std::vector<Operation> BackgroundTransform::Used() const {
    std::vector<Operation> used;
    const Work* work = work_.get();
    if (!work) return used;
    {
        std::lock_guard<std::mutex> lock(work->handles->mutex);
        for (size_t i = 0; i < work->taken.size() && i < work->handles->operations.size(); ++i) {
            if (work->taken[i] == 0) continue;
            used.push_back(work->handles->operations[i]);
            used.back().positions = work->taken[i];
        }
    }
    std::stable_sort(used.begin(), used.end(),
                     [](const Operation& a, const Operation& b) { return a.positions > b.positions; });
    return used;
}

size_t Transform(const LonLatTransform& transform, double* xy, size_t count, unsigned threads,
                 std::vector<Operation>* used) {
    BackgroundTransform work(transform, xy, count, threads);
    const size_t unplaced = work.Finish();
    if (used) *used = work.Used();
    return unplaced;
}

}  // namespace projection
