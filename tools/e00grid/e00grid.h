// The GRD section of an export: a raster of integer or floating-point cells
// with its header, read line by line as the section comes and turned into
// cells once it has ended. Rows are independent (each starts on a line of
// its own), so the cells are converted on several threads at once.
#ifndef E00GRID_H
#define E00GRID_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace e00grid {

enum class CellType { Integer = 1, Float = 2 };

struct GridHeader {
    int32_t columns = 0;
    int32_t rows = 0;
    CellType cellType = CellType::Float;
    double noData = 0;
    double cellX = 0, cellY = 0;
    double lowerLeftX = 0, lowerLeftY = 0;
    double upperRightX = 0, upperRightY = 0;
};

// The first fault of the section, and how much of the grid it cost.
struct GridDamage {
    long line = 0;           // the line that does not read, or where the section ended short
    std::string what;        // "row 12 has 4 values on its line 3, where 5 belong"
    int64_t rowsDamaged = 0; // rows with a fault or missing, their lost cells NoData
};

struct Grid {
    GridHeader header;
    long keywordLine = 0;   // the GRD line
    // rows * columns cells, the top row first; one of the two, by the cell
    // type. NoData cells hold the header's NoData value (as a float for a
    // floating grid).
    std::vector<int32_t> ints;
    std::vector<float> floats;
    // The value NoData cells hold: the header's, as the cell type holds it.
    double cellNoData = 0;
    int64_t noDataCells = 0;
    int64_t validCells = 0;
    // Of the valid cells; meaningless when there are none.
    double minimum = 0, maximum = 0, mean = 0, stdDev = 0;
    bool damaged = false;
    GridDamage damage;
    // Set when the header itself does not read: then there are no cells.
    std::string headerFault;
};

// Whether a cell's value is the NoData value: an integer cell exactly, a
// floating one within the relative tolerance single precision leaves (a
// float prints NoData as -0.3402823E+39, the header as a double).
bool IsNoData(double value, double noData, CellType type = CellType::Float);

// A sentence for the grid's damage, naming the file and the line; "" when
// the grid is whole.
std::string DamageSentence(const std::string& name, const Grid& grid);

// Fed the lines of a GRD section one by one, from the line after "GRD  2"
// on, without their line ends.
class GridReader {
public:
    // name is what the sentences call the file; keywordLine the GRD line.
    GridReader(const std::string& name, bool doublePrecision, long keywordLine);
    ~GridReader();
    GridReader(const GridReader&) = delete;
    GridReader& operator=(const GridReader&) = delete;

    // False once the EOG line was read (or the header did not read, after
    // which the section's lines are passed over to its EOG).
    bool Line(const char* text, size_t size, long lineNumber);
    // The section ended: at its EOG, or cut short before lineNumber (the
    // line that ended it, or one past the file's last). Converts the cells
    // on up to threads threads (0: one per core) and gives the grid.
    void Finish(long lineNumber, unsigned threads, Grid* grid);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A whole section held in memory (tests, tools): lines from the one after
// GRD, to EOG or the end.
Grid ReadGridLines(const std::vector<std::string>& lines, const std::string& name, long keywordLine,
                   unsigned threads = 0);

}  // namespace e00grid

#endif
