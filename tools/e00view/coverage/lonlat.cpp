#include "coverage/lonlat.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <exception>
#include <thread>

namespace e00view {

namespace {

bool Placed(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Every position of the layers, x then y, in the order Scatter takes them back.
void Gather(const std::vector<Layer*>& layers, std::vector<double>* xy) {
    size_t count = 0;
    for (const Layer* layer : layers)
        for (const Feature& feature : layer->features) {
            for (const Polygon& polygon : feature.polygons)
                for (const Ring& ring : polygon) count += ring.size();
            count += feature.points.size();
        }
    xy->reserve(2 * count);
    auto add = [xy](const Point& p) {
        xy->push_back(p.x);
        xy->push_back(p.y);
    };
    for (const Layer* layer : layers)
        for (const Feature& feature : layer->features) {
            for (const Polygon& polygon : feature.polygons)
                for (const Ring& ring : polygon)
                    for (const Point& p : ring) add(p);
            for (const Point& p : feature.points) add(p);
        }
}

// The ring's positions from *at on, without those PROJ could not place;
// false when too few are left to enclose anything.
bool TakeRing(const double*& at, Ring* ring) {
    bool lost = false;
    size_t kept = 0;
    for (Point& p : *ring) {
        p = Point{at[0], at[1]};
        at += 2;
        if (Placed(p)) (*ring)[kept++] = p;
        else lost = true;
    }
    ring->resize(kept);
    if (!lost) return true;
    if (!ring->empty() && ring->front() != ring->back()) ring->push_back(ring->front());
    return ring->size() >= 4;
}

void Scatter(const double* at, const std::vector<Layer*>& layers) {
    for (Layer* layer : layers)
        for (Feature& feature : layer->features) {
            std::vector<Polygon> polygons;
            for (Polygon& polygon : feature.polygons) {
                // An outer ring that is lost takes its holes with it.
                Polygon kept;
                for (size_t r = 0; r < polygon.size(); ++r) {
                    const bool whole = TakeRing(at, &polygon[r]);
                    if (whole && (r == 0 || !kept.empty())) kept.push_back(std::move(polygon[r]));
                }
                if (!kept.empty()) polygons.push_back(std::move(kept));
            }
            feature.polygons = std::move(polygons);
            size_t kept = 0;
            for (Point& p : feature.points) {
                p = Point{at[0], at[1]};
                at += 2;
                if (Placed(p)) feature.points[kept++] = p;
            }
            const bool lost = kept < feature.points.size();
            feature.points.resize(kept);
            if (lost && layer->kind == GeometryKind::Line && kept < 2) feature.points.clear();
        }
}

}  // namespace

CoordinateSystem LayerCrs(const Coverage& coverage) {
    CoordinateSystem crs;
    if (!coverage.crsKnown) return crs;
    const std::string& epsg = coverage.crs.epsg();
    if (epsg.compare(0, 5, "EPSG:") == 0) crs.epsg = static_cast<int32_t>(std::strtol(epsg.c_str() + 5, nullptr, 10));
    crs.wkt = coverage.crs.wkt();
    if (crs.Defined()) crs.name = coverage.crs.name();
    return crs;
}

CrsReport ReportCrs(const Coverage& coverage, const std::string& name, std::string* problem) {
    CrsReport report;
    if (!coverage.crsKnown) return report;
    report.known = true;
    report.name = coverage.crs.name();
    report.epsg = coverage.crs.epsg();
    projection::LonLatTransform lonLat;
    std::string why;
    if (!projection::MakeLonLatTransform(coverage.crs, name, &lonLat, &why)) {
        if (projection::CanReproject()) *problem = why;
        return report;
    }
    report.toWgs84 = true;
    std::vector<double> xy;
    for (const ArcRecord& arc : coverage.scan.arcs) xy.insert(xy.end(), arc.xy.begin(), arc.xy.end());
    for (const LabelRecord& label : coverage.scan.labels) {
        xy.push_back(label.x);
        xy.push_back(label.y);
    }
    projection::Transform(lonLat, xy.data(), xy.size() / 2, 0, &report.operations);
    return report;
}

struct LonLatOperation::Making {
    projection::CoordinateSystem crs;
    projection::LonLatTransform lonLat;
    std::string why;   // when not made
    std::vector<std::string> notes;   // what the PRJ section's reader passed over
    bool made = false;
    // Memory that ran out on the thread, for Apply to throw on the file's
    // own: a GeoJSON left in projected coordinates would pass for one done.
    std::exception_ptr thrown;
    std::thread thread;

