#include "view_checks.h"

#include <png.h>

#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "coverage/layers.h"
#include "coverage/text_encoding.h"
#include "fuzz_host.h"
#include "prj_section.h"
#include "platform/orvessa/orvessa_ext.h"
#include "write/bmp_writer.h"
#include "write/column_names.h"
#include "write/geojson_writer.h"
#include "write/png_writer.h"

namespace fuzzview {

namespace {

using fuzzhost::Fail;

// A fault in a document: where, and the text around it, then the stop.
[[noreturn]] void FailAt(const char* what, const std::string& text, size_t at) {
    const size_t from = at > 60 ? at - 60 : 0;
    std::fprintf(stderr, "fuzz check failed near: %s\n", text.substr(from, 120).c_str());
    Fail(what, static_cast<long long>(at));
}

// The length of the UTF-8 sequence at text[i] and its code point; 0 when the
// bytes there are not one (overlong forms, surrogates and code points past
// U+10FFFF included).
size_t Utf8At(const std::string& text, size_t i, uint32_t* code) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n;
    if (c < 0x80) {
        *code = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) n = 2, *code = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 3, *code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, *code = c & 0x07;
    else return 0;
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        *code = (*code << 6) | (d & 0x3F);
    }
    if (n == 3 && (*code < 0x800 || (*code >= 0xD800 && *code <= 0xDFFF))) return 0;
    if (n == 4 && (*code < 0x10000 || *code > 0x10FFFF)) return 0;
    return n;
}

bool ValidUtf8(const std::string& text) {
    uint32_t code;
    for (size_t i = 0, n; i < text.size(); i += n)
        if ((n = Utf8At(text, i, &code)) == 0) return false;
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A whole token as a finite number.
bool FiniteNumber(const char* first, const char* last, double* value) {
    std::from_chars_result r = std::from_chars(first, last, *value);
    return first != last && r.ec == std::errc() && r.ptr == last && std::isfinite(*value);
}

// ---------------------------------------------------------------- JSON

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : s_(text) {}

    // npos when the text is one value; otherwise where it stops being JSON.
    size_t Fault() {
        Space();
        if (!Value(0)) return i_;
        Space();
        return i_ == s_.size() ? std::string::npos : i_;
    }

private:
    bool Peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
    void Space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }

    bool Value(int depth) {
        if (depth > 64 || i_ >= s_.size()) return false;
        switch (s_[i_]) {
        case '{': return Members(depth, '}', true);
        case '[': return Members(depth, ']', false);
        case '"': return String();
        case 't': return Word("true");
        case 'f': return Word("false");
        case 'n': return Word("null");
        default: return Number();
        }
    }

    // An object's members or an array's elements, up to the closing bracket.
    bool Members(int depth, char close, bool named) {
        ++i_;
        Space();
        if (Peek(close)) {
            ++i_;
            return true;
        }
        for (;;) {
            Space();
            if (named) {
                if (!Peek('"') || !String()) return false;
                Space();
                if (!Peek(':')) return false;
                ++i_;
                Space();
            }
            if (!Value(depth + 1)) return false;
            Space();
            if (Peek(',')) {
                ++i_;
                continue;
            }
            if (!Peek(close)) return false;
            ++i_;
            return true;
        }
    }

    bool Word(const char* word) {
        const size_t n = std::strlen(word);
        if (s_.compare(i_, n, word) != 0) return false;
        i_ += n;
        return true;
    }

    bool Digits() {
        const size_t start = i_;
        while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
        return i_ > start;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, and one a double holds.
    bool Number() {
        const size_t start = i_;
        if (Peek('-')) ++i_;
        if (Peek('0')) ++i_;
        else if (!Digits()) return false;
        if (Peek('.')) {
            ++i_;
            if (!Digits()) return false;
        }
        if (Peek('e') || Peek('E')) {
            ++i_;
            if (Peek('+') || Peek('-')) ++i_;
            if (!Digits()) return false;
        }
        double value;
        return FiniteNumber(s_.data() + start, s_.data() + i_, &value);
    }

    bool Hex4(uint32_t* code) {
        if (i_ + 4 > s_.size()) return false;
        *code = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            const int digit = IsDigit(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            *code = *code * 16 + static_cast<uint32_t>(digit);
        }
        return true;
    }

    // After the backslash; a surrogate escape only as a whole pair.
    bool Escape() {
        if (i_ >= s_.size()) return false;
        const char c = s_[i_++];
        if (c != '\0' && std::strchr("\"\\/bfnrt", c)) return true;
        uint32_t code;
        if (c != 'u' || !Hex4(&code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code < 0xD800 || code > 0xDBFF) return true;
        return Word("\\u") && Hex4(&code) && code >= 0xDC00 && code <= 0xDFFF;
    }

    bool String() {
        ++i_;
        while (i_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                ++i_;
                if (!Escape()) return false;
                continue;
            }
            uint32_t code;
            const size_t n = Utf8At(s_, i_, &code);
            if (n == 0) return false;
            i_ += n;
        }
        return false;
    }

    const std::string& s_;
    size_t i_ = 0;
};

