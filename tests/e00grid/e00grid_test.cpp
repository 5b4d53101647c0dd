// The GRD section reader: header, cells row by row, NoData, damage.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "e00grid.h"
#include "grid_lines.h"

using e00grid::CellType;
using e00grid::Grid;
using e00grid::ReadGridLines;

namespace {

const double kFloatNoData = -0.34028234663853E+39;

std::vector<double> Ramp(int columns, int rows, double noData, int noDataEvery) {
    std::vector<double> cells;
    for (int i = 0; i < columns * rows; ++i)
        cells.push_back(noDataEvery > 0 && i % noDataEvery == 3 ? noData : 1000.0 + i * 1.25 - (i % 3) * 0.0625);
    return cells;
}

TEST(GridReader, FloatGridRowsNotAMultipleOfFive) {
    // 7 columns: each row on two lines, 5 and 2 values; NoData printed in single precision.
    std::vector<double> cells = Ramp(7, 3, -0.3402823E+39, 4);
    std::vector<std::string> lines = GridSection(7, 3, false, kFloatNoData, cells);
    ASSERT_EQ(lines.size(), 4u + 3 * 2 + 1);
    const Grid grid = ReadGridLines(lines, "g.e00", 10);
    ASSERT_TRUE(grid.headerFault.empty()) << grid.headerFault;
    EXPECT_FALSE(grid.damaged) << DamageSentence("g.e00", grid);
    EXPECT_EQ(grid.header.columns, 7);
    EXPECT_EQ(grid.header.rows, 3);
    EXPECT_EQ(grid.header.cellType, CellType::Float);
    EXPECT_EQ(grid.header.noData, kFloatNoData);
    EXPECT_EQ(grid.header.cellX, 10);
    EXPECT_EQ(grid.header.lowerLeftX, 500000);
    EXPECT_EQ(grid.header.upperRightY, 4000030);
    ASSERT_EQ(grid.floats.size(), 21u);
    int64_t noData = 0;
    double sum = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i % 4 == 3) {
            // The NoData cells hold the header's value, not their printed one.
            EXPECT_EQ(grid.floats[i], float(kFloatNoData)) << i;
            ++noData;
        } else {
            EXPECT_EQ(grid.floats[i], std::stof(E00Float(cells[i]))) << i;
            sum += double(grid.floats[i]);
        }
    }
    EXPECT_EQ(grid.noDataCells, noData);
    EXPECT_EQ(grid.validCells, 21 - noData);
    EXPECT_EQ(grid.minimum, 1000.0);
    EXPECT_NEAR(grid.mean, sum / double(grid.validCells), 1e-9);
    EXPECT_GT(grid.stdDev, 0);
}

TEST(GridReader, IntegerGridWithValuesRunTogether) {
    // -2147483647 fills more than its 10 characters and runs into the value before it.
    std::vector<double> cells = {1, -2147483647, 3, 40, 5, 6, -2147483647, 8, 9, 10, 11, 12};
    std::vector<std::string> lines = GridSection(6, 2, true, -2147483647, cells);
    EXPECT_NE(lines[4].find("1-2147483647"), std::string::npos) << lines[4];
    const Grid grid = ReadGridLines(lines, "g.e00", 1);
    ASSERT_TRUE(grid.headerFault.empty()) << grid.headerFault;
    EXPECT_FALSE(grid.damaged) << DamageSentence("g.e00", grid);
    EXPECT_EQ(grid.header.cellType, CellType::Integer);
    ASSERT_EQ(grid.ints.size(), 12u);
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(grid.ints[i], int32_t(cells[i])) << i;
    EXPECT_EQ(grid.noDataCells, 2);
    EXPECT_EQ(grid.minimum, 1);
    EXPECT_EQ(grid.maximum, 40);
}

TEST(GridReader, NoDataWithinSinglePrecisionsTolerance) {
    EXPECT_TRUE(e00grid::IsNoData(-0.3402823E+39, kFloatNoData));
    EXPECT_TRUE(e00grid::IsNoData(-2147483647, -2147483647, CellType::Integer));
    EXPECT_FALSE(e00grid::IsNoData(-0.3402810E+39, kFloatNoData));
    EXPECT_FALSE(e00grid::IsNoData(0, kFloatNoData));
    EXPECT_FALSE(e00grid::IsNoData(-2147483646, -2147483647, CellType::Integer));
}