    void Make(const Coverage& coverage, const std::string& name) {
        try {
            made = ReadCoordinateSystem(coverage.scan, name, &crs, &why, &notes) &&
                   projection::MakeLonLatTransform(crs, name, &lonLat, &why);
        } catch (...) {
            made = false;
            thrown = std::current_exception();
        }
    }
    void Wait() {
        if (thread.joinable()) thread.join();
    }
};

LonLatOperation::LonLatOperation(const Coverage& coverage, const std::string& name)
    : coverage_(coverage), name_(name), making_(new Making) {
    if (!projection::CanReproject()) {
        making_->Make(coverage_, name_);   // only the sentence why not
        return;
    }
    try {
        making_->thread = std::thread(&Making::Make, making_.get(), std::cref(coverage_), std::cref(name_));
    } catch (const std::exception&) {
        making_->Make(coverage_, name_);   // no thread to be had, or no memory for one: made here instead
    }
}

LonLatOperation::~LonLatOperation() { making_->Wait(); }

void LonLatOperation::Apply(unsigned threads, const std::vector<Layer*>& layers, std::vector<std::string>* notes) {
    making_->Wait();
    if (making_->thrown) std::rethrow_exception(making_->thrown);
    notes->insert(notes->end(), making_->notes.begin(), making_->notes.end());
    if (!making_->made) {
        notes->push_back(making_->why + "; the shapes keep their own coordinates, not longitude and latitude");
        return;
    }
    const projection::CoordinateSystem& crs = making_->crs;
    const projection::LonLatTransform& lonLat = making_->lonLat;
    std::vector<double> xy;
    Gather(layers, &xy);
    std::vector<projection::Operation> used;
    const size_t unplaced = projection::Transform(lonLat, xy.data(), xy.size() / 2, threads, &used);
    size_t placed = 0, ballpark = 0;
    for (const projection::Operation& operation : used) {
        placed += operation.positions;
        if (operation.ballpark) ballpark += operation.positions;
    }
    // Layers of nothing but null geometries would pass for a conversion;
    // the positions are still the layers' own until scattered.
    if (placed == 0 && unplaced > 0) {
        notes->push_back(name_ + ": PROJ places none of the coverage's positions by " + crs.name() +
                         "; the shapes keep their own coordinates, not longitude and latitude");
        return;
    }
    Scatter(xy.data(), layers);
    if (ballpark > 0 && ballpark == placed)
        notes->push_back(name_ + ": PROJ knows no datum shift from " + crs.name() +
                         " to WGS 84, so its longitudes and latitudes are written as WGS 84's (a ballpark)");
    else if (ballpark > 0)
        notes->push_back(name_ + ": " + std::to_string(ballpark) +
                         (ballpark == 1 ? " position lies" : " positions lie") + " outside the areas of PROJ's datum shifts from " +
                         crs.name() + " to WGS 84, so " + (ballpark == 1 ? "its longitude and latitude are" : "their longitudes and latitudes are") +
                         " written as WGS 84's (a ballpark)");
    if (unplaced > 0)
        notes->push_back(name_ + ": " + std::to_string(unplaced) + " positions have no longitude and latitude in " +
                         crs.name() + " and are left out");
}

}  // namespace e00view
