// Writes a larger coverage by tiling a base one: N copies side by side on a
// grid, each with its own arc, node, polygon and label numbers, sharing one
// outside polygon. The ARC, CNT, LAB and PAL sections are tiled; other lines
// are copied once. Output keeps the fixed-width fields of real exports.
//
//   e00tile BASE.e00 N OUT.e00
//
// Prints the counts of what it wrote as key=value pairs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Kind { Verbatim, Arc, Cnt, Lab, Pal };

struct Record {
    std::vector<double> numbers;   // every number of the record, in order
};

struct Section {
    Kind kind = Kind::Verbatim;
    std::string keywordLine;             // "ARC  2", or the copied lines
    bool doublePrecision = false;
    std::vector<Record> records;
    std::string endLine;                 // the end-of-section record, as read
};

struct Extent {
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    void Add(double x, double y) {
        minX = std::fmin(minX, x);
        maxX = std::fmax(maxX, x);
        minY = std::fmin(minY, y);
        maxY = std::fmax(maxY, y);
    }
};

// Tokens as the filter splits them: at spaces, and at a minus after a digit.
void Tokenize(const std::string& line, std::vector<double>& out) {
    const char* p = line.c_str();
    const char* end = p + line.size();
    while (p < end) {
        while (p < end && *p == ' ') ++p;
        if (p >= end) break;
        const char* start = p++;
        while (p < end && *p != ' ' && !(*p == '-' && p[-1] >= '0' && p[-1] <= '9')) ++p;
        out.push_back(std::strtod(std::string(start, p).c_str(), nullptr));
    }
}

bool StartsWith(const std::string& line, const char* key) {
    return line.compare(0, std::strlen(key), key) == 0;
}

class LineSource {
public:
    explicit LineSource(std::FILE* file) : file_(file) {}
    bool Next(std::string& line) {
        line.clear();
        int c;
        while ((c = std::fgetc(file_)) != EOF && c != '\n') line.push_back(char(c));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return c != EOF || !line.empty();
    }

private:
    std::FILE* file_;
};

// Reads numbers line by line until at least count are there.
bool Gather(LineSource& source, std::vector<double>& numbers, size_t count) {
    std::string line;
    while (numbers.size() < count) {
        if (!source.Next(line)) return false;
        Tokenize(line, numbers);
    }
    return true;
}

bool IsEndRecord(const std::vector<double>& numbers) {
    if (numbers.empty() || numbers[0] != -1) return false;
    for (size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] != 0) return false;
    return true;
}

// How many numbers follow the first line's, given what that line holds.
size_t RecordSize(Kind kind, const std::vector<double>& first) {
    switch (kind) {
    case Kind::Arc: return 7 + 2 * size_t(first.size() > 6 ? first[6] : 0);
    case Kind::Cnt: return 3 + size_t(first.empty() ? 0 : first[0]);
    case Kind::Lab: return 8;
    case Kind::Pal: return 5 + 3 * size_t(first.empty() ? 0 : first[0]);
    default: return 0;
    }
}

bool ReadSection(LineSource& source, Section& section) {
    std::string line;
    for (;;) {
        if (!source.Next(line)) return false;
        Record record;
        Tokenize(line, record.numbers);
        if (IsEndRecord(record.numbers)) {
            section.endLine = line;
            return true;
        }
        // PAL and LAB headers may need a second line before the count is known.
        if (!Gather(source, record.numbers, section.kind == Kind::Pal ? 5 : 1)) return false;
        if (!Gather(source, record.numbers, RecordSize(section.kind, record.numbers))) return false;
        section.records.push_back(std::move(record));
    }
}

struct Base {
    std::string header;
    std::vector<Section> sections;
    Extent extent;
    int64_t maxArc = 0, maxUser = 0, maxNode = 0, maxPolygon = 0, maxLabel = 0;
};

