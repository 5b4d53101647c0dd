#include "sweep_harness.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/orvessa/orvessa_ext.h"
#include "platform/zandrel/zandrel_ext.h"
#include "support/test_support.h"

namespace sweep {

namespace {

const uint8_t kUntouched = 0xA5;

// A section's keyword line as exports write it: the keyword, spaces and
// the precision alone.
bool IsKeywordLine(const std::string& line) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    for (const char* keyword : {"ARC ", "PAL ", "LAB "}) {
        if (line.compare(first, 4, keyword) != 0) continue;
        const size_t precision = line.find_first_not_of(' ', first + 4);
        if (precision == std::string::npos || (line[precision] != '2' && line[precision] != '3'))
            return false;
        return line.find_first_not_of(' ', precision + 1) == std::string::npos;
    }
    return false;
}

const int32_t kOptionValue = 0x51;

// The rows as a host receives them: in order, flagged, one at a time.
struct RowState {
    int32_t received = 0;
    int32_t height = 0;
    int32_t bytesPerLine = 0;
    int32_t failRow = -1;
    int32_t failure = RESULT_OK;
    bool disorder = false;
    uint64_t digest = testsupport::Fnv1a(nullptr, 0);
};

int32_t E00_STDCALL TakeRow(void*, BitmapRecord*, uint8_t* row, int32_t flags, int32_t index,
                            int32_t count, void* user) {
    RowState* state = static_cast<RowState*>(user);
    const int32_t wanted = ROW_ALWAYS | (index == 0 ? ROW_FIRST : 0) |
                           (index == state->height - 1 ? ROW_LAST : 0);
    if (row == nullptr || count != 1 || index != state->received || flags != wanted) {
        state->disorder = true;
        return RESULT_BAD_ARGUMENT;
    }
    // Every byte of the row is read, so that the sanitizers see the
    // buffer's true extent.
    state->digest = testsupport::Fnv1a(row, size_t(state->bytesPerLine), state->digest);
    ++state->received;
    return index == state->failRow ? state->failure : RESULT_OK;
}

bool AllBytesAre(const void* record, size_t size, uint8_t value) {
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != value) return false;
    return true;
}

// Counters of the kernel calls the exports make, read around them.
struct Counters {
    int32_t allocations, reads, operation;
};

Counters Snapshot(const char* operation) {
    return {zdAllocCalls(), zdReadCalls(), operation ? zdOpCalls(operation) : 0};
}

// A raster load as the host asks for it: a target of the wanted depth and
// the row callback.
struct RasterLoad {
    LoadRequest request;
    BitmapRecord target;
    PairRecord pair;
    RowState rows;

    RasterLoad(const Scenario& run, int32_t bitsPerPixel, FilterDataAnchor* anchor) {
        // The rows are sized from the depth the host asked for, as a host does.
        std::memset(&request, 0, sizeof request);
        std::memset(&target, 0, sizeof target);
        BitmapInit(&target, sizeof target, RASTER_WIDTH, RASTER_HEIGHT, bitsPerPixel);
        pair = PairRecord{0, 0x3333, 0x4444};
        rows.height = RASTER_HEIGHT;
        rows.bytesPerLine = 4 * ((bitsPerPixel * RASTER_WIDTH + 31) / 32);
        rows.failRow = run.failRow;
        rows.failure = run.rowFailure;
        request.fileName = run.file.c_str();
        request.target = &target;
        request.callback = TakeRow;
        request.user = &rows;
        request.width = RASTER_WIDTH;
        request.height = RASTER_HEIGHT;
        request.anchor = anchor;
        request.paintFlag = 1;
        request.targetKind = TARGET_RASTER;
        request.pair = &pair;
    }
    ~RasterLoad() { BitmapFree(&target); }   // the palette the filter may have handed over

    // The rows, then what the filter wrote into the target.
    uint64_t Picture() const {
        uint64_t hash = testsupport::Fold(rows.received, rows.digest);
        if (target.palette != nullptr)
            hash = testsupport::Fnv1a(target.palette, sizeof(RgbQuad) << target.bitsPerPixel, hash);
        hash = testsupport::Fold(target.pairFirst, hash);
        return testsupport::Fold(target.pairSecond, hash);
    }
    RasterLoad(const RasterLoad&) = delete;
    RasterLoad& operator=(const RasterLoad&) = delete;
};

