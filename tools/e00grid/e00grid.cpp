#include "e00grid.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <exception>
#include <thread>

#include <fast_float/fast_float.h>

namespace e00grid {

namespace {

// A grid whose cells would take more than a 32-bit process can spare is no grid.
const int64_t kMostCells = int64_t(1) << 28;
// The cell text is kept in blocks of this size, so that it grows without
// being copied.
const size_t kBlockBytes = size_t(8) << 20;

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// A token ends at a space, or before a minus that directly follows a digit:
// fixed-width fields run into each other when a value fills its field.
const char* TokenEnd(const char* p, const char* end) {
    const char* const start = p;
    for (; p < end && *p != ' '; ++p)
        if (*p == '-' && p != start && IsDigit(p[-1])) break;
    return p;
}

const char* SkipSpaces(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p;
}

// The whole token as a double, as the vector records convert them.
bool ReadDouble(const char* first, const char* last, double* value) {
    if (first < last && *first == '+') ++first;
    const fast_float::from_chars_result parsed = fast_float::from_chars(first, last, *value);
    return parsed.ptr == last && (parsed.ec == std::errc() || parsed.ec == std::errc::result_out_of_range);
}

// The line's doubles by the same token rule; false when one does not read.
bool ReadDoubles(const std::string& line, double* values, size_t count) {
    const char* p = line.data();
    const char* const end = p + line.size();
    for (size_t k = 0; k < count; ++k) {
        p = SkipSpaces(p, end);
        const char* const stop = TokenEnd(p, end);
        if (p == stop || !ReadDouble(p, stop, &values[k])) return false;
        p = stop;
    }
    return SkipSpaces(p, end) == end;
}

bool ColumnInt(const std::string& line, size_t at, size_t width, int64_t* value) {
    if (line.size() < at + width) return false;
    const char* p = line.data() + at;
    const char* const end = p + width;
    p = SkipSpaces(p, end);
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    if (p == end) return false;
    int64_t v = 0;
    for (; p < end; ++p) {
        if (!IsDigit(*p) || v > INT32_MAX) return false;
        v = v * 10 + (*p - '0');
    }
    *value = negative ? -v : v;
    return true;
}

// "       303       256 2-0.34028234663853E+39": columns, rows, the cell
// type and the NoData value, in columns of 10, 10 and 2 and then the double;
// by tokens when the line is not laid out in those columns.
bool ReadFirstHeaderLine(const std::string& line, GridHeader* header) {
    int64_t columns = 0, rows = 0, type = 0;
    double noData = 0;
    bool read = ColumnInt(line, 0, 10, &columns) && ColumnInt(line, 10, 10, &rows) && ColumnInt(line, 20, 2, &type) &&
                ReadDoubles(line.substr(22), &noData, 1);
    if (!read) {
        double values[4];
        if (!ReadDoubles(line, values, 4)) return false;
        for (int k = 0; k < 3; ++k)
            if (values[k] != std::floor(values[k]) || std::fabs(values[k]) > INT32_MAX) return false;
        columns = int64_t(values[0]);
        rows = int64_t(values[1]);
        type = int64_t(values[2]);
        noData = values[3];
    }
    if (columns <= 0 || rows <= 0 || (type != 1 && type != 2)) return false;
    header->columns = int32_t(columns);
    header->rows = int32_t(rows);
    header->cellType = type == 1 ? CellType::Integer : CellType::Float;
    header->noData = noData;
    return true;
}

bool IsEogLine(const char* text, size_t size) {
    const char* p = SkipSpaces(text, text + size);
    const char* const end = text + size;
    if (end - p < 3 || std::memcmp(p, "EOG", 3) != 0) return false;
    return SkipSpaces(p + 3, end) == end;
}

std::string Quoted(const char* text, size_t size) {
    std::string shown(text, size < 40 ? size : 40);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    return "\"" + shown + "\"";
}

std::string Plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Runs work(begin, end, worker) over [0, count) in slices on up to threads
// threads; on this one alone when no thread can be had, or no memory for
// one. What a slice throws comes out here, once every thread is joined.
template <typename Work>
void ParallelFor(int64_t count, unsigned threads, Work work) {
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    if (threads > 16) threads = 16;
    if (int64_t(threads) > count) threads = unsigned(count > 0 ? count : 1);
    std::vector<std::exception_ptr> thrown(threads);
    auto guarded = [&](int64_t begin, int64_t end, unsigned t) {
        try {
            work(begin, end, t);
        } catch (...) {
            thrown[t] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    unsigned started = 0;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(guarded, count * t / threads, count * (t + 1) / threads, t);
            ++started;
        } catch (const std::exception&) {
            break;
        }
    }
    guarded(int64_t(0), count / threads, 0u);
    // Slices whose thread could not be had run here.
    for (unsigned t = started + 1; t < threads; ++t) guarded(count * t / threads, count * (t + 1) / threads, t);
    for (std::thread& thread : pool) thread.join();
    for (const std::exception_ptr& error : thrown)
        if (error) std::rethrow_exception(error);
}

struct RowFault {
    long line = 0;
    std::string what;
};

struct alignas(64) Partial {
    int64_t valid = 0, noData = 0, rowsDamaged = 0;
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    double sum = 0, squares = 0;
    RowFault first;
};

}  // namespace

bool IsNoData(double value, double noData, CellType type) {
    if (value == noData) return true;
    if (type == CellType::Integer) return false;
    return std::fabs(value - noData) <= 1e-6 * std::fabs(noData);
}

std::string DamageSentence(const std::string& name, const Grid& grid) {
    if (!grid.headerFault.empty()) return name + ", " + grid.headerFault;
    if (!grid.damaged) return std::string();
    std::string sentence = name + ", line " + std::to_string(grid.damage.line) + ": the grid's " + grid.damage.what;
    if (grid.damage.rowsDamaged > 0)
        sentence += "; " + Plural(grid.damage.rowsDamaged, "row", "rows") + " of " +
                    std::to_string(grid.header.rows) + " damaged or missing, their lost cells NoData";
    return sentence;
}

struct GridReader::Impl {
    std::string name;
    bool doublePrecision = false;
    long keywordLine = 0;
    int headerLines = 0;   // read so far, of 4
    bool skipping = false; // the header did not read: on to EOG
    GridHeader header;
    std::string headerFault;
    int32_t perLine = 5;
    int32_t linesPerRow = 0;
    int32_t lastLineValues = 0;
    int64_t linesTaken = 0;
    // The cell text, line after line, each ended by '\n'.
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t blockUsed = 0;
    size_t blockSize = 0;
    struct RowText {
        const char* text = nullptr;
        size_t bytes = 0;
        int32_t lines = 0;
        long line = 0;   // of its first line
    };
    std::vector<RowText> rows;
    RowFault extra;   // the first line past the last row