// ---------------------------------------------------------------- SVG

// Which attributes hold numbers, and how many.
enum class Numbers { None, Position, Size, ViewBox, PathData, PointList };

Numbers NumbersOf(const std::string& name) {
    static const char* const kPositions[] = {"x", "y", "cx", "cy"};
    static const char* const kSizes[] = {"width", "height", "r", "stroke-width"};
    for (const char* position : kPositions)
        if (name == position) return Numbers::Position;
    for (const char* size : kSizes)
        if (name == size) return Numbers::Size;
    if (name == "viewBox") return Numbers::ViewBox;
    if (name == "d") return Numbers::PathData;
    if (name == "points") return Numbers::PointList;
    return Numbers::None;
}

// The value's tokens, split at spaces and commas.
std::vector<std::string> Tokens(const std::string& value) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == ',')) ++i;
        const size_t start = i;
        while (i < value.size() && value[i] != ' ' && value[i] != ',') ++i;
        if (i > start) tokens.push_back(value.substr(start, i - start));
    }
    return tokens;
}

bool FiniteToken(const std::string& token, double* value) {
    return FiniteNumber(token.data(), token.data() + token.size(), value);
}

// Empty when the attribute's numbers are in order, otherwise what is wrong.
const char* NumberFault(Numbers kind, const std::string& value) {
    // A path's commands run into the numbers after them ("M100 0").
    std::string spaced;
    for (char c : value) {
        spaced += c;
        if (kind == Numbers::PathData && (c == 'M' || c == 'L' || c == 'Z')) spaced += ' ';
    }
    const std::vector<std::string> tokens = Tokens(spaced);
    double number;
    switch (kind) {
    case Numbers::None:
        return "";
    case Numbers::Position:
    case Numbers::Size:
        if (tokens.size() != 1 || !FiniteToken(tokens[0], &number)) return "svg: an attribute that is no finite number";
        if (kind == Numbers::Size && number < 0) return "svg: a negative size";
        return "";
    case Numbers::ViewBox: {
        double box[4];
        if (tokens.size() != 4) return "svg: a viewBox of other than four numbers";
        for (int k = 0; k < 4; ++k)
            if (!FiniteToken(tokens[k], &box[k])) return "svg: a viewBox number that is not finite";
        if (!(box[2] > 0) || !(box[3] > 0)) return "svg: a viewBox without a size";
        return "";
    }
    case Numbers::PointList:
        if (value.find_first_not_of(" ") == std::string::npos) return "";
        if (tokens.size() % 2 != 0) return "svg: points of an odd count of numbers";
        for (const std::string& token : tokens)
            if (!FiniteToken(token, &number)) return "svg: a point that is not finite";
        return "";
    case Numbers::PathData:
        // M or L and two numbers, each pair maybe closed by Z; M first.
        for (size_t k = 0; k < tokens.size();) {
            const std::string& command = tokens[k];
            if (command != "M" && command != "L") return "svg: path data with a command other than M, L, Z";
            if (k == 0 && command != "M") return "svg: path data that does not start with a move";
            if (k + 2 >= tokens.size()) return "svg: a path command without its point";
            if (!FiniteToken(tokens[k + 1], &number) || !FiniteToken(tokens[k + 2], &number))
                return "svg: a path point that is not finite";
            k += 3;
            if (k < tokens.size() && tokens[k] == "Z") ++k;
        }
        return "";
    }
    return "";
}

