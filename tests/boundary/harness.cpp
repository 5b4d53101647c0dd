/*
 * Builds what the boundary tests feed to the filter and records what comes back. ArcStream writes
 * small E00 texts, HostFile serves such a text from memory through a file handle, and InfoCall and
 * LoadCall fill in requests whose pointers lead to their own members. During a load, RecordRow
 * receives the rows and appends them to the call's log, which RowsDigest can reduce to one number.
 * PaintedRows takes the other route and paints a drawing into a bitmap of its own.
 */
#include "harness.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "support/test_support.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace boundary {

namespace {


int32_t E00_STDCALL RecordRow(void* context, BitmapRecord* target, uint8_t* row, int32_t flags,
                              int32_t index, int32_t count, void* user) {
    RowLog* log = static_cast<RowLog*>(user);
    // A negative size means not known yet. The row pointer is looked up among the live blocks, and
    // a match needs the exact start of a block. Without one the size stays -1, the row is logged
    // without bytes, and the next row searches again.
    if (log->bufferBytes < 0) {
        struct Find {
            const void* row;
            int32_t size;
        } find{row, -1};
        zdForEachLiveBlock(
            [](void* context, const void* block, int32_t size, int32_t, const char*) {
                Find* f = static_cast<Find*>(context);
                if (block == f->row) f->size = size;
            },
            &find);
        log->bufferBytes = find.size;
    }
    RowSeen seen{context, target, row, flags, index, count, {}};
    // Copies the whole block as allocated, not a length worked out from the target's width and
    // depth.
    if (log->bufferBytes > 0) seen.bytes.assign(row, row + log->bufferBytes);
    log->rows.push_back(seen);
    // The row is logged before this answer, so the row that stops a load is in the log too.
    return index == log->stopIndex ? log->stopResult : RESULT_OK;
}

// Writes a leading space and seven decimals, so 10 becomes " 1.0000000E+01".
void AppendNumber(std::ostringstream& out, double value) {
    char text[32];
    std::snprintf(text, sizeof text, " %.7E", value);
    out << text;
}

}  // namespace

const FilterModule& Filter() { return testsupport::LoadedFilter(); }

std::string ArcStream(const std::vector<Arc>& arcs, const std::vector<Label>& labels) {
    std::ostringstream out;
    out << "EXP  0 /tests/boundary.e00\n";
    out << "ARC  2\n";
    int32_t number = 1;
    for (const Arc& arc : arcs) {
        // The closing 2 is the number of points, matching the two x, y pairs on the next line.
        out << "         " << number << "         " << number << "         1         2"
            << "         0         0         2\n";
        AppendNumber(out, arc.x0);
        AppendNumber(out, arc.y0);
        AppendNumber(out, arc.x1);
        AppendNumber(out, arc.y1);
        out << "\n";
        ++number;
    }
    out << "        -1         0         0         0         0         0         0\n";
    // Without labels the whole LAB section is left out, not written empty.
    if (!labels.empty()) {
        out << "LAB  2\n";
        number = 1;
        for (const Label& label : labels) {
            out << "         " << number << "         0";
            AppendNumber(out, label.x);
            AppendNumber(out, label.y);
            out << "\n";
            AppendNumber(out, label.x);
            AppendNumber(out, label.y);
            AppendNumber(out, label.x);
            AppendNumber(out, label.y);
            out << "\n";
            ++number;
        }
        out << "        -1         0 0.0000000E+00 0.0000000E+00\n";
    }
    out << "EOS\n";
    return out.str();
}

std::string WithoutEndMarker(const std::string& stream) {
    // Cuts at the last EOS and keeps the newline before it. If there is none, rfind gives npos and
    // the whole stream comes back.
    return stream.substr(0, stream.rfind("EOS"));
}

HostFile::HostFile(const std::string& text)
    : handle_(zdOpenMemory(text.data(), static_cast<int32_t>(text.size()))) {}

HostFile::~HostFile() { FileClose(handle_); }

HostDrawing::HostDrawing() {
    std::memset(&drawing_, 0, sizeof drawing_);
    drawing_.revision = DRAWING_REVISION;
    InitDrawing(&drawing_);
}

HostDrawing::~HostDrawing() { FreeDrawing(&drawing_); }

InfoCall::InfoCall(FileHandle file, bool withAnchor) {
    std::memset(&request, 0, sizeof request);
    // A nonzero pattern, so that a test can tell fields the filter wrote from those it left alone.
    std::memset(&record, 0xA5, sizeof record);
    pair = PairRecord{0, 0x1111, 0x2222};
    std::memset(&anchor, 0, sizeof anchor);
    request.file = file;
    request.info = &record;
    request.anchor = withAnchor ? &anchor : nullptr;
    request.pair = &pair;
    request.viewMode = 1;
}

LoadCall::LoadCall(const char* fileName, int32_t width, int32_t height, int32_t bitsPerPixel,
                   FilterDataAnchor* anchor) {
    std::memset(&request, 0, sizeof request);
    std::memset(&target, 0, sizeof target);
    BitmapInit(&target, sizeof target, width, height, bitsPerPixel);
    target.userWord = 0x5EED;
    pair = PairRecord{0, 0x7777, 0x8888};
    request.fileName = fileName;
    request.target = &target;
    request.callback = RecordRow;
    // Points into this object, as target and pair do, so a copied LoadCall would still log to the
    // original.
    request.user = &log;
    request.width = width;
    request.height = height;
    request.context = &request;  // any pointer the host likes; passed on unread
    request.anchor = anchor;
    request.targetKind = TARGET_RASTER;
    request.pair = &pair;
}

LoadCall::~LoadCall() { BitmapFree(&target); }

std::vector<std::vector<uint8_t>> PaintedRows(DrawingHandle* drawing, int32_t width,
                                              int32_t height) {
    std::vector<std::vector<uint8_t>> rows;
    BitmapRecord bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    // 24 bits because BitmapCreateSurface refuses every other depth.
    BitmapInit(&bitmap, sizeof bitmap, width, height, 24);
    if (BitmapAllocate(&bitmap, 1) != RESULT_OK) return rows;
    HDC surface = BitmapCreateSurface(&bitmap);
    if (surface != nullptr) {
        BitmapFill(&bitmap, 0);
        // Changes the caller's drawing: the view stays set after the return.
        SetRect(&drawing->view, 0, 0, width, height);
        PaintDrawing(surface, drawing, 1);
        BitmapReleaseSurface(surface);
        for (int32_t r = 0; r < height; ++r) {
            const uint8_t* line = bitmap.pixels + size_t(r) * size_t(bitmap.bytesPerLine);
            // Rows run from the bottom line up and hold all of bytesPerLine, any padding included.
            rows.emplace_back(line, line + bitmap.bytesPerLine);
        }
    }
    BitmapFree(&bitmap);
    return rows;
}

uint64_t RowsDigest(const RowLog& log) {
    uint64_t hash = Fnv1a(nullptr, 0);
    // Each row's hash seeds the next, so row order counts, but index and flags do not.
    for (const RowSeen& row : log.rows) hash = Fnv1a(row.bytes.data(), row.bytes.size(), hash);
    return hash;
}

const char* MissingFileName() { return "/nonexistent/e00-boundary/missing.e00"; }

}  // namespace boundary