// A drawing of the host's own.
struct HostDrawing {
    DrawingHandle drawing;
    HostDrawing() {
        std::memset(&drawing, 0, sizeof drawing);
        drawing.revision = DRAWING_REVISION;
        EXPECT_EQ(InitDrawing(&drawing), RESULT_OK);
    }
    ~HostDrawing() { FreeDrawing(&drawing); }
    HostDrawing(const HostDrawing&) = delete;
    HostDrawing& operator=(const HostDrawing&) = delete;
};

// Counts the shapes and digests everything the host can read back of the drawing.
void DescribeDrawing(const DrawingHandle* drawing, Outcome& outcome) {
    using testsupport::Fnv1a;
    using testsupport::Fold;
    uint64_t hash = Fnv1a(nullptr, 0);
    const int32_t layers = ovLayerCount(drawing);
    hash = Fold(layers, hash);
    for (int32_t i = 0; i < layers; ++i) {
        char name[256] = {};
        ovLayerName(drawing, i, name, sizeof name);
        hash = Fnv1a(name, sizeof name, hash);
    }
    hash = Fold(ovActiveLayer(drawing), hash);
    outcome.shapes = ovShapeCount(drawing);
    outcome.points = 0;
    for (int32_t i = 0; i < outcome.shapes; ++i) {
        OvShapeInfo shape;
        if (ovShapeAt(drawing, i, &shape) != RESULT_OK) continue;
        outcome.points += shape.pointCount;
        const int32_t words[] = {shape.kind,     shape.layer,      shape.pointCount,
                                 shape.style,    shape.fillFlags,  shape.fillColor,
                                 shape.color,    shape.markerSize, shape.marker};
        hash = Fnv1a(words, sizeof words, hash);
        for (int32_t k = 0; k < shape.pointCount; ++k) {
            const DrawingPoint point = ovShapePoint(&shape, k);
            hash = Fnv1a(&point, sizeof point, hash);
        }
        if (shape.types != nullptr) hash = Fnv1a(shape.types, size_t(shape.pointCount), hash);
    }
    hash = Fold(drawing->minimum, hash);
    hash = Fold(drawing->maximum, hash);
    DrawingPoint viewMinimum = {};
    DrawingPoint viewMaximum = {};
    hash = Fold(ovDefaultView(drawing, &viewMinimum, &viewMaximum), hash);
    hash = Fold(viewMinimum, hash);
    hash = Fold(viewMaximum, hash);
    outcome.drawing = Fold(ovOptions(drawing), hash);
}

void ExpectNothingOfTheCallLeft(const char* call) {
    EXPECT_EQ(zdLiveObjects(), 0) << call << " left tracked objects";
    EXPECT_EQ(zdLiveSurfaces(), 0) << call << " left a surface";
}