bool NameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
bool NameChar(char c) { return NameStart(c) || IsDigit(c) || c == '-' || c == '.'; }

class XmlReader {
public:
    explicit XmlReader(const std::string& text) : s_(text) {}

    void Document() {
        static const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        if (s_.compare(0, sizeof kDeclaration - 1, kDeclaration) != 0) FailAt("svg: no XML declaration", s_, 0);
        i_ = sizeof kDeclaration - 1;
        Space();
        if (Element(0) != "svg") FailAt("svg: the root is not svg", s_, i_);
        Space();
        if (i_ != s_.size()) FailAt("svg: text after the root element", s_, i_);
    }

private:
    bool Peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
    void Space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    std::string Name() {
        const size_t start = i_;
        if (i_ >= s_.size() || !NameStart(s_[i_])) FailAt("svg: no name where one belongs", s_, i_);
        while (i_ < s_.size() && NameChar(s_[i_])) ++i_;
        return s_.substr(start, i_ - start);
    }

    // At '&': one of XML's five entities or a character reference.
    void Reference() {
        static const char* const kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
        for (const char* entity : kEntities)
            if (s_.compare(i_, std::strlen(entity), entity) == 0) {
                i_ += std::strlen(entity);
                return;
            }
        const size_t end = s_.find(';', i_);
        if (s_.compare(i_, 2, "&#") != 0 || end == std::string::npos) FailAt("svg: a bare &", s_, i_);
        const bool hex = s_.compare(i_, 3, "&#x") == 0;
        const char* first = s_.data() + i_ + (hex ? 3 : 2);
        uint32_t code = 0;
        std::from_chars_result r = std::from_chars(first, s_.data() + end, code, hex ? 16 : 10);
        if (r.ptr != s_.data() + end || first == r.ptr || code == 0 || code > 0x10FFFF ||
            (code < 0x20 && code != '\t' && code != '\n' && code != '\r') || (code >= 0xD800 && code <= 0xDFFF) ||
            code == 0xFFFE || code == 0xFFFF)
            FailAt("svg: a character reference to no XML character", s_, i_);
        i_ = end + 1;
    }

    // The element at '<', with its content; its name.
    std::string Element(int depth) {
        if (depth > 32 || !Peek('<')) FailAt("svg: no element where one belongs", s_, i_);
        ++i_;
        const std::string name = Name();
        std::set<std::string> seen;
        for (;;) {
            const size_t before = i_;
            Space();
            if (Peek('/') || Peek('>')) break;
            if (i_ == before) FailAt("svg: attributes run together", s_, i_);
            const std::string attribute = Name();
            if (!seen.insert(attribute).second) FailAt("svg: an attribute given twice", s_, i_);
            if (!Peek('=')) FailAt("svg: an attribute without a value", s_, i_);
            ++i_;
            if (!Peek('"')) FailAt("svg: an attribute value without quotes", s_, i_);
            const size_t start = ++i_;
            while (i_ < s_.size() && s_[i_] != '"') {
                if (s_[i_] == '<') FailAt("svg: < in an attribute value", s_, i_);
                if (s_[i_] == '&') Reference();
                else ++i_;
            }
            if (!Peek('"')) FailAt("svg: an attribute value that does not end", s_, i_);
            const std::string value = s_.substr(start, i_ - start);
            ++i_;
            const char* fault = NumberFault(NumbersOf(attribute), value);
            if (*fault) FailAt(fault, s_, start);
        }
        if (Peek('/')) {
            ++i_;
            if (!Peek('>')) FailAt("svg: / without >", s_, i_);
            ++i_;
            return name;
        }
        ++i_;
        for (;;) {
            if (i_ >= s_.size()) FailAt("svg: an element that does not end", s_, i_);
            if (s_[i_] == '&') {
                Reference();
            } else if (s_.compare(i_, 2, "</") == 0) {
                i_ += 2;
                if (Name() != name) FailAt("svg: an end tag of another element", s_, i_);
                Space();
                if (!Peek('>')) FailAt("svg: an end tag without >", s_, i_);
                ++i_;
                return name;
            } else if (Peek('<')) {
                Element(depth + 1);
            } else if (Peek('>')) {
                FailAt("svg: > in text", s_, i_);
            } else {
                ++i_;
            }
        }
    }