    void HeaderLine(const char* text, size_t size, long lineNumber) {
        const std::string line(text, size);
        double pair[2];
        bool read = true;
        switch (headerLines) {
        case 0: read = ReadFirstHeaderLine(line, &header); break;
        case 1: read = ReadDoubles(line, pair, 2) && pair[0] > 0 && pair[1] > 0; header.cellX = pair[0]; header.cellY = pair[1]; break;
        case 2: read = ReadDoubles(line, pair, 2); header.lowerLeftX = pair[0]; header.lowerLeftY = pair[1]; break;
        case 3: read = ReadDoubles(line, pair, 2); header.upperRightX = pair[0]; header.upperRightY = pair[1]; break;
        }
        static const char* const kWhat[] = {"columns, rows, cell type and NoData value", "cell size",
                                            "lower-left corner", "upper-right corner"};
        if (!read) {
            headerFault = "line " + std::to_string(lineNumber) + ": the grid's header line " + Quoted(text, size) +
                          " does not read as its " + kWhat[headerLines];
            skipping = true;
            return;
        }
        if (++headerLines < 4) return;
        const int64_t cells = int64_t(header.columns) * header.rows;
        if (cells > kMostCells) {
            headerFault = "line " + std::to_string(lineNumber - 3) + ": a grid of " + std::to_string(header.columns) +
                          " x " + std::to_string(header.rows) + " cells, more than e00view reads (" +
                          std::to_string(kMostCells) + ")";
            skipping = true;
            return;
        }
        perLine = doublePrecision && header.cellType == CellType::Float ? 3 : 5;
        linesPerRow = (header.columns + perLine - 1) / perLine;
        lastLineValues = header.columns - perLine * (linesPerRow - 1);
        rows.reserve(size_t(header.rows));
    }