// fltInfo, and for the slot paths the raster load from the slot.
void RunInfo(const Scenario& run, const PathInfo& info, Outcome& outcome, Counters& before) {
    const FileHandle file = FileOpen(run.file.c_str(), 0, FILE_OPEN_READ);
    ASSERT_TRUE(file != 0 && file != -1) << run.file;
    const bool withAnchor = run.path != Path::InfoAlone;
    const bool callerDrawing = run.path == Path::InfoCallerDrawing;
    HostDrawing host;

    InfoRecord record;
    std::memset(&record, kUntouched, sizeof record);
    PairRecord pair{0, 0x1111, 0x2222};
    FilterDataAnchor anchor;
    std::memset(&anchor, 0, sizeof anchor);
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.file = file;
    request.info = &record;
    request.anchor = withAnchor ? &anchor : nullptr;
    request.pair = &pair;
    request.callerDrawing = callerDrawing ? &host.drawing : nullptr;
    request.width = RASTER_WIDTH;
    request.height = RASTER_HEIGHT;
    request.optionFlag = info.withOption ? 1 : 0;
    request.optionValue = kOptionValue;

    RasterLoad load(run, info.bitsPerPixel, &anchor);
    before = Snapshot(run.countedOperation);
    if (run.arm) run.arm();

    outcome.result = fltInfo(&request);
    ExpectNothingOfTheCallLeft("fltInfo");
    EXPECT_EQ(zdOpenFiles(), 1) << "fltInfo opened or closed a file";
    EXPECT_GE(zdFileSize(file), 0) << "fltInfo closed the host's handle";
    auto* slot = static_cast<E00::DrawingSlot*>(anchor.slot);
    if (outcome.result != RESULT_OK) {
        EXPECT_TRUE(AllBytesAre(&record, sizeof record, kUntouched))
            << "a failed fltInfo wrote the info record";
        EXPECT_EQ(slot, nullptr) << "a failed fltInfo left a slot";
        EXPECT_EQ(zdLiveBlocks(), 0) << "a failed fltInfo left memory";
    } else {
        EXPECT_EQ(record.recordTag, 336);
        outcome.report = testsupport::Fnv1a(&record, sizeof record);
        if (withAnchor) {
            EXPECT_NE(slot, nullptr);
        } else {
            EXPECT_EQ(zdLiveBlocks(), 0) << "fltInfo without an anchor kept memory";
        }
    }
    if (callerDrawing) {
        DescribeDrawing(&host.drawing, outcome);
    } else if (slot != nullptr) {
        DescribeDrawing(slot->drawing, outcome);
    }

    if (info.delivers && slot != nullptr) {
        const int32_t held = zdLiveBlocks();
        outcome.result = fltLoad(&load.request);
        outcome.rows = load.rows.received;
        outcome.picture = load.Picture();
        ExpectNothingOfTheCallLeft("fltLoad");
        EXPECT_FALSE(load.rows.disorder) << "rows out of order";
        EXPECT_EQ(zdLiveBlocks(), held) << "a load from the slot changed what is allocated";
        EXPECT_EQ(anchor.slot, slot) << "fltLoad changed the anchor";
        EXPECT_EQ(zdOpenFiles(), 1) << "a load from the slot opened a file";
    }
    const Counters after = Snapshot(run.countedOperation);
    zdFaultReset();
    outcome.allocations = after.allocations - before.allocations;
    outcome.reads = after.reads - before.reads;
    outcome.operationCalls = after.operation - before.operation;

    if (anchor.slot != nullptr) {

        EXPECT_EQ(fltFreeData(anchor.slot, 0), RESULT_OK);

    }
    EXPECT_EQ(FileClose(file), RESULT_OK) << "the host's handle was closed under it";
}

// fltLoad by name: into the host's drawing, or a raster parsed from the file.
void RunLoad(const Scenario& run, const PathInfo& info, Outcome& outcome, Counters& before) {
    HostDrawing host;
    const int32_t revision = 0x5A5A;
    host.drawing.revision = revision;
    RasterLoad load(run, info.bitsPerPixel, nullptr);
    if (!info.delivers) {
        load.request.targetKind = TARGET_DRAWING;
        load.request.targetDrawing = &host.drawing;
    }
    load.request.optionFlag = info.withOption ? 1 : 0;
    load.request.optionValue = kOptionValue;
    before = Snapshot(run.countedOperation);
    if (run.arm) run.arm();

    outcome.result = fltLoad(&load.request);
    const Counters after = Snapshot(run.countedOperation);
    zdFaultReset();
    outcome.allocations = after.allocations - before.allocations;
    outcome.reads = after.reads - before.reads;
    outcome.operationCalls = after.operation - before.operation;
    outcome.rows = load.rows.received;
    if (info.delivers) outcome.picture = load.Picture();

    ExpectNothingOfTheCallLeft("fltLoad");
    EXPECT_FALSE(load.rows.disorder) << "rows out of order";
    EXPECT_EQ(zdOpenFiles(), 0) << "fltLoad left its file open";
    EXPECT_EQ(zdLiveBlocks(), 0) << "fltLoad left memory";
    EXPECT_EQ(ovLiveDrawings(), 1) << "fltLoad left a drawing of its own";  // the host's
    if (!info.delivers) {
        EXPECT_EQ(host.drawing.revision, revision) << "the host drawing's word 932";
        DescribeDrawing(&host.drawing, outcome);
    }
    host.drawing.revision = DRAWING_REVISION;
}

}  // namespace