bool ReadBase(const char* path, Base& base) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    LineSource source(file);
    bool ok = source.Next(base.header);
    std::string line;
    while (ok && source.Next(line)) {
        Kind kind = Kind::Verbatim;
        if (StartsWith(line, "ARC ")) kind = Kind::Arc;
        else if (StartsWith(line, "CNT ")) kind = Kind::Cnt;
        else if (StartsWith(line, "LAB ")) kind = Kind::Lab;
        else if (StartsWith(line, "PAL ")) kind = Kind::Pal;
        if (kind == Kind::Verbatim) {
            if (base.sections.empty() || base.sections.back().kind != Kind::Verbatim)
                base.sections.emplace_back();
            base.sections.back().keywordLine += line + "\n";
            continue;
        }
        Section section;
        section.kind = kind;
        section.keywordLine = line;
        std::vector<double> words;
        Tokenize(line.substr(3), words);
        section.doublePrecision = !words.empty() && words[0] == 3;
        ok = ReadSection(source, section);
        base.sections.push_back(std::move(section));
    }
    std::fclose(file);
    if (!ok) return false;

    for (const Section& s : base.sections) {
        for (const Record& r : s.records) {
            const std::vector<double>& n = r.numbers;
            auto keep = [](int64_t& max, double v) { max = std::max<int64_t>(max, int64_t(std::fabs(v))); };
            if (s.kind == Kind::Arc) {
                keep(base.maxArc, n[0]);
                keep(base.maxUser, n[1]);
                keep(base.maxNode, n[2]);
                keep(base.maxNode, n[3]);
                for (size_t i = 7; i + 1 < n.size(); i += 2) base.extent.Add(n[i], n[i + 1]);
            } else if (s.kind == Kind::Pal) {
                ++base.maxPolygon;
                for (size_t i = 5; i + 2 < n.size(); i += 3) keep(base.maxNode, n[i + 1]);
            } else if (s.kind == Kind::Lab) {
                keep(base.maxLabel, n[0]);
            }
        }
    }
    return base.extent.minX <= base.extent.maxX;
}

// Renumbering and shifting for one tile.
struct Tile {
    int64_t index;
    double dx, dy;
    const Base* base;
    int64_t Arc(double a) const {
        const int64_t v = int64_t(a);
        if (v == 0) return 0;
        return v > 0 ? v + index * base->maxArc : v - index * base->maxArc;
    }
    int64_t Offset(double v, int64_t max) const { return v == 0 ? 0 : int64_t(v) + index * max; }
    // Polygon 1 is the outside every tile shares.
    int64_t Polygon(double p) const {
        return p <= 1 ? int64_t(p) : int64_t(p) + index * (base->maxPolygon - 1);
    }
};

class Writer {
public:
    Writer(std::FILE* file, bool doublePrecision) : file_(file), double_(doublePrecision) {}
    void Int(int64_t v) { std::fprintf(file_, "%10lld", static_cast<long long>(v)); }
    void Real(double v) { std::fprintf(file_, double_ ? "%21.14E" : "%14.7E", v); }
    void End() { std::fputc('\n', file_); }
    // Reals that wrap at the line width real exports use.
    void Reals(const double* v, size_t count) {
        const size_t perLine = double_ ? 2 : 4;
        for (size_t i = 0; i < count; ++i) {
            Real(v[i]);
            if ((i + 1) % perLine == 0 || i + 1 == count) End();
        }
    }

private:
    std::FILE* file_;
    bool double_;
};

void WriteArc(Writer& w, const Record& r, const Tile& t) {
    const std::vector<double>& n = r.numbers;
    w.Int(t.Arc(n[0]));
    w.Int(t.Offset(n[1], t.base->maxUser));
    w.Int(t.Offset(n[2], t.base->maxNode));
    w.Int(t.Offset(n[3], t.base->maxNode));
    w.Int(t.Polygon(n[4]));
    w.Int(t.Polygon(n[5]));
    w.Int(int64_t(n[6]));
    w.End();
    std::vector<double> points(n.begin() + 7, n.end());
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        points[i] += t.dx;
        points[i + 1] += t.dy;
    }
    w.Reals(points.data(), points.size());
}

void WriteTriples(Writer& w, const std::vector<double>& n, const Tile& t) {
    size_t written = 0;
    for (size_t i = 5; i + 2 < n.size(); i += 3) {
        w.Int(t.Arc(n[i]));
        w.Int(t.Offset(n[i + 1], t.base->maxNode));
        w.Int(t.Polygon(n[i + 2]));
        if (++written % 2 == 0) w.End();
    }
    if (written % 2) w.End();
}

void WriteBox(Writer& w, bool doublePrecision, const double box[4]) {
    // The count shares the first line with one or two box values.
    if (doublePrecision) {
        w.Real(box[0]);
        w.Real(box[1]);
        w.End();
        w.Real(box[2]);
        w.Real(box[3]);
        w.End();
    } else {
        for (int i = 0; i < 4; ++i) w.Real(box[i]);
        w.End();
    }
}

void WritePal(Writer& w, bool doublePrecision, const Record& r, const Tile& t) {
    const std::vector<double>& n = r.numbers;
    w.Int(int64_t(n[0]));
    const double box[4] = {n[1] + t.dx, n[2] + t.dy, n[3] + t.dx, n[4] + t.dy};
    WriteBox(w, doublePrecision, box);
    WriteTriples(w, n, t);
}

