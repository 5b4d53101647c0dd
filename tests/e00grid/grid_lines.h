// GRD sections written as exports write them, for the grid reader's tests.
#ifndef TESTS_E00GRID_GRID_LINES_H
#define TESTS_E00GRID_GRID_LINES_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// " 0.1361796E+04": the 14-character field of a single-precision value.
inline std::string E00Float(double v, int digits = 7) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*E", digits - 1, v);
    const std::string text(buffer);
    const bool negative = text[0] == '-';
    const size_t e = text.find('E');
    std::string mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    mantissa.erase(1, 1);   // the point
    int exponent = std::atoi(text.c_str() + e + 1) + (v == 0 ? 0 : 1);
    std::snprintf(buffer, sizeof buffer, "%s0.%sE%c%02d", negative ? "-" : " ", mantissa.c_str(),
                  exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return buffer;
}

// The 21-character field of a double.
inline std::string E00Double(double v) { return E00Float(v, 14); }

inline std::string HeaderLine(int columns, int rows, int type, double noData) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%10d%10d%2d", columns, rows, type);
    return buffer + E00Double(noData);
}

// The section's lines after GRD: header, then each row from the top, five
// values a line (integers in 10 characters, reals in 14), then EOG.
inline std::vector<std::string> GridSection(int columns, int rows, bool integer, double noData,
                                            const std::vector<double>& cells, bool eog = true) {
    std::vector<std::string> lines;
    lines.push_back(HeaderLine(columns, rows, integer ? 1 : 2, noData));
    lines.push_back(E00Double(10) + E00Double(10));
    lines.push_back(E00Double(500000) + E00Double(4000000));
    lines.push_back(E00Double(500000 + 10 * columns) + E00Double(4000000 + 10 * rows));
    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int c = 0; c < columns; ++c) {
            const double v = cells[size_t(r) * size_t(columns) + size_t(c)];
            if (integer) {
                char buffer[16];
                std::snprintf(buffer, sizeof buffer, "%10ld", long(v));
                line += buffer;
            } else {
                line += E00Float(v);
            }
            if ((c + 1) % 5 == 0 || c + 1 == columns) {
                lines.push_back(line);
                line.clear();
            }
        }
    }
    if (eog) lines.push_back("EOG");
    return lines;
}

#endif