    void CellLine(const char* text, size_t size, long lineNumber) {
        const int64_t row = linesTaken / linesPerRow;
        ++linesTaken;
        if (row >= header.rows) {
            if (extra.line == 0) {
                extra.line = lineNumber;
                extra.what = "lines go on past its " + std::to_string(header.rows) + " rows (" + Quoted(text, size) + ")";
            }
            return;
        }
        const bool startsRow = linesTaken % linesPerRow == 1 || linesPerRow == 1;
        if (startsRow) {
            // A row's lines stay together in one block.
            const size_t need = size_t(linesPerRow) * (size_t(perLine) * 16 + 1);
            if (blockSize - blockUsed < need + size + 1) {
                blockSize = need + size + 1 > kBlockBytes ? need + size + 1 : kBlockBytes;
                // Owned before the list grows, which may fail too.
                std::unique_ptr<char[]> block(new char[blockSize]);
                blocks.push_back(std::move(block));
                blockUsed = 0;
            }
            RowText r;
            r.text = blocks.back().get() + blockUsed;
            r.line = lineNumber;
            rows.push_back(r);
        }
        RowText& r = rows.back();
        if (blockSize - blockUsed < size + 1) {
            // A long line: the row moves to a block of its own.
            const size_t moved = r.bytes;
            const size_t bigger = moved + size + 1 + size_t(linesPerRow) * (size_t(perLine) * 16 + 1);
            std::unique_ptr<char[]> block(new char[bigger]);
            std::memcpy(block.get(), r.text, moved);
            blockUsed = blockUsed - moved;
            blocks.emplace_back(std::move(block));
            blockSize = bigger;
            blockUsed = moved;
            r.text = blocks.back().get();
        }
        char* at = blocks.back().get() + blockUsed;
        std::memcpy(at, text, size);
        at[size] = '\n';
        blockUsed += size + 1;
        r.bytes += size + 1;
        ++r.lines;
    }

