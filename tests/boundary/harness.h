// A host's view of the filter: the built module loaded at run time, its four
// entry points called through stdcall pointers, with records the host builds.
#ifndef TESTS_BOUNDARY_HARNESS_H
#define TESTS_BOUNDARY_HARNESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/filters/e00/common/e00.h"
#include "host/host_records.h"
#include "support/test_support.h"
#include "platform/orvessa/orvessa_ext.h"
#include "platform/zandrel/zandrel_ext.h"

namespace boundary {

// The entry points of the module, looked up by their undecorated names.
using FilterModule = testsupport::FilterModule;

// Loaded on first use and kept for the whole program, as a host keeps a filter.
const FilterModule& Filter();

// Every boundary test starts from a loaded module.
class BoundaryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Filter().error.empty()) << Filter().error; }
    int32_t Info(InfoRequest* request) { return Filter().info(request); }
    int32_t Load(LoadRequest* request) { return Filter().load(request); }
    int32_t Save(void* request) { return Filter().save(request); }
    int32_t FreeData(void* slot, int32_t keep) { return Filter().freeData(slot, keep); }
};

// E00 text of a single-precision coverage with one arc per pair of points,
// and optionally label points; no PAL section, so each arc is a polyline.
struct Arc {
    double x0, y0, x1, y1;
};
struct Label {
    double x, y;
};
std::string ArcStream(const std::vector<Arc>& arcs, const std::vector<Label>& labels = {});
// The same stream cut before its end marker: the parser refuses it after
// adding its layer.
std::string WithoutEndMarker(const std::string& stream);

// A file the host opened itself, served from memory, closed when it goes.
class HostFile {
public:
    explicit HostFile(const std::string& text);
    ~HostFile();
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;
    FileHandle handle() const { return handle_; }

private:
    FileHandle handle_;
};

// A drawing of the host's, set up and released by the host.
class HostDrawing {
public:
    HostDrawing();
    ~HostDrawing();
    HostDrawing(const HostDrawing&) = delete;
    HostDrawing& operator=(const HostDrawing&) = delete;
    DrawingHandle* get() { return &drawing_; }

private:
    DrawingHandle drawing_;
};

// An fltInfo request with its own info record (filled with a pattern, so that
// every byte the filter writes shows), pair record and anchor.
struct InfoCall {
    InfoRequest request;
    InfoRecord record;
    PairRecord pair;
    FilterDataAnchor anchor;

    // viewMode 1 keeps the requested size, so the defaults show unfitted.
    explicit InfoCall(FileHandle file, bool withAnchor = true);
    InfoCall(const InfoCall&) = delete;
    InfoCall& operator=(const InfoCall&) = delete;
    E00::DrawingSlot* slot() const { return static_cast<E00::DrawingSlot*>(anchor.slot); }
};

// What the row callback saw on one call.
struct RowSeen {
    void* context;
    BitmapRecord* target;
    const uint8_t* buffer;
    int32_t flags;
    int32_t index;
    int32_t count;
    std::vector<uint8_t> bytes;  // the row, as long as the buffer's block
};

// Records every row; answers stopResult on the call with index stopIndex.
struct RowLog {
    std::vector<RowSeen> rows;
    int32_t bufferBytes = -1;  // size of the row buffer's memory block
    int32_t stopIndex = -1;
    int32_t stopResult = RESULT_OK;
};

// A raster load into a host bitmap of the given depth, rows into a RowLog.
struct LoadCall {
    LoadRequest request;
    BitmapRecord target;
    PairRecord pair;
    RowLog log;

    LoadCall(const char* fileName, int32_t width, int32_t height, int32_t bitsPerPixel,
             FilterDataAnchor* anchor = nullptr);
    ~LoadCall();  // frees the palette the filter may have handed to the target
    LoadCall(const LoadCall&) = delete;
    LoadCall& operator=(const LoadCall&) = delete;
};

// Rows of the drawing painted by the kernels directly, memory row 0 first
// (the picture's bottom line), for comparing with what the filter delivers.
std::vector<std::vector<uint8_t>> PaintedRows(DrawingHandle* drawing, int32_t width,
                                              int32_t height);

using testsupport::Fnv1a;
// All delivered rows in delivery order.
uint64_t RowsDigest(const RowLog& log);

// A name no file has.
const char* MissingFileName();


}  // namespace boundary

#endif
