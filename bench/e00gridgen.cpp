// Writes a grid export of any size, as exports write them: the GRD section
// (five values a line, each row on lines of its own), a PRJ section (UTM
// zone 10 on NAD83), and the INFO tables of its statistics (STA) and, for
// an integer grid, its values (VAT); optionally the same cells as an ASCII
// grid (.asc), for GDAL to read the same values.
//
//   e00gridgen [--integer] [--crlf] [--zunits FEET] COLUMNS ROWS OUT.e00 [OUT.asc]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// " 0.1361796E+04", or at 14 digits the 21 characters of a double.
std::string E00Real(double v, int digits) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*E", digits - 1, v);
    const char* e = std::strchr(buffer, 'E');
    const bool negative = buffer[0] == '-';
    const char* const digitsStart = buffer + (negative ? 1 : 0);
    std::string mantissa(digitsStart, e);
    mantissa.erase(1, 1);
    const int exponent = std::atoi(e + 1) + (v == 0 ? 0 : 1);
    char out[48];
    std::snprintf(out, sizeof out, "%s0.%sE%c%02d", negative ? "-" : " ", mantissa.c_str(), exponent < 0 ? '-' : '+',
                  exponent < 0 ? -exponent : exponent);
    return out;
}

// An INFO table: its header, the item lines, then the records' text folded
// into lines of 80 characters.
struct InfoItem {
    const char* name;
    int width, outputWidth, decimals, type, printed;
};

void WriteTable(std::FILE* out, const char* eol, const std::string& name, const std::vector<InfoItem>& items,
                const std::vector<std::string>& records) {
    int length = 0;
    for (const InfoItem& item : items) length += item.width;
    std::fprintf(out, "%-32sXX%4zu%4zu%4d%10zu%s", name.c_str(), items.size(), items.size(), length, records.size(), eol);
    int position = 1;
    for (size_t i = 0; i < items.size(); ++i) {
        const InfoItem& item = items[i];
        std::fprintf(out, "%-16s%3d-1%5d-1%4d%2d%3d-1  -1  -1-1%20zu-%s", item.name, item.width, position,
                     item.outputWidth, item.decimals, item.type, i + 1, eol);
        position += item.width;
    }
    for (const std::string& record : records)
        for (size_t at = 0; at < record.size(); at += 80) std::fprintf(out, "%s%s", record.substr(at, 80).c_str(), eol);
}

}  // namespace

