// The line reader: one line at a time from a kernel file handle into a fixed
// buffer, tokens separated by spaces, numbers in the C locale.
#include <charconv>
#include <cstdint>
#include <system_error>

#include <fast_float/fast_float.h>

#include "e00.h"

namespace E00 {

namespace {

constexpr char kSpace = ' ';
constexpr char kCR = '\r';
constexpr char kLF = '\n';
// DOS-era exports end with this byte after their last line.
constexpr char kDosEnd = 26;

// The longest line the buffer takes: its end-of-line bytes, or at least the
// terminator, must fit behind it.
constexpr int32_t kLastIndex = READER_LINE_BYTES - 1;

bool IsUsableHandle(FileHandle file) { return file != 0 && file != -1; }

void ClearState(CE00Reader& reader) {
    reader.path[0] = 0;
    reader.file = 0;
    reader.ownsHandle = 0;
    reader.lineLength = 0;
    reader.cursor = nullptr;
    reader.remaining = 0;
    reader.needNewLine = 1;
    reader.failure = RESULT_OK;
}

// One byte from the file into place. RESULT_OK with the byte stored,
// RESULT_END at the end of the file, or the failure: the kernel's own code
// when it gives one, RESULT_BAD_FILE for any other answer.
int32_t ReadByte(FileHandle file, char* place) {
    const int32_t got = FileRead(file, place, 1);
    if (got == 1) return RESULT_OK;
    if (got == 0) return RESULT_END;
    return got < 0 ? got : RESULT_BAD_FILE;
}

// Gives back bytes that were read. A seek that fails leaves the file
// position behind the line start, so it is a failure of the stream.
int32_t StepBack(FileHandle file, int32_t bytes) {
    const int32_t position = FileSeek(file, -bytes, FILE_SEEK_CURRENT);
    return position < 0 ? position : RESULT_OK;
}

// After a CR the next byte belongs to the line end only when it is an LF;
// any other byte is given back to begin the next line.
int32_t FinishCR(FileHandle file, char* place) {
    const int32_t result = ReadByte(file, place);
    if (result == RESULT_OK && *place != kLF) return StepBack(file, 1);
    return result == RESULT_END ? RESULT_OK : result;
}

// Reads and drops the rest of a line that does not fit, so that the file
// position stays at the start of the next line.
int32_t SkipRestOfLine(FileHandle file) {
    char byte = 0;
    for (;;) {
        const int32_t result = ReadByte(file, &byte);
        if (result == RESULT_END) return RESULT_OK;
        if (result != RESULT_OK) return result;
        if (byte == kLF) return RESULT_OK;
        if (byte == kCR) return FinishCR(file, &byte);
    }
}

bool IsConversionSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The digits of the number the bytes begin with, without leading white
// space and without a '+' (a '-' stays for the conversion).
const char* NumberStart(const char* first, const char* last) {
    while (first < last && IsConversionSpace(*first)) ++first;
    if (first + 1 < last && first[0] == '+' && first[1] != '-') ++first;
    return first;
}

}  // namespace

CE00Reader::CE00Reader() {
    ClearState(*this);
    line[0] = 0;
}

CE00Reader::~CE00Reader() { ReleaseFile(*this); }

int32_t AttachFile(CE00Reader& reader, FileHandle file, bool ownsHandle) {
    if (!IsUsableHandle(file)) return RESULT_BAD_FILE;
    // A handle lent to the reader stays open: its owner closes it.
    if (reader.file != 0 && reader.ownsHandle) FileClose(reader.file);
    ClearState(reader);
    reader.file = file;
    reader.ownsHandle = ownsHandle ? 1 : 0;
    // Not rewound, the file would be read from wherever its handle stood.
    const int32_t position = FileSeek(file, 0, FILE_SEEK_START);
    if (position < 0) reader.failure = position;
    return RESULT_OK;
}

void ReleaseFile(CE00Reader& reader) {
    if (reader.file == 0 || !reader.ownsHandle) return;
    FileClose(reader.file);
    ClearState(reader);
}

namespace {

// The end probe, into the line's first place: RESULT_OK when a line
// follows; RESULT_END at the end of the file, with the buffer as it was so
// that it keeps the last line. A DOS end byte that is the file's last byte
// counts as the end. Only bytes that were read are given back.
int32_t ProbeLine(FileHandle file, char* first) {
    const char kept = *first;
    int32_t result = ReadByte(file, first);
    if (result != RESULT_OK) return result;
    if (*first == kDosEnd) {
        char next = 0;
        result = ReadByte(file, &next);
        if (result == RESULT_END) *first = kept;
        if (result != RESULT_OK) return result;
        return StepBack(file, 2);
    }
    return StepBack(file, 1);
}

int32_t ReadFileLine(FileHandle file, char* buffer, int32_t* lineLength) {
    int32_t result = ProbeLine(file, buffer);
    if (result != RESULT_OK) return result;

    for (int32_t i = 0;; ++i) {
        result = ReadByte(file, &buffer[i]);
        if (result != RESULT_OK) {
            // The end of the file ends the line; a failed read ends the stream.
            *lineLength = i;
            return result == RESULT_END ? RESULT_OK : result;
        }
        const char byte = buffer[i];
        // Most bytes are neither line end and leave room behind them: one
        // comparison each, besides the room's.
        if (static_cast<unsigned char>(byte) > static_cast<unsigned char>(kCR) && i < kLastIndex)
            continue;
        if (byte == kLF) {
            *lineLength = i;
            return RESULT_OK;
        }
        if (byte == kCR && i < kLastIndex) {
            *lineLength = i;
            return FinishCR(file, &buffer[i + 1]);
        }
        if (i == kLastIndex) {
            // No room for this byte's successor (or the CR's): the line is
            // refused, kept truncated, and passed over to its end.
            *lineLength = kLastIndex;
            result = byte == kCR ? FinishCR(file, &buffer[i]) : SkipRestOfLine(file);
            return result == RESULT_OK ? RESULT_BAD_FORMAT : result;
        }
    }
}

}  // namespace

int32_t ReadLine(CE00Reader& reader, char* buffer, int32_t* lineLength) {
    if (!IsUsableHandle(reader.file)) return RESULT_NO_FILE;
    if (!buffer || !lineLength) return RESULT_NULL_ARGUMENT;
    if (reader.failure != RESULT_OK) return reader.failure;
    const int32_t result = ReadFileLine(reader.file, buffer, lineLength);
    // A line refused for its length is the text's fault, not the file's.
    if (result != RESULT_OK && result != RESULT_END && result != RESULT_BAD_FORMAT)
        reader.failure = result;
    return result;
}

int32_t FetchLine(CE00Reader& reader) {
    if (!reader.needNewLine) {
        reader.needNewLine = 1;
        return RESULT_OK;
    }
    const int32_t result = ReadLine(reader, reader.line, &reader.lineLength);
    reader.line[reader.lineLength] = 0;
    reader.cursor = reader.line;
    reader.remaining = reader.lineLength;
    return result;
}

int32_t SkipInitialSpaces(CE00Reader& reader) {
    reader.cursor = reader.line;
    reader.remaining = reader.lineLength;
    if (reader.remaining < 0) return RESULT_END;
    while (*reader.cursor == kSpace) {
        ++reader.cursor;
        if (--reader.remaining < 0) return RESULT_END;
    }
    return RESULT_OK;
}

int32_t NextToken(CE00Reader& reader) {
    if (reader.remaining < 0) return RESULT_END;
    const char* const tokenStart = reader.cursor;
    while (*reader.cursor != kSpace) {
        // Fixed-width fields leave no space before a negative number: a minus
        // right after a digit starts the next token.
        if (*reader.cursor == '-' && reader.cursor != tokenStart && reader.cursor[-1] >= '0' &&
            reader.cursor[-1] <= '9')
            return RESULT_OK;
        ++reader.cursor;
        if (--reader.remaining < 0) return RESULT_END;
    }
    do {
        ++reader.cursor;
        if (--reader.remaining < 0) return RESULT_END;
    } while (*reader.cursor == kSpace);
    return RESULT_OK;
}

int32_t TokenAsInt(CE00Reader& reader) {
    // Past the terminator there is nothing to convert.
    if (reader.remaining <= 0 || !reader.cursor) return 0;
    const char* const last = reader.cursor + reader.remaining;
    const char* const first = NumberStart(reader.cursor, last);
    int32_t value = 0;
    const auto parsed = std::from_chars(first, last, value);
    if (parsed.ec == std::errc::result_out_of_range) return *first == '-' ? INT32_MIN : INT32_MAX;
    return parsed.ec == std::errc() ? value : 0;
}

double TokenAsDouble(CE00Reader& reader) {
    if (reader.remaining <= 0 || !reader.cursor) return 0.0;
    const char* const last = reader.cursor + reader.remaining;
    const char* const first = NumberStart(reader.cursor, last);
    double value = 0.0;
    // Correctly rounded, whatever the locale. A number beyond the range of a
    // double comes back as the infinity or the zero of its sign, whether the
    // header reports it as out of range (newer releases) or not.
    const auto parsed = fast_float::from_chars(first, last, value);
    return parsed.ec == std::errc() || parsed.ec == std::errc::result_out_of_range ? value : 0.0;
}

bool HasPrefix(int32_t bound, const char* text, const char* key) {
    if (!text || !key) return false;
    for (int32_t i = 0; key[i] != 0; ++i)
        if (i >= bound || text[i] != key[i]) return false;
    return true;
}

}  // namespace E00
