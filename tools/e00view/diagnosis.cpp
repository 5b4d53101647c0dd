#include "diagnosis.h"

#include <cerrno>
#include <cstdio>

#include "os.h"

namespace e00view {

namespace {

// What a single pass over the file finds, with lines ending at LF, CR LF or
// a lone CR, as the filter's reader splits them.
struct FileScan {
    int readError = 0;
    uint64_t bytes = 0;
    uint64_t lines = 0;
    std::string header;          // the first line (its start, enough to check it)
    std::string lastLine;        // the start of the last line
    uint64_t longLine = 0;       // number of the first line that does not fit, 0 if none
    uint64_t longLength = 0;
    bool longEndsWithCr = false;
};

const size_t kKeptBytes = 2048;

class LineScanner {
public:
    explicit LineScanner(FileScan* scan) : scan_(scan) {}

    void Byte(char b) {
        ++scan_->bytes;
        if (pendingCr_) {
            pendingCr_ = false;
            if (b == '\n') return;   // CR LF ends one line
        }
        if (b == '\r') {
            EndLine(true);
            pendingCr_ = true;
        } else if (b == '\n') {
            EndLine(false);
        } else {
            if (current_.size() < kKeptBytes) current_.push_back(b);
            ++length_;
            open_ = true;
        }
    }

    // A last line without a line end still counts.
    void Finish() {
        if (open_) EndLine(false);
    }

private:
    void EndLine(bool endsWithCr) {
        ++scan_->lines;
        // A CR and the byte after it take two places in the 1024-byte line
        // buffer, an LF or the terminator one.
        bool tooLong = length_ > static_cast<uint64_t>(kMaxLineBytes) ||
                       (endsWithCr && length_ == static_cast<uint64_t>(kMaxLineBytes));
        if (tooLong && scan_->longLine == 0) {
            scan_->longLine = scan_->lines;
            scan_->longLength = length_;
            scan_->longEndsWithCr = endsWithCr && length_ == static_cast<uint64_t>(kMaxLineBytes);
        }
        if (scan_->lines == 1) scan_->header = current_;
        scan_->lastLine = current_;
        current_.clear();
        length_ = 0;
        open_ = false;
    }

    FileScan* scan_;
    std::string current_;
    uint64_t length_ = 0;
    bool open_ = false;
    bool pendingCr_ = false;
};

bool ScanFile(const std::string& path, FileScan* scan) {
    std::FILE* in = OpenFile(path, "rb");
    if (!in) {
        scan->readError = errno;
        return false;
    }
    LineScanner scanner(scan);
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        for (size_t i = 0; i < n; ++i) scanner.Byte(buffer[i]);
    if (std::ferror(in)) scan->readError = errno ? errno : EIO;
    std::fclose(in);
    scanner.Finish();
    return scan->readError == 0;
}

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

std::string MissingEos(const FileScan& scan) {
    std::string sentence = "the file ends without the EOS line";
    if (scan.lastLine.empty()) return sentence + " (its last line is empty: remove the blank lines after EOS)";
    size_t i = scan.lastLine.find_first_not_of(' ');
    if (i != 0 && i != std::string::npos && scan.lastLine.compare(i, 3, "EOS") == 0)
        return sentence + " (EOS must start the last line, without spaces before it)";
    return sentence;
}

std::string Dimensions(const FileReport& report) {
    return std::to_string(report.width) + " x " + std::to_string(report.height) + " image at " +
           std::to_string(report.bitsPerPixel) + " bits per pixel";
}

// What the scan of a whole file shows is wrong with it.
std::string Judge(const FileScan& scan) {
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
    if (scan.lastLine.compare(0, 3, "EOS") != 0) return MissingEos(scan);
    return "the filter refused the file as malformed E00, though its first and last lines are in order";
}

}  // namespace

std::string DiagnoseFormat(const std::string& path) {
    FileScan scan;
    if (!ScanFile(path, &scan)) return "cannot read " + path + ": " + ErrorText(scan.readError);
    return Judge(scan);
}

std::string DiagnoseText(const std::string& text) {
    FileScan scan;
    LineScanner scanner(&scan);
    for (char b : text) scanner.Byte(b);
    scanner.Finish();
    return Judge(scan);
}

std::string FailureSentence(const FileReport& report, const std::string& path) {
    const std::string code = " (result code " + std::to_string(report.result) + ")";
    switch (report.stage) {
    case Stage::Open:
        if (report.openError != 0) return "cannot open " + path + ": " + ErrorText(report.openError);
        return "cannot open " + path;
    case Stage::Decompress:
        if (report.result == RESULT_NO_MEMORY) return path + ": out of memory";
        if (report.result == RESULT_IO_ERROR) return "cannot read " + path + ": " + ErrorText(report.openError);
        return path + ": a compressed E00 export that does not decompress: " + report.detail;
    case Stage::Prepare:
        if (report.result == RESULT_NO_MEMORY) return path + ": out of memory";
        if (!report.detail.empty()) return path + ": " + report.detail;
        return path + ": the vector kernel could not set up a drawing" + code;
    case Stage::Info:
        switch (report.result) {
        case RESULT_BAD_FORMAT:
            // A compressed export was judged after decompression, by the session.
            if (!report.detail.empty()) return path + ": " + report.detail;
            return path + ": " + DiagnoseFormat(path);
        case RESULT_NO_MEMORY:
            return path + ": out of memory";
        case RESULT_BAD_FILE:
        case RESULT_NO_FILE:
        case RESULT_BAD_HANDLE:
        case RESULT_IO_ERROR:
            return "cannot read " + path;
        default:
            return path + ": the filter could not read the file" + code;
        }
    case Stage::Load:
        switch (report.result) {
        case RESULT_NO_MEMORY:
            return path + ": a " + Dimensions(report) + " does not fit in memory";
        case RESULT_BAD_ARGUMENT:
            return path + ": the imaging kernel cannot make a " + Dimensions(report);
        case RESULT_BAD_FILE:
        case RESULT_NO_FILE:
        case RESULT_BAD_HANDLE:
        case RESULT_IO_ERROR:
            return "cannot read " + path;
        default:
            return path + ": the filter could not paint the image" + code;
        }
    case Stage::Rows:
        if (report.rowsDelivered != report.height)
            return path + ": the filter handed over " + std::to_string(report.rowsDelivered) + " of " +
                   std::to_string(report.height) + " rows in order";
        return path + ": the filter gave no palette for the " + Dimensions(report);
    case Stage::Done:
        break;
    }
    return path + ": failed" + code;
}

}  // namespace e00view