    const std::string& s_;
    size_t i_ = 0;
};

// ---------------------------------------------------------------- images

// What a writer puts into a stream, in memory.
std::string Written(bool (*write)(std::FILE*, const e00view::Raster&, std::string*), const e00view::Raster& raster) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    if (!out) Fail("open_memstream", 0);
    std::string reason;
    const bool ok = write(out, raster, &reason);
    std::fclose(out);
    std::string bytes(buffer, size);
    std::free(buffer);
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", reason.c_str());
        Fail("an image writer refused the raster", raster.bitsPerPixel);
    }
    return bytes;
}

struct PngSource {
    const std::string* bytes;
    size_t at;
    char message[256];
};

void ReadPngBytes(png_structp png, png_bytep out, size_t n) {
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > source->bytes->size() - source->at) png_error(png, "the file ends early");
    std::memcpy(out, source->bytes->data() + source->at, n);
    source->at += n;
}

void OnPngError(png_structp png, png_const_charp message) {
    PngSource* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->message, sizeof source->message, "%s", message);
    longjmp(png_jmpbuf(png), 1);
}

// A warning is a fault too: the files e00view writes give libpng nothing to warn of.
void OnPngWarning(png_structp png, png_const_charp message) { OnPngError(png, message); }

struct DecodedPng {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_colorp palette = nullptr;
    int colours = 0;
    size_t rowBytes = 0;
};

// No object with a destructor lives in this frame, which libpng's errors
// jump back into; rows is sized by the caller's callback.
bool ReadPng(png_structp png, png_infop info, DecodedPng* d, std::vector<uint8_t>* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &d->width, &d->height, &d->bitDepth, &d->colorType, &d->interlace, nullptr, nullptr);
    png_get_PLTE(png, info, &d->palette, &d->colours);
    png_set_packing(png);   // an index a byte, as it is in the file
    png_read_update_info(png, info);
    d->rowBytes = png_get_rowbytes(png, info);
    if (d->rowBytes * d->height > rows->size()) png_error(png, "larger than the raster");
    for (png_uint_32 y = 0; y < d->height; ++y) png_read_row(png, rows->data() + y * d->rowBytes, nullptr);
    png_read_end(png, nullptr);
    return true;
}

int IndexAt(const e00view::Raster& raster, int32_t x, int32_t y) {
    const uint8_t* row = &raster.pixels[static_cast<size_t>(y) * raster.rowBytes];
    const int bits = raster.bitsPerPixel;
    const size_t bit = static_cast<size_t>(x) * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
}

