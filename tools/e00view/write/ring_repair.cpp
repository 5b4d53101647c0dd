#include "write/ring_repair.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace e00view {

namespace {

double Area2(const std::vector<Point>& body) {
    double sum = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        const Point& a = body[i];
        const Point& b = body[(i + 1) % body.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

// a + b as a pair (sum, error) with no rounding lost: the sum in doubles
// and what its rounding dropped.
void TwoSum(double a, double b, double* sum, double* error) {
    const double x = a + b;
    const double bv = x - a;
    const double av = x - bv;
    *sum = x;
    *error = (a - av) + (b - bv);
}

// a * b likewise, by splitting each factor into halves whose products are exact.
void TwoProduct(double a, double b, double* product, double* error) {
    const double x = a * b;
    const double splitter = 134217729.0;   // 2^27 + 1
    const double ca = splitter * a, cb = splitter * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    *product = x;
    *error = al * bl - (((x - ah * bh) - al * bh) - ah * bl);
}

// The sign of (b - a) x (c - a), exact for any coordinates short of
// overflow: whether c lies left of the line through a and b (1), right of
// it (-1) or on it (0). In doubles the answer stands when it is larger than
// the rounding could make it; otherwise the terms are summed without
// rounding, which only nearly collinear points need.
int Orientation(const Point& a, const Point& b, const Point& c) {
    // A factor of each product zero, as for a point that is a or b (segments
    // sharing an end): no rounding at all.
    if ((b.x == a.x || c.y == a.y) && (b.y == a.y || c.x == a.x)) return 0;
    const double left = (b.x - a.x) * (c.y - a.y);
    const double right = (b.y - a.y) * (c.x - a.x);
    const double det = left - right;
    const double epsilon = 1.1102230246251565e-16;   // 2^-53
    const double bound = (3 + 16 * epsilon) * epsilon * (std::fabs(left) + std::fabs(right));
    if (det > bound) return 1;
    if (-det > bound) return -1;
    // Each difference as a sum of two doubles, each product of sums as
    // eight, and all sixteen added into an expansion whose largest part
    // gives the sign.
    double d[4][2];
    TwoSum(b.x, -a.x, &d[0][0], &d[0][1]);
    TwoSum(c.y, -a.y, &d[1][0], &d[1][1]);
    TwoSum(b.y, -a.y, &d[2][0], &d[2][1]);
    TwoSum(c.x, -a.x, &d[3][0], &d[3][1]);
    double terms[16];
    size_t n = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            TwoProduct(d[0][i], d[1][j], &terms[n], &terms[n + 1]);
            TwoProduct(-d[2][i], d[3][j], &terms[n + 2], &terms[n + 3]);
            n += 4;
        }
    double expansion[17];
    size_t parts = 0;
    for (double term : terms) {
        double q = term;
        size_t kept = 0;
        for (size_t k = 0; k < parts; ++k) {
            double h;
            TwoSum(q, expansion[k], &q, &h);
            if (h != 0) expansion[kept++] = h;
        }
        if (q != 0) expansion[kept++] = q;
        parts = kept;
    }
    if (parts == 0) return 0;
    return expansion[parts - 1] > 0 ? 1 : -1;
}

int Compare(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

// Whether the ring turns back at b: a and c on one line through it, on the
// same side. The edge to c then runs back along the edge from a, and the
// stretch walked out and back has no width. Coordinates compare exactly:
// on one line, x tells the sides apart, or y where the line is upright.
bool TurnsBack(const Point& a, const Point& b, const Point& c) {
    if (Orientation(a, b, c) != 0) return false;
    const int ax = Compare(a.x, b.x), ay = Compare(a.y, b.y);
    return ax != 0 ? ax == Compare(c.x, b.x) : ay != 0 && ay == Compare(c.y, b.y);
}

// The ring without its closing point and without spikes: a vertex where the
// ring turns back goes, and a point that then repeats the one before it,
// until none is left. A spike that turns part way along an edge so loses
// its tip, and the edge that ran back becomes the rest of the one it ran
// along; one out to a vertex and back loses the vertex and the point after.
std::vector<Point> WithoutSpikes(const Ring& ring) {
    std::vector<Point> s;
    s.reserve(ring.size());
    for (size_t i = 0; i + 1 < ring.size(); ++i) {
        s.push_back(ring[i]);
        for (;;) {
            const size_t n = s.size();
            if (n >= 2 && s[n - 1] == s[n - 2]) {
                s.pop_back();
            } else if (n >= 3 && TurnsBack(s[n - 3], s[n - 2], s[n - 1])) {
                s.erase(s.end() - 2);
            } else {
                break;
            }
        }
    }
    // Where the ring closes: its last point is followed by its first, and
    // that by its second. The points the closing takes off the front are
    // only counted off, so that a long spike there costs no more than one
    // elsewhere.
    size_t first = 0;
    for (;;) {
        const size_t n = s.size() - first;
        if (n == 0) break;
        const Point& front = s[first];
        if (n >= 2 && s.back() == front) {
            s.pop_back();
        } else if (n >= 3 && TurnsBack(s[s.size() - 2], s.back(), front)) {
            s.pop_back();
        } else if (n >= 3 && TurnsBack(s.back(), front, s[first + 1])) {
            ++first;
        } else {
            break;
        }
    }
    s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(first));
    return s;
}

struct PointHash {
    size_t operator()(const Point& p) const {
        // +0.0 for -0.0, which compares equal.
        double x = p.x + 0.0, y = p.y + 0.0;
        uint64_t a, b;
        std::memcpy(&a, &x, sizeof a);
        std::memcpy(&b, &y, sizeof b);
        a ^= b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2);
        return static_cast<size_t>(a ^ (a >> 32));
    }
};

bool Collinear(const std::vector<Point>& body) {
    for (size_t i = 2; i < body.size(); ++i)
        if (Orientation(body[0], body[1], body[i]) != 0) return false;
    return true;
}

// A loop along one line encloses nothing and goes; one whose lobes cancel
// (a bow tie) stays, for the crossing test to find.
void Emit(std::vector<Point> body, std::vector<Ring>* out) {
    if (body.size() < 3 || (Area2(body) == 0 && Collinear(body))) return;
    body.push_back(body.front());
    out->push_back(std::move(body));
}

// Splits a spike-free body into loops at the vertices it passes more than once.
void SplitAtRepeats(const std::vector<Point>& body, std::vector<Ring>* out) {
    std::vector<Point> current;
    std::unordered_map<Point, size_t, PointHash> at;
    for (const Point& p : body) {
        auto found = at.find(p);
        if (found == at.end()) {
            at.emplace(p, current.size());
            current.push_back(p);
            continue;
        }
        const size_t j = found->second;
        std::vector<Point> loop(current.begin() + static_cast<std::ptrdiff_t>(j), current.end());
        for (size_t k = j + 1; k < current.size(); ++k) at.erase(current[k]);
        current.resize(j + 1);
        Emit(std::move(loop), out);
    }
    Emit(std::move(current), out);
}

struct Segment {
    Point a, b;
    double minX, maxX, minY, maxY;
};

bool Within(const Point& p, const Segment& s) {
    return p.x >= s.minX && p.x <= s.maxX && p.y >= s.minY && p.y <= s.maxY;
}

// Whether two segments meet anywhere but at an end point they share; by
// the same exact test as the repair, so that what it takes for collinear
// this does too.
bool Meet(const Segment& s, const Segment& t) {
    const int d1 = Orientation(t.a, t.b, s.a), d2 = Orientation(t.a, t.b, s.b);
    const int d3 = Orientation(s.a, s.b, t.a), d4 = Orientation(s.a, s.b, t.b);
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    // An end point on the other segment, other than at its ends.
    auto touches = [](const Point& p, int d, const Segment& on) {
        return d == 0 && Within(p, on) && p != on.a && p != on.b;
    };
    if (touches(s.a, d1, t) || touches(s.b, d2, t) || touches(t.a, d3, s) || touches(t.b, d4, s)) return true;
    // The same segment twice.
    return (s.a == t.a && s.b == t.b) || (s.a == t.b && s.b == t.a);
}

bool AnyMeet(const std::vector<Ring>& rings) {
    std::vector<Segment> segments;
    for (const Ring& ring : rings) {
        for (size_t i = 0; i + 1 < ring.size(); ++i) {
            const Point& a = ring[i];
            const Point& b = ring[i + 1];
            segments.push_back(Segment{a, b, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y),
                                       std::max(a.y, b.y)});
        }
    }
    std::sort(segments.begin(), segments.end(),
              [](const Segment& s, const Segment& t) { return s.minX < t.minX; });
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        for (size_t j = i + 1; j < segments.size() && segments[j].minX <= s.maxX; ++j) {
            const Segment& t = segments[j];
            if (t.minY > s.maxY || t.maxY < s.minY) continue;
            if (Meet(s, t)) return true;
        }
    }
    return false;
}

}  // namespace

std::vector<Ring> RepairRings(std::vector<Ring> rings, bool* cross) {
    *cross = false;
    std::vector<Ring> repaired;
    repaired.reserve(rings.size());
    for (const Ring& ring : rings) SplitAtRepeats(WithoutSpikes(ring), &repaired);
    if (AnyMeet(repaired)) {
        *cross = true;
        return rings;
    }
    return repaired;
}

}  // namespace e00view