    template <typename Cell>
    void ParseRows(std::vector<Cell>& cells, Cell noDataCell, int64_t begin, int64_t end, Partial* partial) const {
        const int32_t columns = header.columns;
        for (int64_t row = begin; row < end; ++row) {
            Cell* const out = cells.data() + row * columns;
            // Each line's values have their own columns: what a line lacks
            // stays NoData and moves no value of the next line.
            for (int32_t c = 0; c < columns; ++c) out[c] = noDataCell;
            int32_t filled = 0;
            bool rowFault = false;
            auto fault = [&](long line, const std::string& what) {
                if (!rowFault) ++partial->rowsDamaged;
                rowFault = true;
                if (partial->first.line == 0 || line < partial->first.line) partial->first = RowFault{line, what};
            };
            if (size_t(row) < rows.size()) {
                const RowText& r = rows[size_t(row)];
                const char* p = r.text;
                const char* const textEnd = r.text + r.bytes;
                for (int32_t k = 0; k < r.lines; ++k) {
                    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(textEnd - p)));
                    const long lineNumber = r.line + k;
                    const int32_t expected = k + 1 < linesPerRow ? perLine : lastLineValues;
                    Cell* const at = out + int64_t(k) * perLine;
                    int32_t count = 0;
                    for (const char* q = SkipSpaces(p, lineEnd); q < lineEnd; q = SkipSpaces(q, lineEnd)) {
                        const char* const stop = TokenEnd(q, lineEnd);
                        if (count < expected) {
                            Cell value;
                            if (Convert(q, stop, &value)) {
                                at[count] = value;
                                ++filled;
                            } else {
                                fault(lineNumber, "row " + std::to_string(row + 1) + " holds " + Quoted(q, size_t(stop - q)) +
                                                      ", which does not read as a " +
                                                      (header.cellType == CellType::Integer ? "integer" : "number"));
                            }
                        }
                        ++count;
                        q = stop;
                    }
                    if (count != expected)
                        fault(lineNumber, "row " + std::to_string(row + 1) + " holds " + Plural(count, "value", "values") +
                                              " on its line " + std::to_string(k + 1) + " of " +
                                              std::to_string(linesPerRow) + ", where " + std::to_string(expected) +
                                              " belong");
                    p = lineEnd + 1;
                }
            }
            // Cells that never came: the row was cut short or is missing.
            if (filled < columns && !rowFault) ++partial->rowsDamaged;
            // Counted here and added once a row: the threads' partials lie
            // side by side, and a write to one a cell would hold up the others.
            int64_t valid = 0, noData = 0;
            double minimum = partial->minimum, maximum = partial->maximum, sum = 0;
            const double noDataValue = header.noData;
            const CellType type = header.cellType;
            for (int32_t c = 0; c < columns; ++c) {
                const double v = double(out[c]);
                if (IsNoData(v, noDataValue, type)) {
                    out[c] = noDataCell;
                    ++noData;
                    continue;
                }
                ++valid;
                if (v < minimum) minimum = v;
                if (v > maximum) maximum = v;
                sum += v;
            }
            partial->valid += valid;
            partial->noData += noData;
            partial->minimum = minimum;
            partial->maximum = maximum;
            partial->sum += sum;
        }
    }

    static bool Convert(const char* first, const char* last, float* value) {
        if (first < last && *first == '+') ++first;
        const fast_float::from_chars_result parsed = fast_float::from_chars(first, last, *value);
        if (parsed.ptr != last) return false;
        if (parsed.ec == std::errc()) return true;
        // Past a float's range: NoData written a digit too wide, or no value.
        double wide = 0;
        if (!ReadDouble(first, last, &wide)) return false;
        *value = wide < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
        return std::isfinite(wide) && std::fabs(wide) < 3.5e38;
    }

    static bool Convert(const char* first, const char* last, int32_t* value) {
        const char* p = first;
        const bool negative = p < last && *p == '-';
        if (negative || (p < last && *p == '+')) ++p;
        int64_t magnitude = 0;
        const char* const digits = p;
        for (; p < last && IsDigit(*p) && magnitude <= int64_t(INT32_MAX) + 1; ++p) magnitude = magnitude * 10 + (*p - '0');
        if (p == last && p != digits) {
            const int64_t v = negative ? -magnitude : magnitude;
            if (v < INT32_MIN || v > INT32_MAX) return false;
            *value = int32_t(v);
            return true;
        }
        // Some exports print integer cells as reals.
        double real = 0;
        if (!ReadDouble(first, last, &real) || real != std::floor(real) || real < INT32_MIN || real > INT32_MAX)
            return false;
        *value = int32_t(real);
        return true;
    }

    template <typename Cell>
    void Cells(std::vector<Cell>& cells, Cell noDataCell, unsigned threads, Grid* grid) const {
        const int64_t count = int64_t(header.columns) * header.rows;
        cells.resize(size_t(count));
        std::vector<Partial> partials(threads == 0 ? 16 : threads > 16 ? 16 : threads);
        ParallelFor(header.rows, unsigned(partials.size()), [&](int64_t begin, int64_t end, unsigned worker) {
            ParseRows(cells, noDataCell, begin, end, &partials[worker]);
        });
        Partial all;
        for (const Partial& p : partials) {
            all.valid += p.valid;
            all.noData += p.noData;
            all.rowsDamaged += p.rowsDamaged;
            all.sum += p.sum;
            if (p.minimum < all.minimum) all.minimum = p.minimum;
            if (p.maximum > all.maximum) all.maximum = p.maximum;
            if (p.first.line != 0 && (all.first.line == 0 || p.first.line < all.first.line)) all.first = p.first;
        }
        grid->validCells = all.valid;
        grid->noDataCells = all.noData;
        if (all.valid > 0) {
            grid->minimum = all.minimum;
            grid->maximum = all.maximum;
            grid->mean = all.sum / double(all.valid);
            // The deviation about the mean, in a second pass for its accuracy.
            std::vector<double> squares(partials.size(), 0.0);
            const double mean = grid->mean;
            const double noData = header.noData;
            const CellType type = header.cellType;
            ParallelFor(count, unsigned(partials.size()), [&](int64_t begin, int64_t end, unsigned worker) {
                double s = 0;
                for (int64_t i = begin; i < end; ++i) {
                    const double v = double(cells[size_t(i)]);
                    if (!IsNoData(v, noData, type)) s += (v - mean) * (v - mean);
                }
                squares[worker] += s;
            });
            double s = 0;
            for (double part : squares) s += part;
            grid->stdDev = std::sqrt(s / double(all.valid));
        }
        grid->damage.rowsDamaged = all.rowsDamaged;
        if (all.first.line != 0) {
            grid->damaged = true;
            grid->damage.line = all.first.line;
            grid->damage.what = all.first.what;
        }
    }
};

