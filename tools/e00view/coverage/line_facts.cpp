#include "coverage/line_facts.h"

namespace e00view {

namespace {

// DOS-era transfers end a file with this byte.
const char kDosEnd = 26;

}  // namespace

void AddLine(LineFacts* facts, const char* start, size_t kept, uint64_t length, bool endsWithCr) {
    ++facts->lines;
    // A CR and the byte after it take two places in the 1024-byte line
    // buffer, an LF or the terminator one.
    bool tooLong = length > static_cast<uint64_t>(kMaxLineBytes) ||
                   (endsWithCr && length == static_cast<uint64_t>(kMaxLineBytes));
    if (tooLong && facts->longLine == 0) {
        facts->longLine = facts->lines;
        facts->longLength = length;
        facts->longEndsWithCr = endsWithCr && length == static_cast<uint64_t>(kMaxLineBytes);
    }
    if (facts->lines == 1) facts->header.assign(start, kept);
    bool blank = kept == length;
    for (size_t i = 0; i < kept && blank; ++i) blank = start[i] == ' ' || start[i] == kDosEnd;
    if (blank) return;
    if (kept >= 3 && start[0] == 'E' && start[1] == 'O' && start[2] == 'S') {
        facts->eosLine = facts->lines;
        facts->afterEos = 0;
    } else if (facts->eosLine != 0 && facts->afterEos == 0) {
        facts->afterEos = facts->lines;
    }
    facts->lastText.assign(start, kept);
}

namespace {

enum class Header { Uncompressed, Compressed, NotE00 };

// The first token must begin with EXP and the second with 0; a second token
// of 1 is the compressed form of the format.
Header CheckHeader(const std::string& line) {
    size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos || line.compare(i, 3, "EXP") != 0) return Header::NotE00;
    i = line.find(' ', i);
    if (i == std::string::npos) return Header::NotE00;
    i = line.find_first_not_of(' ', i);
    if (i == std::string::npos) return Header::NotE00;
    if (line[i] == '0') return Header::Uncompressed;
    if (line[i] == '1') return Header::Compressed;
    return Header::NotE00;
}

// Blank lines, spaces and Ctrl-Z may follow the EOS line; anything else
// there, or no EOS line at all, is what is wrong.
std::string MissingEos(const LineFacts& scan) {
    if (scan.afterEos != 0)
        return "the file goes on after its EOS line: line " + std::to_string(scan.afterEos) +
               " holds more than spaces and Ctrl-Z";
    std::string sentence = "the file ends without the EOS line";
    size_t i = scan.lastText.find_first_not_of(' ');
    if (i != 0 && i != std::string::npos && scan.lastText.compare(i, 3, "EOS") == 0)
        return sentence + " (EOS must start the last line, without spaces before it)";
    return sentence;
}

}  // namespace

std::string JudgeFormat(const LineFacts& scan) {
    if (scan.bytes == 0) return "the file is empty";
    switch (CheckHeader(scan.header)) {
    case Header::Compressed:
        return "a compressed E00 export (EXP 1); this version reads only uncompressed exports";
    case Header::NotE00:
        return "not an uncompressed E00 export: the first line must start with EXP and 0";
    case Header::Uncompressed:
        break;
    }
    if (scan.longLine != 0) {
        std::string where = " (line " + std::to_string(scan.longLine) + ", " +
                            std::to_string(scan.longLength) + " bytes)";
        if (scan.longEndsWithCr)
            return "a line ending in CR is longer than 1022 bytes" + where;
        return "a line is longer than 1023 bytes" + where;
    }
    if (scan.lastText.compare(0, 3, "EOS") != 0) return MissingEos(scan);
    return "the filter refused the file as malformed E00, though its first and last lines are in order";
}

bool EndsWithoutEos(const LineFacts& facts) {
    if (facts.bytes == 0 || CheckHeader(facts.header) != Header::Uncompressed || facts.longLine != 0 ||
        facts.eosLine != 0)
        return false;
    const size_t i = facts.lastText.find_first_not_of(' ');
    return i == std::string::npos || facts.lastText.compare(i, 3, "EOS") != 0;
}

}  // namespace e00view