// One outside polygon for all tiles: their outside rings, one after another.
void WriteOutside(Writer& w, bool doublePrecision, const Record& r, const std::vector<Tile>& tiles) {
    const std::vector<double>& n = r.numbers;
    const int64_t count = int64_t(n[0]);
    // Tiles are separated by a ring end so that no ring runs from one into the next.
    w.Int(count * int64_t(tiles.size()) + int64_t(tiles.size()) - 1);
    Extent box;
    for (const Tile& t : tiles) {
        box.Add(n[1] + t.dx, n[2] + t.dy);
        box.Add(n[3] + t.dx, n[4] + t.dy);
    }
    const double outer[4] = {box.minX, box.minY, box.maxX, box.maxY};
    WriteBox(w, doublePrecision, outer);
    std::vector<double> all(5, 0.0);
    for (size_t k = 0; k < tiles.size(); ++k) {
        if (k > 0) all.insert(all.end(), {0.0, 0.0, 0.0});
        // Renumbered here, so the triples are written by the identity tile.
        for (size_t i = 5; i + 2 < n.size(); i += 3) {
            all.push_back(double(tiles[k].Arc(n[i])));
            all.push_back(double(tiles[k].Offset(n[i + 1], tiles[k].base->maxNode)));
            all.push_back(double(tiles[k].Polygon(n[i + 2])));
        }
    }
    Tile identity = tiles[0];
    identity.index = 0;
    WriteTriples(w, all, identity);
}

void WriteLab(Writer& w, const Record& r, const Tile& t) {
    const std::vector<double>& n = r.numbers;
    w.Int(t.Offset(n[0], t.base->maxLabel));
    w.Int(t.Polygon(n[1]));
    w.Real(n[2] + t.dx);
    w.Real(n[3] + t.dy);
    w.End();
    const double box[4] = {n[4] + t.dx, n[5] + t.dy, n[6] + t.dx, n[7] + t.dy};
    w.Reals(box, 4);
}

void WriteCnt(Writer& w, const Record& r, const Tile& t) {
    const std::vector<double>& n = r.numbers;
    w.Int(int64_t(n[0]));
    w.Real(n[1] + t.dx);
    w.Real(n[2] + t.dy);
    w.End();
    size_t written = 0;
    for (size_t i = 3; i < n.size(); ++i) {
        w.Int(t.Offset(n[i], t.base->maxLabel));
        if (++written % 8 == 0) w.End();
    }
    if (written % 8) w.End();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: e00tile BASE.e00 N OUT.e00\n");
        return 2;
    }
    const long n = std::strtol(argv[2], nullptr, 10);
    if (n < 1 || n > 4096) {
        std::fprintf(stderr, "e00tile: N must be 1 to 4096\n");
        return 2;
    }
    Base base;
    if (!ReadBase(argv[1], base)) {
        std::fprintf(stderr, "e00tile: cannot read %s as an uncompressed coverage\n", argv[1]);
        return 1;
    }

    // A near-square grid with a small gap, so that tiles never overlap.
    const long columns = long(std::ceil(std::sqrt(double(n))));
    const double width = (base.extent.maxX - base.extent.minX) * 1.02;
    const double height = (base.extent.maxY - base.extent.minY) * 1.02;
    std::vector<Tile> tiles;
    for (long i = 0; i < n; ++i)
        tiles.push_back({i, double(i % columns) * width, double(i / columns) * height, &base});

    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) {
        std::fprintf(stderr, "e00tile: cannot write %s\n", argv[3]);
        return 1;
    }
    static char buffer[1 << 20];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    std::fprintf(out, "%s\n", base.header.c_str());
    long long arcs = 0, polygons = 0, labels = 0;
    for (const Section& s : base.sections) {
        if (s.kind == Kind::Verbatim) {
            std::fputs(s.keywordLine.c_str(), out);
            continue;
        }
        std::fprintf(out, "%s\n", s.keywordLine.c_str());
        Writer w(out, s.doublePrecision);
        if (s.kind == Kind::Pal && !s.records.empty()) {
            WriteOutside(w, s.doublePrecision, s.records[0], tiles);
            ++polygons;
        }
        for (const Tile& t : tiles) {
            for (size_t i = 0; i < s.records.size(); ++i) {
                const Record& r = s.records[i];
                switch (s.kind) {
                case Kind::Arc: WriteArc(w, r, t); ++arcs; break;
                case Kind::Cnt: WriteCnt(w, r, t); break;
                case Kind::Lab: WriteLab(w, r, t); ++labels; break;
                case Kind::Pal:
                    if (i == 0) continue;   // the shared outside, written above
                    WritePal(w, s.doublePrecision, r, t);
                    ++polygons;
                    break;
                default: break;
                }
            }
        }
        std::fprintf(out, "%s\n", s.endLine.c_str());
    }
    const bool failed = std::ferror(out) != 0;
    const long bytes = std::ftell(out);
    if (std::fclose(out) != 0 || failed) {
        std::fprintf(stderr, "e00tile: writing %s failed\n", argv[3]);
        return 1;
    }
    std::printf("tiles=%ld arcs=%lld polygons=%lld labels=%lld bytes=%ld\n", n, arcs, polygons,
                labels, bytes);
    return 0;
}