// Each fault names its line: the GRD line is 100, so the header is 101 to 104
// and row r's lines begin at 105 + 2 r.
TEST(GridReader, DamageNamesTheLine) {
    struct Case {
        const char* name;
        size_t line;              // index into the section's lines to change
        const char* replacement;  // nullptr: cut the section there
        long expectLine;
        const char* expectText;
        int64_t rowsDamaged;
        int64_t cellsLost;
    };
    const Case cases[] = {
        {"a short line", 4, " 0.1000000E+01 0.2000000E+01 0.3000000E+01 0.4000000E+01", 105, "row 1 holds 4 values on its line 1 of 2, where 5 belong", 1, 1},
        {"a long last line", 7, " 0.1000000E+01 0.2000000E+01 0.3000000E+01", 108, "row 2 holds 3 values on its line 2 of 2, where 2 belong", 1, 0},
        {"a value that does not read", 6, " 0.1000000E+01 0.2000X00E+01 0.3000000E+01 0.4000000E+01 0.5000000E+01", 107, "row 2 holds \"0.2000X00E+01\", which does not read", 1, 1},
        {"cut short", 9, nullptr, 110, "section ends after 5 lines of cells, where its 3 rows take 6", 1, 2},
        {"a line too many", 10, " 0.1000000E+01", 111, "lines go on past its 3 rows", 0, 0},
        {"a header that does not read", 1, " 0.1000000E+02 x", 102, "does not read as its cell size", 0, 0},
        {"no cells at all", 4, nullptr, 105, "section ends after its header, without the cells of its 3 rows", 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = GridSection(7, 3, false, kFloatNoData, Ramp(7, 3, 0, 0));
        if (!c.replacement)
            lines.resize(c.line);
        else if (c.line == lines.size() - 1)
            lines.insert(lines.end() - 1, c.replacement);
        else
            lines[c.line] = c.replacement;
        const Grid grid = ReadGridLines(lines, "g.e00", 100);
        const std::string sentence = DamageSentence("g.e00", grid);
        EXPECT_NE(sentence.find("g.e00, line " + std::to_string(c.expectLine) + ": "), std::string::npos)
            << c.name << ": " << sentence;
        EXPECT_NE(sentence.find(c.expectText), std::string::npos) << c.name << ": " << sentence;
        if (!grid.headerFault.empty()) {
            EXPECT_TRUE(grid.floats.empty()) << c.name;
            continue;
        }
        EXPECT_TRUE(grid.damaged) << c.name;
        EXPECT_EQ(grid.damage.rowsDamaged, c.rowsDamaged) << c.name;
        // What could not be read is NoData; the rest is kept.
        ASSERT_EQ(grid.floats.size(), 21u) << c.name;
        EXPECT_EQ(grid.noDataCells, c.cellsLost) << c.name;
        EXPECT_EQ(grid.floats[20], c.cellsLost == 2 ? float(kFloatNoData) : 1000.0f + 20 * 1.25f - 0.125f) << c.name;
    }
}

TEST(GridReader, CutRowsAreNoData) {
    std::vector<std::string> lines = GridSection(7, 3, false, kFloatNoData, Ramp(7, 3, 0, 0));
    lines.resize(4 + 3);   // the first row and the first line of the second
    const Grid grid = ReadGridLines(lines, "g.e00", 1);
    ASSERT_TRUE(grid.damaged);
    EXPECT_EQ(grid.validCells, 7 + 5);
    EXPECT_EQ(grid.noDataCells, 2 + 7);
    EXPECT_EQ(grid.floats[7 + 5], float(kFloatNoData));
    EXPECT_EQ(grid.damage.rowsDamaged, 2);
}

TEST(GridReader, ThreadsAgreeWithOne) {
    const int columns = 303, rows = 211;
    std::vector<double> cells;
    for (int i = 0; i < columns * rows; ++i) cells.push_back(i % 97 == 5 ? -0.3402823E+39 : std::sin(i * 0.001) * 1500);
    std::vector<std::string> lines = GridSection(columns, rows, false, kFloatNoData, cells);
    const Grid one = ReadGridLines(lines, "g.e00", 1, 1);
    const Grid many = ReadGridLines(lines, "g.e00", 1, 7);
    ASSERT_FALSE(one.damaged);
    ASSERT_FALSE(many.damaged);
    EXPECT_EQ(one.floats, many.floats);
    EXPECT_EQ(one.noDataCells, many.noDataCells);
    EXPECT_EQ(one.minimum, many.minimum);
    EXPECT_NEAR(one.stdDev, many.stdDev, 1e-9 * one.stdDev);
    // A row of 303 cells takes 61 lines, the last holding 3.
    EXPECT_EQ(lines.size(), 4u + size_t(rows) * 61 + 1);
}

}  // namespace
