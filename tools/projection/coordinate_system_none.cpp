// The build without PROJ: the section is named by what it says, and
// nothing is transformed.
#include "coordinate_system.h"

namespace projection {

struct CrsState {
    PrjSection section;
    std::string name;
};
struct OperationHandles {};

namespace {

const std::string kNone;

}  // namespace

const PrjSection& CoordinateSystem::section() const {
    static const PrjSection none;
    return state_ ? state_->section : none;
}

const std::string& CoordinateSystem::name() const { return state_ ? state_->name : kNone; }
const std::string& CoordinateSystem::epsg() const { return kNone; }
const std::string& CoordinateSystem::wkt() const { return kNone; }
const std::string& CoordinateSystem::definition() const { return kNone; }
const std::string& CoordinateSystem::axisMapping() const { return kNone; }

bool CanReproject() { return false; }

std::string ProjVersion() { return std::string(); }

bool MakeCoordinateSystem(const PrjSection& section, const std::string& name, CoordinateSystem* crs,
                          std::string* problem) {
    std::shared_ptr<CrsState> state(new CrsState);
    state->section = section;
    state->name = Summary(section);
    crs->state_ = std::move(state);
    return true;
}

bool MakeLonLatTransform(const CoordinateSystem& crs, const std::string& name, LonLatTransform* transform,
                         std::string* problem) {
    *problem = name + ": this build of e00view does not reproject (it has no PROJ)";
    return false;
}

size_t PlacedOnTheEarth(const CoordinateSystem& crs, const double* xy, size_t count) { return count; }

size_t Transform(const LonLatTransform& transform, double* xy, size_t count, unsigned threads,
                 std::vector<Operation>* used) {
    if (used) used->clear();
    return 0;
}

struct BackgroundTransform::Work {};

BackgroundTransform::BackgroundTransform(const LonLatTransform& transform, double* xy, size_t count,
                                         unsigned threads) {}
BackgroundTransform::~BackgroundTransform() {}
void BackgroundTransform::WaitFor(size_t n) {}
size_t BackgroundTransform::Finish() { return 0; }
std::vector<Operation> BackgroundTransform::Used() const { return {}; }

}  // namespace projection