uint8_t Five(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// The pixel as R, G, B, from what raster.h says each depth holds.
void ColourAt(const e00view::Raster& raster, int32_t x, int32_t y, uint8_t rgb[3]) {
    const uint8_t* row = &raster.pixels[static_cast<size_t>(y) * raster.rowBytes];
    switch (raster.bitsPerPixel) {
    case 16: {
        const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        rgb[0] = Five((v >> 10) & 31), rgb[1] = Five((v >> 5) & 31), rgb[2] = Five(v & 31);
        return;
    }
    case 24:
    case 32: {
        const uint8_t* p = row + static_cast<size_t>(x) * (raster.bitsPerPixel / 8);
        rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
        return;
    }
    default: {
        const RgbQuad& c = raster.palette[IndexAt(raster, x, y)];
        rgb[0] = c.red, rgb[1] = c.green, rgb[2] = c.blue;
    }
    }
}

void CheckPng(const e00view::Raster& raster, const std::string& png) {
    PngSource source{&png, 0, "libpng cannot start"};
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnPngError, OnPngWarning);
    png_infop info = reader ? png_create_info_struct(reader) : nullptr;
    if (!reader || !info) Fail("libpng cannot start", 0);
    png_set_read_fn(reader, &source, ReadPngBytes);
    DecodedPng d;
    std::vector<uint8_t> rows(static_cast<size_t>(raster.width) * 3 * raster.height);
    const bool read = ReadPng(reader, info, &d, &rows);
    std::vector<RgbQuad> palette;
    for (int i = 0; read && i < d.colours; ++i) palette.push_back(RgbQuad{d.palette[i].blue, d.palette[i].green, d.palette[i].red, 0});
    png_destroy_read_struct(&reader, &info, nullptr);
    if (!read) {
        std::fprintf(stderr, "fuzz check failed: libpng: %s\n", source.message);
        Fail("libpng does not read the PNG", raster.bitsPerPixel);
    }
    if (source.at != png.size()) Fail("bytes after the PNG's end", static_cast<long long>(png.size() - source.at));

    const bool indexed = raster.bitsPerPixel <= 8;
    if (d.width != static_cast<png_uint_32>(raster.width) || d.height != static_cast<png_uint_32>(raster.height))
        Fail("the PNG's size", d.width);
    if (d.colorType != (indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB)) Fail("the PNG's colour type", d.colorType);
    if (d.bitDepth != (indexed ? raster.bitsPerPixel : 8)) Fail("the PNG's bit depth", d.bitDepth);
    if (d.interlace != PNG_INTERLACE_NONE) Fail("an interlaced PNG", d.interlace);
    if (indexed) {
        if (palette.size() != raster.palette.size()) Fail("the PNG's palette size", static_cast<long long>(palette.size()));
        for (size_t i = 0; i < palette.size(); ++i) {
            const RgbQuad& want = raster.palette[i];
            if (palette[i].red != want.red || palette[i].green != want.green || palette[i].blue != want.blue)
                Fail("a palette entry", static_cast<long long>(i));
        }
    }
    for (int32_t y = 0; y < raster.height; ++y)
        for (int32_t x = 0; x < raster.width; ++x) {
            const uint8_t* got = &rows[y * d.rowBytes + (indexed ? x : 3 * x)];
            if (indexed) {
                if (*got != IndexAt(raster, x, y)) Fail("a pixel's index, at the row", y);
                continue;
            }
            uint8_t want[3];
            ColourAt(raster, x, y, want);
            if (std::memcmp(got, want, 3) != 0) Fail("a pixel's colour, at the row", y);
        }
}

uint32_t Little32(const std::string& bytes, size_t at) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

bool Closed(const e00view::Ring& ring) { return ring.size() >= 4 && ring.front() == ring.back(); }

bool AllFinite(const std::vector<e00view::Point>& points) {
    for (const e00view::Point& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// YYYY-MM-DD of a day some calendar has.
bool IsoDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!IsDigit(text[i])) return false;
    const int year = std::atoi(text.substr(0, 4).c_str());
    const int month = std::atoi(text.substr(5, 2).c_str());
    const int day = std::atoi(text.substr(8, 2).c_str());
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day < 29 || leap;
}

