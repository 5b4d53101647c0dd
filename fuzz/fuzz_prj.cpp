// A PRJ section's lines, as the scan hands them over (one a line, without
// the ~ separators), through the reader into a CRS that PROJ makes, the
// operations to WGS 84 and a few positions taken there. Then the same
// numbers as a section made otherwise, for a projection the digest picks,
// which MakeCoordinateSystem must take no more of than the projection has.
// Every refusal is a sentence naming the file; every position comes out
// placed on the earth or not at all.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "coordinate_system.h"
#include "fuzz_host.h"
#include "prj_section.h"

namespace {

const char kName[] = "fuzz.e00";

bool NamesTheFile(const std::string& sentence) { return sentence.compare(0, sizeof kName - 1, kName) == 0; }

// Positions around the projection's origin, its false easting and
// northing where it has them, and a few anywhere.
std::vector<double> Positions(const projection::PrjSection& section) {
    const std::vector<double>& p = section.parameters;
    const double x = p.size() >= 2 ? p[p.size() - 2] : 0, y = p.empty() ? 0 : p.back();
    return {x,       y,       x + 1e5, y + 1e5,  x - 2e6, y - 2e6, 0,   0,  -105.5, 40.25,
            500000,  4100000, 1e300,   -1e300,   180,     90,      NAN, 0,  INFINITY, 1};
}

void CheckCrs(const projection::PrjSection& section, uint64_t bits) {
    projection::CoordinateSystem crs;
    std::string problem;
    if (!projection::MakeCoordinateSystem(section, kName, &crs, &problem)) {
        if (!NamesTheFile(problem)) fuzzhost::Fail("a CRS refused in a sentence that does not name the file", 0);
        return;
    }
    std::vector<double> xy = Positions(section);
    const size_t count = xy.size() / 2;
    if (projection::PlacedOnTheEarth(crs, xy.data(), count) > count) fuzzhost::Fail("more placed than there are", 0);
    // PROJ's search of its database for the EPSG entry, and for the
    // operations to WGS 84, cost ten and fifty times all the rest: one
    // input in eight, and one in four.
    if (bits % 8 == 0 && (crs.name().empty() || crs.wkt().empty())) fuzzhost::Fail("a CRS without a name or WKT", 0);
    if ((bits >> 3) % 4 != 0) return;
    projection::LonLatTransform lonLat;
    if (!projection::MakeLonLatTransform(crs, kName, &lonLat, &problem)) {
        if (!NamesTheFile(problem)) fuzzhost::Fail("no operation, in a sentence that does not name the file", 0);
        return;
    }
    size_t finite = 0;
    for (size_t i = 0; i < count; ++i) finite += std::isfinite(xy[2 * i]) && std::isfinite(xy[2 * i + 1]);
    std::vector<projection::Operation> used;
    const size_t unplaced = projection::Transform(lonLat, xy.data(), count, 1 + (bits >> 5) % 2, &used);
    size_t placed = 0;
    for (const projection::Operation& operation : used) placed += operation.positions;
    if (placed + unplaced != finite) fuzzhost::Fail("positions neither placed nor left out", static_cast<long long>(placed));
    for (size_t i = 0; i < count; ++i) {
        const double lon = xy[2 * i], lat = xy[2 * i + 1];
        if (std::isfinite(lon) != std::isfinite(lat)) fuzzhost::Fail("half a position placed", static_cast<long long>(i));
        if (std::isfinite(lat) && !(std::fabs(lat) <= 90)) fuzzhost::Fail("a latitude past the pole", static_cast<long long>(i));
    }
}

// Every word of the text that reads as a number.
std::vector<double> Numbers(const std::string& text) {
    std::vector<double> numbers;
    const char* at = text.c_str();
    while (*at) {
        char* end = nullptr;
        const double value = std::strtod(at, &end);
        if (end == at) {
            ++at;
            continue;
        }
        numbers.push_back(value);
        at = end;
    }
    return numbers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint64_t bits = fuzzhost::Digest(data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::vector<long> numbers;
    for (size_t at = 0; at <= text.size() && lines.size() < 200;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        numbers.push_back(static_cast<long>(lines.size()) + 17);
        at = end + 1;
    }
    projection::PrjSection section;
    std::string problem;
    if (projection::ReadPrjSection(lines, numbers, kName, &section, &problem)) {
        if (!projection::HoldsItsParameters(section)) fuzzhost::Fail("a section read with parameters its projection does not take", 0);
        for (const std::string& note : section.notes)
            if (!NamesTheFile(note)) fuzzhost::Fail("a note that does not name the file", 0);
        CheckCrs(section, bits);
    } else if (problem.compare(0, sizeof kName + 6, std::string(kName) + ", line ") != 0) {
        fuzzhost::Fail("a PRJ sentence that does not name the file and line", static_cast<long long>(problem.size()));
    }

    // The numbers of the text for a projection of the digest's choice, as
    // many as there are, on a datum, a spheroid alone or neither.
    projection::PrjSection made;
    made.method = static_cast<projection::Method>((bits >> 8) % 11);
    made.projection = "MADE";
    made.zone = static_cast<int>((bits >> 12) % 64);
    made.south = (bits >> 18) % 2 != 0;
    const std::vector<projection::Datum>& datums = projection::Datums();
    const std::vector<projection::Spheroid>& spheroids = projection::Spheroids();
    const size_t datum = (bits >> 20) % (datums.size() + 1);
    made.datum = datum < datums.size() ? &datums[datum] : nullptr;
    const size_t spheroid = (bits >> 24) % (spheroids.size() + 1);
    made.spheroid = spheroid < spheroids.size() ? &spheroids[spheroid] : nullptr;
    made.units = static_cast<projection::Unit>((bits >> 28) % 3);
    made.parameters = Numbers(text);
    if (made.parameters.size() > 8) made.parameters.resize(8);
    // Exactly as many as held, so that a read past them is one past the block.
    made.parameters.shrink_to_fit();
    CheckCrs(made, bits >> 32);
    return 0;
}