GridReader::GridReader(const std::string& name, bool doublePrecision, long keywordLine) : impl_(new Impl) {
    impl_->name = name;
    impl_->doublePrecision = doublePrecision;
    impl_->keywordLine = keywordLine;
}

GridReader::~GridReader() = default;

bool GridReader::Line(const char* text, size_t size, long lineNumber) {
    Impl& g = *impl_;
    if (IsEogLine(text, size)) return false;
    if (g.skipping) return true;
    if (g.headerLines < 4)
        g.HeaderLine(text, size, lineNumber);
    else
        g.CellLine(text, size, lineNumber);
    return true;
}

void GridReader::Finish(long lineNumber, unsigned threads, Grid* grid) {
    Impl& g = *impl_;
    *grid = Grid();
    grid->keywordLine = g.keywordLine;
    grid->header = g.header;
    if (g.headerLines < 4 && g.headerFault.empty())
        g.headerFault = "line " + std::to_string(lineNumber) + ": the grid ends after " +
                        Plural(g.headerLines, "line", "lines") + " of its header";
    // A header and no row: nothing to salvage, and no reason to believe the
    // size it claims.
    if (g.headerFault.empty() && g.rows.empty())
        g.headerFault = "line " + std::to_string(lineNumber) + ": the grid's section ends after its header, without the cells of its " +
                        std::to_string(g.header.rows) + " rows";
    if (!g.headerFault.empty()) {
        grid->headerFault = g.headerFault;
        return;
    }
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    if (g.header.cellType == CellType::Integer) {
        const double n = g.header.noData;
        const int32_t cell = n <= INT32_MIN ? INT32_MIN : n >= INT32_MAX ? INT32_MAX : int32_t(std::lround(n));
        grid->cellNoData = cell;
        g.Cells(grid->ints, cell, threads, grid);
    } else {
        const double n = g.header.noData;
        const float limit = std::numeric_limits<float>::max();
        const float cell = n <= -double(limit) ? -limit : n >= double(limit) ? limit : float(n);
        grid->cellNoData = cell;
        g.Cells(grid->floats, cell, threads, grid);
    }
    const int64_t wanted = int64_t(g.header.rows) * g.linesPerRow;
    if (g.linesTaken < wanted) {
        // Cut short: that comes first, whatever the rows before it hold.
        grid->damaged = true;
        grid->damage.line = lineNumber;
        grid->damage.what = "section ends after " + Plural(g.linesTaken, "line", "lines") + " of cells, where its " +
                            std::to_string(g.header.rows) + " rows take " + std::to_string(wanted);
    } else if (g.extra.line != 0 && (!grid->damaged || g.extra.line < grid->damage.line)) {
        grid->damaged = true;
        grid->damage.line = g.extra.line;
        grid->damage.what = g.extra.what;
    }
    // The text is not needed any more.
    g.blocks.clear();
    g.rows.clear();
}

Grid ReadGridLines(const std::vector<std::string>& lines, const std::string& name, long keywordLine,
                   unsigned threads) {
    GridReader reader(name, false, keywordLine);
    long line = keywordLine;
    for (const std::string& text : lines) {
        ++line;
        if (!reader.Line(text.data(), text.size(), line)) break;
    }
    Grid grid;
    reader.Finish(line + 1, threads, &grid);
    return grid;
}

}  // namespace e00grid