void CheckValue(const e00view::Value& value, e00view::FieldType type) {
    using e00view::FieldType;
    using e00view::Value;
    switch (value.kind) {
    case Value::Null:
        return;
    case Value::Integer:
        if (type != FieldType::Integer) Fail("an integer in a field of another type", static_cast<int>(type));
        return;
    case Value::Real:
        // An integer past 64 bits is written as the nearest real.
        if (type != FieldType::Real && type != FieldType::Integer) Fail("a real in a field of another type", static_cast<int>(type));
        return;
    case Value::Text:
        if (type != FieldType::Text && type != FieldType::Date) Fail("text in a field of another type", static_cast<int>(type));
        if (!ValidUtf8(value.text)) Fail("a text value that is not UTF-8", static_cast<long long>(value.text.size()));
        if (type == FieldType::Date && !IsoDate(value.text)) {
            std::fprintf(stderr, "fuzz check failed: date \"%s\"\n", value.text.c_str());
            Fail("a date that is no day of the calendar", 0);
        }
        return;
    }
}

}  // namespace

void CheckJson(const std::string& text, const char* what) {
    const size_t fault = JsonReader(text).Fault();
    if (fault == std::string::npos) return;
    std::fprintf(stderr, "fuzz check failed: %s is not JSON\n", what);
    FailAt("not JSON at the byte", text, fault);
}

// A layer's fields under names of their own, in UTF-8, none of them the
// key or the geometry of a GeoPackage's table.
void CheckFieldNames(const e00view::Layer& layer) {
    for (size_t k = 0; k < layer.fields.size(); ++k) {
        const std::string& name = layer.fields[k].name;
        if (name.empty() || !ValidUtf8(name) || name.find('\0') != std::string::npos)
            Fail("a field name that is empty, not UTF-8 or of a NUL", static_cast<long long>(k));
        for (const char* own : e00view::kOwnColumns)
            if (e00view::SameColumnName(name, own)) Fail("a field named as the key or the geometry", static_cast<long long>(k));
        for (size_t j = 0; j < k; ++j)
            if (e00view::SameColumnName(name, layer.fields[j].name))
                Fail("two fields of one name, case aside", static_cast<long long>(k));
    }
}

void CheckLayers(const e00view::Coverage& coverage, const e00view::LayerRequest& wanted,
                 const e00view::LayerSet& layers) {
    using e00view::GeometryKind;
    const bool labels = wanted.labels;
    const e00view::TextScan& scan = coverage.scan;
    const infotables::Table* nat = scan.arcs.empty() ? nullptr : infotables::FindTable(scan.tables, ".NAT");
    if (nat && nat->recordCount == 0) nat = nullptr;
    const size_t counts[] = {static_cast<size_t>(ovShapeCountOfKind(coverage.drawing->get(), SHAPE_PATH)),
                             scan.arcs.size(), labels ? scan.labels.size() : 0, scan.annotation.size(),
                             nat ? static_cast<size_t>(nat->recordCount) : 0};
    const size_t kinds = sizeof counts / sizeof counts[0];
    size_t next = 0, tables = 0, nextTable = 0;
    for (const e00view::Layer& layer : layers.layers) {
        if (layer.kind == GeometryKind::None) {
            // A table no layer holds: after the layers of features, with its records, without geometry.
            // Tables come in the scan's order; two may share a name.
            ++tables;
            while (nextTable < scan.tables.size() &&
                   (e00view::NameToUtf8(scan.tables[nextTable].name, wanted.codePage) != layer.table ||
                    scan.tables[nextTable].recordCount != static_cast<long>(layer.features.size())))
                ++nextTable;
            if (nextTable == scan.tables.size())
                Fail("a table layer of no INFO table, or not of its records", static_cast<long long>(tables));
            ++nextTable;
            next = kinds;
        } else {
            // The layers come in their order, each once.
            while (next < kinds && layer.name != e00view::kLayerNames[next]) ++next;
            if (next == kinds) Fail("a layer out of order or of no known name", static_cast<long long>(layers.layers.size()));
            if (layer.features.size() != counts[next]) Fail("a layer's feature count", static_cast<long long>(next));
            ++next;
        }
        CheckFieldNames(layer);
        for (const e00view::Feature& feature : layer.features) {
            if (feature.values.size() != layer.fields.size())
                Fail("a feature whose values are not its layer's fields", static_cast<long long>(feature.values.size()));
            for (size_t k = 0; k < feature.values.size(); ++k) CheckValue(feature.values[k], layer.fields[k].type);
            if (!AllFinite(feature.points)) Fail("a point that is not finite", static_cast<int>(layer.kind));
            switch (layer.kind) {
            case GeometryKind::Polygon:
                if (!feature.points.empty()) Fail("points in a polygon feature", static_cast<long long>(feature.points.size()));
                for (const e00view::Polygon& polygon : feature.polygons) {
                    if (polygon.empty()) Fail("a polygon without rings", 0);
                    for (const e00view::Ring& ring : polygon) {
                        if (!Closed(ring)) Fail("a ring that is not closed or has under four points", static_cast<long long>(ring.size()));
                        if (!AllFinite(ring)) Fail("a ring point that is not finite", 0);
                    }
                }
                break;
            case GeometryKind::Line:
                if (!feature.polygons.empty() || feature.points.size() == 1)
                    Fail("a line of one point or with rings", static_cast<long long>(feature.points.size()));
                break;
            case GeometryKind::Point:
                if (!feature.polygons.empty() || feature.points.size() > 1)
                    Fail("a point feature of several points or with rings", static_cast<long long>(feature.points.size()));
                break;
            case GeometryKind::None:
                if (feature.HasGeometry()) Fail("a table record with geometry", 0);
                break;
            }
        }
        std::string json;
        if (!e00view::MakeGeoJson(layer, &json)) Fail("MakeGeoJson ran out of memory", 0);
        CheckJson(json, "a layer's GeoJSON");
    }
    for (size_t k = 0; k < kinds; ++k) {
        bool held = false;
        for (const e00view::Layer& layer : layers.layers) held = held || layer.name == e00view::kLayerNames[k];
        if (held != (counts[k] > 0)) Fail("a layer missing, or one without features", static_cast<long long>(k));
    }
    if (tables > scan.tables.size()) Fail("more table layers than tables", static_cast<long long>(tables));
}

