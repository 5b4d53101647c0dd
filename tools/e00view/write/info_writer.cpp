#include "write/info_writer.h"

#include <cstdio>

#include "coordinate_system.h"

#include "write/json_text.h"

namespace e00view {

namespace {

std::string Number(double value, const char* format) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string Accuracy(double metres) {
    return metres < 0 ? std::string("accuracy not known") : "accurate to " + Number(metres, "%g") + " m";
}

std::string Described(const projection::Operation& operation) {
    return operation.name + (operation.ballpark ? ", a ballpark without datum shift" : "") + ", " +
           Accuracy(operation.accuracy);
}

std::string GridJson(const GridReport& report) {
    const e00grid::Grid& grid = *report.grid;
    const e00grid::GridHeader& h = grid.header;
    auto pair = [](double x, double y) { return "[" + JsonNumber(x) + "," + JsonNumber(y) + "]"; };
    std::string json = ",\"grid\":{\"columns\":" + std::to_string(h.columns) + ",\"rows\":" + std::to_string(h.rows) +
                       ",\"cell_size\":" + pair(h.cellX, h.cellY) + ",\"cell_type\":" +
                       (h.cellType == e00grid::CellType::Integer ? "\"integer\"" : "\"float\"") +
                       ",\"nodata\":" + JsonNumber(h.noData) + ",\"lower_left\":" + pair(h.lowerLeftX, h.lowerLeftY) +
                       ",\"upper_right\":" + pair(h.upperRightX, h.upperRightY) + ",\"statistics\":";
    json += report.statistics ? "{\"min\":" + JsonNumber(report.minimum) + ",\"max\":" + JsonNumber(report.maximum) +
                                    ",\"mean\":" + JsonNumber(report.mean) + ",\"stddev\":" + JsonNumber(report.stdDev) + "}"
                              : std::string("null");
    json += ",\"valid_cells\":" + std::to_string(grid.validCells) + ",\"nodata_cells\":" +
            std::to_string(grid.noDataCells) + ",\"damage\":" +
            (report.damage.empty() ? std::string("null") : JsonString(report.damage)) + "}";
    return json;
}

std::string GridText(const GridReport& report) {
    const e00grid::Grid& grid = *report.grid;
    const e00grid::GridHeader& h = grid.header;
    if (!grid.headerFault.empty())
        return "  grid:    a GRD section without a grid that reads\n  grid damage: " + Printable(report.damage) + "\n";
    std::string text = "  grid:    " + std::to_string(h.columns) + " x " + std::to_string(h.rows) + " cells of " +
                       Number(h.cellX, "%.10g") + " x " + Number(h.cellY, "%.10g") + ", " +
                       (h.cellType == e00grid::CellType::Integer ? "integer" : "floating point") + ", NoData " +
                       Number(h.noData, "%.14g") + "\n" + "           lower left " + Number(h.lowerLeftX, "%.10g") +
                       ", " + Number(h.lowerLeftY, "%.10g") + " to upper right " + Number(h.upperRightX, "%.10g") +
                       ", " + Number(h.upperRightY, "%.10g") + "\n";
    if (report.statistics)
        text += "           statistics (STA): min " + Number(report.minimum, "%.10g") + ", max " +
                Number(report.maximum, "%.10g") + ", mean " + Number(report.mean, "%.10g") + ", std dev " +
                Number(report.stdDev, "%.10g") + "\n";
    text += "           cells read: " + std::to_string(grid.validCells) + " valid, " + std::to_string(grid.noDataCells) +
            " NoData";
    if (grid.validCells > 0)
        text += " (values " + Number(grid.minimum, "%.10g") + " to " + Number(grid.maximum, "%.10g") + ")";
    text += "\n";
    if (!report.damage.empty()) text += "  grid damage: " + Printable(report.damage) + "\n";
    return text;
}

}  // namespace

std::string InfoJson(const std::string& path, const CoverageFigures& report,
                     const std::vector<infotables::Table>& tables, const std::vector<std::string>* projection,
                     const CrsReport* crs, const DamageReport* damage, const GridReport* grid) {
    std::string sides;
    if (!tables.empty()) {
        sides += ",\"tables\":[";
        for (size_t i = 0; i < tables.size(); ++i) {
            const infotables::Table& table = tables[i];
            sides += (i > 0 ? ",{\"name\":" : "{\"name\":") + JsonString(table.name) +
                     ",\"items\":" + std::to_string(table.items.size()) +
                     ",\"records\":" + std::to_string(table.recordCount) + "}";
        }
        sides += "]";
    }
    if (projection) {
        sides += ",\"projection\":[";
        for (size_t i = 0; i < projection->size(); ++i)
            sides += (i > 0 ? "," : "") + JsonString((*projection)[i]);
        sides += "]";
    }
    if (crs && !crs->known) sides += ",\"crs\":null";
    if (crs && crs->known) {
        const projection::Operation* first = crs->operations.empty() ? nullptr : &crs->operations[0];
        std::string operations;
        for (const projection::Operation& o : crs->operations)
            operations += std::string(operations.empty() ? "" : ",") + "{\"name\":" + JsonString(o.name) +
                          ",\"accuracy\":" + (o.accuracy >= 0 ? JsonNumber(o.accuracy) : "null") +
                          ",\"ballpark\":" + (o.ballpark ? "true" : "false") +
                          ",\"positions\":" + std::to_string(o.positions) + "}";
        sides += ",\"crs\":{\"name\":" + JsonString(crs->name) +
                 ",\"epsg\":" + (crs->epsg.empty() ? "null" : JsonString(crs->epsg)) +
                 ",\"operation\":" + (first ? JsonString(first->name) : "null") +
                 ",\"accuracy\":" + (first && first->accuracy >= 0 ? JsonNumber(first->accuracy) : "null") +
                 ",\"ballpark\":" + (first && first->ballpark ? "true" : "false") +
                 ",\"operations\":[" + operations + "]}";
    }
    if (damage)
        sides += ",\"malformed\":{\"records\":" + std::to_string(damage->records) +
                 ",\"lines_lost\":" + std::to_string(damage->linesLost) +
                 ",\"first_line\":" + std::to_string(damage->firstLine) +
                 ",\"section\":" + JsonString(damage->firstSection) + ",\"text\":" + JsonString(damage->firstText) + "}";
    if (grid) sides += GridJson(*grid);
    return "{\"file\":" + JsonString(path) +
           ",\"extent\":{\"min_x\":" + JsonNumber(report.minimum.x) +
           ",\"min_y\":" + JsonNumber(report.minimum.y) +
           ",\"max_x\":" + JsonNumber(report.maximum.x) +
           ",\"max_y\":" + JsonNumber(report.maximum.y) +
           "},\"width\":" + std::to_string(report.width) +
           ",\"height\":" + std::to_string(report.height) +
           ",\"bits_per_pixel\":" + std::to_string(report.bitsPerPixel) +
           ",\"polylines\":" + std::to_string(report.polylines) +
           ",\"paths\":" + std::to_string(report.paths) +
           ",\"points\":" + std::to_string(report.points) + sides +
           ",\"compressed\":" + (report.compressed ? "true" : "false") + "}\n";
}

std::string InfoText(const std::string& path, const CoverageFigures& report,
                     const std::vector<infotables::Table>& tables, const std::vector<std::string>* projection,
                     const CrsReport* crs, const DamageReport* damage, const GridReport* grid) {
    std::string sides = grid ? GridText(*grid) : std::string();
    for (const infotables::Table& table : tables)
        sides += "  table:   " + table.name + ", " + std::to_string(table.items.size()) + " items, " +
                 std::to_string(table.recordCount) + " records\n";
    if (projection) {
        sides += "  projection:\n";
        for (const std::string& line : *projection) sides += "    " + line + "\n";
    }
    if (crs && !crs->known) sides += "  crs:     not known\n";
    if (crs && crs->known) {
        sides += "  crs:     " + crs->name + (crs->epsg.empty() ? "" : " (" + crs->epsg + ")") + "\n";
        const std::vector<projection::Operation>& used = crs->operations;
        if (!crs->toWgs84)
            sides += std::string("  to WGS 84: none") +
                     (projection::CanReproject() ? "" : " (this build does not reproject)") + "\n";
        else if (used.empty())
            sides += "  to WGS 84: none used, as no position of the coverage has a place there\n";
        else if (used.size() == 1)
            sides += "  to WGS 84: " + Described(used[0]) + "\n";
        else
            sides += "  to WGS 84: " + std::to_string(used.size()) + " operations, each position by the best one whose area of use holds it:\n";
        for (size_t i = 0; used.size() > 1 && i < used.size(); ++i)
            sides += "    " + Described(used[i]) + ": " + std::to_string(used[i].positions) +
                     (used[i].positions == 1 ? " position\n" : " positions\n");
    }
    if (damage)
        sides += "  damage:  " + std::to_string(damage->records) +
                 (damage->recordsOnly ? " malformed record" : " damaged place") + (damage->records == 1 ? "" : "s") +
                 ", " + std::to_string(damage->linesLost) +
                 (damage->linesLost == 1 ? " line" : " lines") + " left out with " + (damage->records == 1 ? "it" : "them") + "; the first at line " +
                 std::to_string(damage->firstLine) +
                 (damage->firstSection.empty() ? std::string(", outside any section")
                                               : ", in the " + damage->firstSection + " section") + ": \"" +
                 Printable(damage->firstText) + "\"\n";
    return Printable(path) + "\n" +
           "  extent:  " + Number(report.minimum.x, "%.10g") + ", " + Number(report.minimum.y, "%.10g") +
           " to " + Number(report.maximum.x, "%.10g") + ", " + Number(report.maximum.y, "%.10g") +
           " (min x, min y to max x, max y, widened by 0.5 %)\n" +
           "  raster:  " + std::to_string(report.width) + " x " + std::to_string(report.height) + ", " +
           std::to_string(report.bitsPerPixel) + " bits per pixel\n" +
           "  shapes:  " + std::to_string(report.polylines) + " polylines, " +
           std::to_string(report.paths) + " paths, " + std::to_string(report.points) + " points\n" +
           "  input:   " + (report.compressed ? "compressed export (EXP 1), decompressed before reading\n"
                                              : "uncompressed export\n") +
           sides;
}

}  // namespace e00view
