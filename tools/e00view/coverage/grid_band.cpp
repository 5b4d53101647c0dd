/*
 * Gathers what a report or a raster writer says of a coverage's grid beside its cells. ReportGrid
 * and GridBandOf both read the STA table through GridStatistics, but only the band falls back on
 * the grid's own figures and adds the unit and CRS. Both dereference scan.grid, so the coverage
 * must hold a grid, and it must outlive the result, which points into it.
 */
#include "coverage/grid_band.h"

#include <cstdlib>
#include <cstring>

namespace e00view {

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// An integer arrives as digits in text, hence the strtod; a null or a string returns false and
// leaves *real as it was.
bool RealOf(const infotables::Value& value, double* real) {
    if (value.kind == infotables::Value::Real) {
        *real = value.real;
        return true;
    }
    if (value.kind == infotables::Value::Integer) {
        *real = std::strtod(value.text.c_str(), nullptr);
        return true;
    }
    return false;
}

}  // namespace

const infotables::Table* GridTable(const Coverage& coverage, const char* suffix) {
    return infotables::FindTable(coverage.scan.tables, suffix);
}

bool GridStatistics(const infotables::Table& sta, double* minimum, double* maximum, double* mean, double* stdDev) {
    if (sta.recordCount < 1) return false;
    const char* const names[4] = {"MIN", "MAX", "MEAN", "STDV"};
    double* const values[4] = {minimum, maximum, mean, stdDev};
    for (int k = 0; k < 4; ++k) {
        // Items are found by name, case aside, so their order in the table is free. A failure at a
        // later name leaves the earlier outputs written: go by the return value.
        size_t item = 0;
        while (item < sta.items.size() && Upper(sta.items[item].name) != names[k]) ++item;
        if (item == sta.items.size() || !RealOf(sta.At(0, item), values[k])) return false;
    }
    return true;
}

std::string ZUnits(const std::vector<std::string>& projection) {
    for (const std::string& line : projection) {
        if (Upper(line.substr(0, 6)) != "ZUNITS") continue;
        const size_t at = line.find_first_not_of(" \t", 6);
        // With "Zunits  FEET", at is 8 and no blank follows, so the count runs past the end and
        // substr stops at "FEET".
        const std::string unit = at == std::string::npos ? std::string() : Upper(line.substr(at, line.find(' ', at) - at));
        if (unit == "METERS" || unit == "METRES" || unit == "1") return "metre";
        if (unit == "FEET" || unit == "3.28084") return "foot";
        if (unit == "SURVEYFEET" || unit == "USFEET") return "US survey foot";
        return std::string();
    }
    return std::string();
}

GridReport ReportGrid(const Coverage& coverage, const std::string& name) {
    GridReport report;
    report.grid = coverage.scan.grid.get();
    const infotables::Table* sta = GridTable(coverage, ".STA");
    report.statistics = sta && GridStatistics(*sta, &report.minimum, &report.maximum, &report.mean, &report.stdDev);
    report.damage = e00grid::DamageSentence(name, *report.grid);
    return report;
}

GridBand GridBandOf(const Coverage& coverage) {
    GridBand band;
    const e00grid::Grid& grid = *coverage.scan.grid;
    band.grid = &grid;
    const infotables::Table* sta = GridTable(coverage, ".STA");
    band.statistics = sta && GridStatistics(*sta, &band.minimum, &band.maximum, &band.mean, &band.stdDev);
    // All four figures are replaced together, so none left by a half-read STA table mixes with the
    // cells'.
    if (!band.statistics && grid.validCells > 0) {
        band.statistics = true;
        band.minimum = grid.minimum;
        band.maximum = grid.maximum;
        band.mean = grid.mean;
        band.stdDev = grid.stdDev;
    }
    band.unit = ZUnits(coverage.scan.projection);
    if (coverage.crsKnown) {
        const std::string& epsg = coverage.crs.epsg();
        // "EPSG:4326" gives 4326; without the prefix, epsg keeps its default and the definition
        // still goes along.
        if (epsg.compare(0, 5, "EPSG:") == 0) band.epsg = std::atoi(epsg.c_str() + 5);
        band.geographic = coverage.crs.section().method == projection::Method::Geographic;
        band.definition = coverage.crs.definition();
        band.citation = coverage.crs.name();
    }
    return band;
}

}  // namespace e00view