const std::vector<PathInfo>& AllPaths() {
    static const std::vector<PathInfo> paths = {
        // path, name, refusing allocations, delivers, inits its drawing,
        // describes, loads by name, option, bits per pixel
        {Path::InfoAlone, "InfoAlone", 2, false, true, true, false, false, 24},
        {Path::InfoAnchor, "InfoAnchor", 2, false, true, true, false, false, 24},
        {Path::InfoCallerDrawing, "InfoCallerDrawing", 1, false, false, true, false, true, 24},
        {Path::LoadDrawing, "LoadDrawing", 0, false, false, false, true, true, 24},
        {Path::RasterFile24, "RasterFile24", 2, true, true, false, true, false, 24},
        {Path::RasterFile8, "RasterFile8", 2, true, true, false, true, false, 8},
        {Path::RasterSlot24, "RasterSlot24", 3, true, true, true, false, false, 24},
        {Path::RasterSlot8, "RasterSlot8", 3, true, true, true, false, false, 8},
    };
    return paths;
}

const PathInfo& InfoOf(Path path) {
    for (const PathInfo& info : AllPaths())
        if (info.path == path) return info;
    return AllPaths().front();
}

Coverage CoverageAt(const std::string& name, const std::string& path) {
    Coverage coverage{name, path, 0};
    const std::string text = testsupport::ReadFile(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (IsKeywordLine(text.substr(start, end - start))) ++coverage.sections;
        start = end + 1;
    }
    return coverage;
}

std::vector<Coverage> SweepCoverages() {
    std::vector<Coverage> coverages;
    for (const char* name : {"polygons.e00", "polygons-dp.e00", "lines.e00", "lines-dp.e00"})
        coverages.push_back(CoverageAt(name, std::string(SWEEP_FIXTURES_DIR) + "/" + name));
    const std::string corpus = testsupport::CorpusPath("test.e00");
    if (!corpus.empty()) coverages.push_back(CoverageAt("corpus-test.e00", corpus));
    return coverages;
}

void ExpectCleanOrFailed(const Outcome& clean, const Outcome& faulted) {
    if (faulted.result != RESULT_OK) return;
    EXPECT_EQ(faulted.drawing, clean.drawing) << "RESULT_OK with another drawing";
    EXPECT_EQ(faulted.shapes, clean.shapes) << "RESULT_OK with other shapes";
    EXPECT_EQ(faulted.points, clean.points) << "RESULT_OK with other points";
    EXPECT_EQ(faulted.report, clean.report) << "RESULT_OK with another info record";
    EXPECT_EQ(faulted.rows, clean.rows) << "RESULT_OK with other rows";
    EXPECT_EQ(faulted.picture, clean.picture) << "RESULT_OK with another picture";
}

Outcome RunPath(const Scenario& run) {
    Outcome outcome;
    Counters before{};
    const PathInfo& info = InfoOf(run.path);
    if (run.path == Path::LoadDrawing || run.path == Path::RasterFile24 ||
        run.path == Path::RasterFile8) {
        RunLoad(run, info, outcome, before);
    } else {
        RunInfo(run, info, outcome, before);
    }
    zdFaultReset();
    // Once the host has released its side, nothing may be left anywhere.
    EXPECT_EQ(zdLiveBlocks(), 0) << "memory blocks left";
    EXPECT_EQ(zdLiveObjects(), 0) << "tracked objects left";
    EXPECT_EQ(zdOpenFiles(), 0) << "files left open";
    EXPECT_EQ(zdLiveBitmaps(), 0) << "bitmaps left";
    EXPECT_EQ(zdLiveSurfaces(), 0) << "surfaces left";
    EXPECT_EQ(ovLiveDrawings(), 0) << "drawings left";
    EXPECT_EQ(zdMemErrors(), 0) << "bad frees or reallocs";
    EXPECT_EQ(zdTrackErrors(), 0) << "tracking errors";
    return outcome;
}

}  // namespace sweep
