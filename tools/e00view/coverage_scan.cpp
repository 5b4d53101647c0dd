#include "coverage_scan.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "os.h"

namespace e00view {

namespace {

bool StartsWith(const std::string& line, size_t at, const char* key) {
    return line.compare(at, std::char_traits<char>::length(key), key) == 0;
}

// The line's keyword position, after leading spaces, as the filter finds it.
size_t KeywordAt(const std::string& line) {
    size_t at = 0;
    while (at < line.size() && line[at] == ' ') ++at;
    return at;
}

// The number after a section keyword: 3 for double precision.
int PrecisionOf(const std::string& line, size_t at) {
    at += 4;
    while (at < line.size() && line[at] == ' ') ++at;
    int value = 2;
    std::from_chars(line.data() + at, line.data() + line.size(), value);
    return value;
}

// The tokens of a line the way the filter splits them: at spaces, and
// before a minus that directly follows a digit (fixed-width fields).
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        size_t start = i++;
        while (i < line.size() && line[i] != ' ' &&
               !(line[i] == '-' && line[i - 1] >= '0' && line[i - 1] <= '9'))
            ++i;
        tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

bool ReadInt(const std::string& token, int32_t* value) {
    const char* first = token.data();
    if (*first == '+') ++first;
    std::from_chars_result r = std::from_chars(first, token.data() + token.size(), *value);
    return r.ec == std::errc();
}

bool ReadReal(const std::string& token, double* value) {
    const char* first = token.data();
    if (*first == '+') ++first;
    std::from_chars_result r = std::from_chars(first, token.data() + token.size(), *value);
    return r.ec == std::errc();
}

// Follows the export line by line and hands each line to the section it belongs to.
class Scanner {
public:
    Scanner(const std::string& name, CoverageScan* scan) : name_(name), scan_(scan) {}

    void Line(const std::string& line) {
        ++lineNumber_;
        switch (state_) {
        case State::Ifo:
            if (!ifo_->Line(line, lineNumber_)) EndIfo();
            return;
        case State::Prj:
            if (line.compare(0, 3, "EOP") == 0) {
                state_ = State::Other;
            } else if (line != "~") {
                size_t end = line.find_last_not_of(' ');
                scan_->projection.push_back(end == std::string::npos ? "" : line.substr(0, end + 1));
            }
            return;
        case State::Lab:
            LabLine(line);
            return;
        case State::Other:
            break;
        }
        size_t at = KeywordAt(line);
        if (StartsWith(line, at, "LAB ")) {
            // The last LAB section is the one the filter keeps.
            scan_->labels.clear();
            labDouble_ = PrecisionOf(line, at) == 3;
            continuation_ = 0;
            state_ = State::Lab;
        } else if (StartsWith(line, at, "IFO ")) {
            ifo_.reset(new infotables::SectionReader(name_, PrecisionOf(line, at)));
            state_ = State::Ifo;
        } else if (StartsWith(line, 0, "PRJ ")) {
            scan_->hasProjection = true;
            scan_->projection.clear();
            state_ = State::Prj;
        }
    }

    void Finish() {
        if (state_ == State::Ifo) {
            ifo_->Finish(lineNumber_);
            EndIfo();
        }
    }

private:
    enum class State { Other, Lab, Ifo, Prj };

    void EndIfo() {
        for (infotables::Table& table : ifo_->tables()) scan_->tables.push_back(std::move(table));
        for (const std::string& fault : ifo_->faults()) scan_->faults.push_back(fault);
        ifo_.reset();
        state_ = State::Other;
    }

    // A LAB record: label, polygon, x, y, then one continuation line (two
    // in double precision). A record the filter would refuse ends the section.
    void LabLine(const std::string& line) {
        if (continuation_ > 0) {
            --continuation_;
            if (continuation_ == 0) state_ = State::Lab;
            return;
        }
        std::vector<std::string> t = Tokens(line);
        LabelRecord label{};
        int32_t id = 0;
        if (t.size() < 4 || !ReadInt(t[0], &id) || !ReadInt(t[1], &label.polygon) || !ReadReal(t[2], &label.x) ||
            !ReadReal(t[3], &label.y)) {
            state_ = State::Other;
            return;
        }
        if (id == -1 && label.polygon == 0 && label.x == 0.0 && label.y == 0.0) {
            state_ = State::Other;
            return;
        }
        scan_->labels.push_back(label);
        continuation_ = labDouble_ ? 2 : 1;
    }

    std::string name_;
    CoverageScan* scan_;
    State state_ = State::Other;
    long lineNumber_ = 0;
    bool labDouble_ = false;
    int continuation_ = 0;
    std::unique_ptr<infotables::SectionReader> ifo_;
};

// Splits bytes into lines ending at LF, CR LF or a lone CR; pending holds
// a line not yet ended.
class LineSplitter {
public:
    explicit LineSplitter(Scanner* scanner) : scanner_(scanner) {}
    void Feed(const char* data, size_t size) {
        const char* end = data + size;
        while (data < end) {
            if (afterCr_) {
                afterCr_ = false;
                if (*data == '\n') {
                    ++data;
                    continue;
                }
            }
            const char* stop = data;
            while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
            pending_.append(data, stop);
            if (stop == end) break;
            scanner_->Line(pending_);
            pending_.clear();
            afterCr_ = *stop == '\r';
            data = stop + 1;
        }
    }
    void Finish() {
        if (!pending_.empty()) scanner_->Line(pending_);
        scanner_->Finish();
    }

private:
    Scanner* scanner_;
    std::string pending_;
    bool afterCr_ = false;
};

}  // namespace

bool ScanCoverageFile(const std::string& path, const std::string& name, CoverageScan* scan, int* errorNumber) {
    *scan = CoverageScan{};
    std::FILE* in = OpenFile(path, "rb");
    if (!in) {
        *errorNumber = errno;
        return false;
    }
    Scanner scanner(name, scan);
    LineSplitter lines(&scanner);
    std::vector<char> chunk(64 * 1024);
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) lines.Feed(chunk.data(), n);
    bool failed = std::ferror(in) != 0;
    int why = errno;
    std::fclose(in);
    if (failed) {
        *errorNumber = why ? why : EIO;
        return false;
    }
    lines.Finish();
    return true;
}

void ScanCoverageText(const std::string& text, const std::string& name, CoverageScan* scan) {
    *scan = CoverageScan{};
    Scanner scanner(name, scan);
    LineSplitter lines(&scanner);
    lines.Feed(text.data(), text.size());
    lines.Finish();
}

}  // namespace e00view