const e00view::CrsReport* ReadPrj(const e00view::TextScan& scan, const std::string& name, e00view::CrsReport* report) {
    if (!scan.hasProjection) return nullptr;
    if (scan.projectionLines.size() != scan.projection.size())
        fuzzhost::Fail("PRJ lines without their line numbers", static_cast<long long>(scan.projectionLines.size()));
    projection::PrjSection section;
    std::string problem;
    if (projection::ReadPrjSection(scan.projection, scan.projectionLines, name, &section, &problem)) {
        report->known = true;
        report->name = projection::Summary(section);
    } else if (problem.compare(0, name.size() + 7, name + ", line ") != 0) {
        fuzzhost::Fail("a PRJ sentence that does not name the file and line", static_cast<long long>(problem.size()));
    }
    return report;
}

void CheckSvg(const std::string& svg) {
    uint32_t code;
    for (size_t i = 0, n; i < svg.size(); i += n) {
        n = Utf8At(svg, i, &code);
        if (n == 0) FailAt("svg: not UTF-8 at the byte", svg, i);
        if ((code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0xFFFE || code == 0xFFFF)
            FailAt("svg: a character XML does not allow at the byte", svg, i);
    }
    XmlReader(svg).Document();
}

void CheckImages(const e00view::Raster& raster) {
    const size_t rowBytes = (static_cast<size_t>(raster.width) * raster.bitsPerPixel + 7) / 8;
    if (raster.rowBytes != rowBytes || raster.pixels.size() != rowBytes * raster.height)
        Fail("a raster whose pixels are not its size", static_cast<long long>(raster.pixels.size()));
    if (raster.bitsPerPixel <= 8 && raster.palette.size() != (size_t(1) << raster.bitsPerPixel))
        Fail("a raster without a whole palette", static_cast<long long>(raster.palette.size()));
    CheckPng(raster, Written(e00view::WritePng, raster));
    const std::string bmp = Written(e00view::WriteBmp, raster);
    if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0 || Little32(bmp, 2) != bmp.size())
        Fail("a BMP that does not say its size", static_cast<long long>(bmp.size()));
}

}  // namespace fuzzview
