// What e00view's own read of a file tells about its lines, and the sentence
// that says what is wrong with a file the filter refused as malformed.
#ifndef E00VIEW_COVERAGE_LINE_FACTS_H
#define E00VIEW_COVERAGE_LINE_FACTS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace e00view {

// The line length the filter's line buffer holds with a single LF ending.
const int kMaxLineBytes = 1023;

// Lines end at LF, CR LF or a lone CR, as the filter's reader splits them.
struct LineFacts {
    uint64_t bytes = 0;
    uint64_t lines = 0;
    std::string header;          // the first line (its start, enough to check it)
    // The start of the last line with more on it than spaces and Ctrl-Z, the
    // bytes transfers add after the end marker.
    std::string lastText;
    uint64_t eosLine = 0;        // the last line that begins with EOS, 0 if none
    uint64_t afterEos = 0;       // the first line with more than those after it, 0 if none
    uint64_t longLine = 0;       // number of the first line that does not fit, 0 if none
    uint64_t longLength = 0;
    bool longEndsWithCr = false;
};

// How much of the first and the last line the facts keep.
const size_t kKeptLineBytes = 2048;

// One line: its first bytes (at most kKeptLineBytes of them), its whole
// length and whether a CR ended it.
void AddLine(LineFacts* facts, const char* start, size_t kept, uint64_t length, bool endsWithCr);

// What the facts of a whole file show is wrong with it, for instance "the
// file ends without the EOS line".
std::string JudgeFormat(const LineFacts& facts);

// Whether all that is wrong is that the file ends before its EOS line, as
// one cut short does: JudgeFormat then says "the file ends without the EOS
// line" and no more.
bool EndsWithoutEos(const LineFacts& facts);

}  // namespace e00view

#endif