int main(int argc, char** argv) {
    bool integer = false, crlf = false;
    std::string zunits = "NO";
    int at = 1;
    for (; at < argc && argv[at][0] == '-' && argv[at][1] == '-'; ++at) {
        if (!std::strcmp(argv[at], "--integer")) integer = true;
        else if (!std::strcmp(argv[at], "--crlf")) crlf = true;
        else if (!std::strcmp(argv[at], "--zunits") && at + 1 < argc) zunits = argv[++at];
        else break;
    }
    if (argc - at < 3) {
        std::fprintf(stderr, "usage: e00gridgen [--integer] [--crlf] [--zunits FEET] COLUMNS ROWS OUT.e00 [OUT.asc]\n");
        return 2;
    }
    const int columns = std::atoi(argv[at]), rows = std::atoi(argv[at + 1]);
    if (columns <= 0 || rows <= 0) {
        std::fprintf(stderr, "e00gridgen: COLUMNS and ROWS are positive\n");
        return 2;
    }
    const char* eol = crlf ? "\r\n" : "\n";
    std::FILE* out = std::fopen(argv[at + 2], "wb");
    std::FILE* asc = argc - at > 3 ? std::fopen(argv[at + 3], "wb") : nullptr;
    if (!out || (argc - at > 3 && !asc)) {
        std::perror("e00gridgen");
        return 1;
    }
    const double cell = 30, left = 556905, bottom = 5108010;
    const double noData = integer ? -2147483647.0 : -0.34028234663853E+39;
    std::string base = argv[at + 2];
    base = base.substr(base.find_last_of('/') + 1);
    base = base.substr(0, base.find('.'));
    for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::fprintf(out, "EXP  0 /GRIDS/%s.E00%s", base.c_str(), eol);
    std::fprintf(out, "GRD  2%s%10d%10d%2d%s%s", eol, columns, rows, integer ? 1 : 2, E00Real(noData, 14).c_str(), eol);
    std::fprintf(out, "%s%s%s", E00Real(cell, 14).c_str(), E00Real(cell, 14).c_str(), eol);
    std::fprintf(out, "%s%s%s", E00Real(left, 14).c_str(), E00Real(bottom, 14).c_str(), eol);
    std::fprintf(out, "%s%s%s", E00Real(left + cell * columns, 14).c_str(), E00Real(bottom + cell * rows, 14).c_str(), eol);
    if (asc)
        std::fprintf(asc, "ncols %d\nnrows %d\nxllcorner %.6f\nyllcorner %.6f\ncellsize %.6f\nNODATA_value %s\n", columns,
                     rows, left, bottom, cell, integer ? "-2147483647" : "-3.4028234663852886e+38");
    double minimum = 1e300, maximum = -1e300, sum = 0, squares = 0;
    long long valid = 0;
    std::map<int, long long> counts;
    std::string line, ascLine;
    for (int r = 0; r < rows; ++r) {
        line.clear();
        ascLine.clear();
        for (int c = 0; c < columns; ++c) {
            // A volcano-like surface with ridges on its flanks, a corner of
            // NoData and a lake of it.
            const double dx = (c - columns * 0.5) / columns, dy = (r - rows * 0.45) / rows;
            const double d = std::sqrt(dx * dx + dy * dy);
            const double lx = c - columns * 0.75, ly = r - rows * 0.7;
            const bool none = (c + r) < std::max(1, (columns + rows) / 12) ||
                              lx * lx + ly * ly < double(columns) * columns / 400;
            std::string field, ascField;
            if (integer) {
                const int value = 1 + int(d * 9) % 6;
                char buffer[16];
                std::snprintf(buffer, sizeof buffer, "%10d", none ? -2147483647 : value);
                field = buffer;
                ascField = buffer + std::strspn(buffer, " ");
                if (!none) {
                    ++counts[value];
                    sum += value;
                    squares += double(value) * value;
                    minimum = std::fmin(minimum, value);
                    maximum = std::fmax(maximum, value);
                    ++valid;
                }
            } else {
                const double value = 2549 - 1800 * d + 60 * std::sin(c * 0.09) * std::cos(r * 0.11) + (r % 7) * 0.125;
                field = none ? "-0.3402823E+39" : E00Real(value, 7);
                ascField = none ? "-3.4028234663852886e+38" : field.substr(field[0] == ' ' ? 1 : 0);
                if (!none) {
                    const double read = double(std::strtof(field.c_str(), nullptr));
                    sum += read;
                    squares += read * read;
                    minimum = std::fmin(minimum, read);
                    maximum = std::fmax(maximum, read);
                    ++valid;
                }
            }
            line += field;
            if (asc) {
                if (c > 0) ascLine += ' ';
                ascLine += ascField;
            }
            if ((c + 1) % 5 == 0 || c + 1 == columns) {
                line += eol;
            }
        }
        std::fwrite(line.data(), 1, line.size(), out);
        if (asc) {
            ascLine += '\n';
            std::fwrite(ascLine.data(), 1, ascLine.size(), asc);
        }
    }
    std::fprintf(out, "EOG%s", eol);
    const std::string prj[] = {"Projection    UTM", "Zone          10", "Datum         NAD83",
                               "Zunits        " + zunits, "Units         METERS", "Spheroid      GRS1980",
                               "Xshift        0.0000000000", "Yshift        0.0000000000", "Parameters"};
    std::fprintf(out, "PRJ  2%s", eol);
    for (const std::string& text : prj) std::fprintf(out, "%s%s~%s", text.c_str(), eol, eol);
    std::fprintf(out, "EOP%s", eol);
    std::fprintf(out, "LOG  2%s1996/06/20 14:01 gridexport%s~%sEOL%s", eol, eol, eol, eol);
    std::fprintf(out, "IFO  2%s", eol);
    const double mean = valid ? sum / valid : 0;
    const double stdv = valid ? std::sqrt(std::fmax(0, squares / valid - mean * mean)) : 0;
    std::vector<InfoItem> sta = {{"MIN", 8, 18, 5, 60, 24}, {"MAX", 8, 18, 5, 60, 24}, {"MEAN", 8, 18, 5, 60, 24},
                                 {"STDV", 8, 18, 5, 60, 24}};
    char number[4][64];
    const double stats[4] = {minimum, maximum, mean, stdv};
    for (int k = 0; k < 4; ++k) {
        std::string text = E00Real(stats[k], 17);
        text.insert(0, 24 - text.size(), ' ');
        std::snprintf(number[k], sizeof number[k], "%s", text.c_str());
    }
    WriteTable(out, eol, base + ".STA", sta, {std::string(number[0]) + number[1] + number[2] + number[3]});
    if (integer) {
        static const char* const kClasses[] = {"", "LAVA", "ASH", "FOREST", "MEADOW", "LAKE", "SNOW"};
        std::vector<InfoItem> vat = {{"VALUE", 4, 10, 0, 50, 11}, {"COUNT", 4, 10, 0, 50, 11}, {"CLASS", 12, 12, -1, 20, 12}};
        std::vector<std::string> records;
        for (const auto& entry : counts) {
            char record[64];
            std::snprintf(record, sizeof record, "%11d%11lld%-12s", entry.first, entry.second, kClasses[entry.first]);
            records.push_back(record);
        }
        WriteTable(out, eol, base + ".VAT", vat, records);
    }
    std::fprintf(out, "EOI%sEOS%s", eol, eol);
    const bool failed = std::ferror(out) || std::fclose(out) != 0 || (asc && (std::ferror(asc) || std::fclose(asc) != 0));
    if (failed) {
        std::perror("e00gridgen");
        return 1;
    }
    return 0;
}
