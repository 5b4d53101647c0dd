#include "session.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "diagnosis.h"
#include "input.h"
#include "output_file.h"
#include "os.h"
#include "platform/orvessa/orvessa_ext.h"
#include "platform/zandrel/zandrel_ext.h"
#include "progress.h"

namespace e00view {

namespace {

// What a session holds, each released by its owner on every way out of the
// function, exceptions included.
class KernelFile {
public:
    explicit KernelFile(FileHandle handle) : handle_(handle) {}
    ~KernelFile() {
        if (ok()) FileClose(handle_);
    }
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;
    bool ok() const { return handle_ != 0 && handle_ != -1; }
    FileHandle handle() const { return handle_; }

private:
    FileHandle handle_;
};

class OwnedDrawing {
public:
    OwnedDrawing() {
        std::memset(&drawing_, 0, sizeof drawing_);
        drawing_.revision = DRAWING_REVISION;
        result_ = InitDrawing(&drawing_);
    }
    ~OwnedDrawing() {
        if (result_ == RESULT_OK) FreeDrawing(&drawing_);
    }
    OwnedDrawing(const OwnedDrawing&) = delete;
    OwnedDrawing& operator=(const OwnedDrawing&) = delete;
    int32_t result() const { return result_; }
    DrawingHandle* get() { return &drawing_; }

private:
    DrawingHandle drawing_;
    int32_t result_;
};

// The filter's data slot for a raster load that follows fltInfo.
class FilterSlot {
public:
    explicit FilterSlot(const FilterModule& filter) : filter_(filter), anchor_{} {}
    ~FilterSlot() {
        if (anchor_.slot) filter_.freeData(anchor_.slot, 0);
    }
    FilterSlot(const FilterSlot&) = delete;
    FilterSlot& operator=(const FilterSlot&) = delete;
    FilterDataAnchor* anchor() { return &anchor_; }

private:
    const FilterModule& filter_;
    FilterDataAnchor anchor_;
};

class TargetBitmap {
public:
    TargetBitmap() { std::memset(&bitmap_, 0, sizeof bitmap_); }
    ~TargetBitmap() { BitmapFree(&bitmap_); }
    TargetBitmap(const TargetBitmap&) = delete;
    TargetBitmap& operator=(const TargetBitmap&) = delete;
    BitmapRecord* get() { return &bitmap_; }

private:
    BitmapRecord bitmap_;
};

// The row callback's view of where rows go.
struct RowSink {
    Raster* raster;
    int32_t next;       // the row index expected next
    bool outOfOrder;
};

// Rows come top first (index 0 is the picture's top line), which is the
// order a PNG wants them in. Anything unexpected stops the hand-over instead
// of trusting the filter with our buffer. Never throws: it runs inside fltLoad.
int32_t E00_STDCALL ReceiveRow(void* context, BitmapRecord* target, uint8_t* row, int32_t flags,
                               int32_t index, int32_t count, void* user) noexcept {
    RowSink* sink = static_cast<RowSink*>(user);
    Raster* raster = sink->raster;
    int32_t wantFlags = ROW_ALWAYS | (index == 0 ? ROW_FIRST : 0) |
                        (index == raster->height - 1 ? ROW_LAST : 0);
    if (!row || count != 1 || index != sink->next || index >= raster->height || flags != wantFlags) {
        sink->outOfOrder = true;
        return RESULT_BAD_ARGUMENT;
    }
    std::memcpy(&raster->pixels[static_cast<size_t>(index) * raster->rowBytes], row, raster->rowBytes);
    ++sink->next;
    return RESULT_OK;
}

int OpenError(const std::string& path) {
    if (IsDirectory(path)) return EISDIR;
    std::FILE* probe = OpenFile(path, "rb");
    if (!probe) return errno;
    std::fclose(probe);
    return 0;
}

// Reads the input, decompressing a compressed export. False, with the report
// saying why, when the filter cannot be given the plain text.
bool TakeInput(const std::string& path, Input* input, FileReport* report) {
    ReadInput(path, input);
    report->compressed = input->status == InputStatus::Decompressed ||
                         input->status == InputStatus::Corrupt || input->status == InputStatus::TooLarge;
    switch (input->status) {
    case InputStatus::Plain:
    case InputStatus::Decompressed:
        return true;
    case InputStatus::ReadFailed:
        report->result = RESULT_IO_ERROR;
        report->openError = input->errorNumber;
        break;
    case InputStatus::NoMemory:
        report->result = RESULT_NO_MEMORY;
        break;
    case InputStatus::Corrupt:
        report->result = RESULT_BAD_FORMAT;
        report->detail = input->error;
        break;
    case InputStatus::TooLarge:
        report->result = RESULT_BAD_FORMAT;
        report->detail = !input->error.empty() ? input->error : "the plain text would pass 2 GiB";
        break;
    }
    report->stage = Stage::Decompress;
    return false;
}

// The filter refuses a decompressed export only for what the plain text
// holds, so that text is what gets judged.
void JudgeDecompressed(const Input& input, FileReport* report) {
    if (report->result == RESULT_BAD_FORMAT && input.status == InputStatus::Decompressed)
        report->detail = "after decompression, " + DiagnoseText(input.text);
}

// The picture size fltInfo would report: its defaults, fitted to the
// widened extent by the view mode.
void FitPicture(const FileRequest& request, DrawingHandle* drawing, FileReport* report) {
    int32_t width = request.width > 0 ? request.width : 400;
    int32_t height = request.height > 0 ? request.height : 400;
    if (request.viewMode != 1) FitViewSize(drawing, request.viewMode, &width, &height);
    report->width = width;
    report->height = height;
}

// The export's INFO tables and projection, from the text the filter read.
void ScanSides(const FileRequest& request, const Input& input, FileReport* report) {
    if (input.status == InputStatus::Decompressed) {
        ScanCoverageText(input.text, request.path, request.scan);
        return;
    }
    int why = 0;
    if (!ScanCoverageFile(request.path, request.path, request.scan, &why)) {
        report->result = RESULT_IO_ERROR;
        report->openError = why;
        report->stage = Stage::Decompress;   // says "cannot read" with the reason
    }
}

// Paints the drawing the anchor's slot keeps into a raster of the size fltInfo fitted.
void LoadRaster(const FilterModule& filter, const FileRequest& request, FilterDataAnchor* anchor,
                PairRecord* pair, FileReport* report, Raster* raster) {
    report->stage = Stage::Load;
    raster->width = report->width;
    raster->height = report->height;
    raster->bitsPerPixel = report->bitsPerPixel;
    raster->rowBytes = (static_cast<size_t>(report->width) * report->bitsPerPixel + 7) / 8;
    // Allocated here, before the filter runs, so that the callback never
    // allocates. A size past what a vector can hold is as much out of
    // memory as one the heap refuses.
    const uint64_t bytes = static_cast<uint64_t>(raster->rowBytes) * static_cast<uint64_t>(report->height);
    try {
        if (bytes > raster->pixels.max_size()) throw std::bad_alloc();
        raster->pixels.assign(static_cast<size_t>(bytes), 0);
    } catch (const std::exception&) {
        std::vector<uint8_t>().swap(raster->pixels);
        report->result = RESULT_NO_MEMORY;
        return;
    }

    // The target carries the wanted depth; its pixels stay with us, and only
    // a palette is put into it by the filter.
    TargetBitmap owned;
    BitmapRecord& target = *owned.get();
    int32_t result = BitmapInit(&target, sizeof target, report->width, report->height, report->bitsPerPixel);
    if (result != RESULT_OK) {
        report->result = result;
        return;
    }

    RowSink sink{raster, 0, false};
    LoadRequest load;
    std::memset(&load, 0, sizeof load);
    load.fileName = request.path.c_str();
    load.target = &target;
    load.callback = &ReceiveRow;
    load.user = &sink;
    load.width = report->width;
    load.height = report->height;
    load.anchor = anchor;
    load.paintFlag = 1;
    load.targetKind = TARGET_RASTER;
    load.pair = pair;
    result = filter.load(&load);

    report->rowsDelivered = sink.next;
    // A row out of order stops the delivery, whatever the filter then answers.
    if (sink.outOfOrder || (result == RESULT_OK && sink.next != report->height)) {
        report->stage = Stage::Rows;
        result = RESULT_BAD_FORMAT;
    }
    if (result == RESULT_OK && report->bitsPerPixel <= 8) {
        if (!target.palette) {
            report->stage = Stage::Rows;
            result = RESULT_BAD_FORMAT;
        } else {
            raster->palette.assign(target.palette, target.palette + (1 << report->bitsPerPixel));
        }
    }
    report->result = result;
}

}  // namespace

void ProcessFile(const FilterModule& filter, const FileRequest& request, FileReport* report,
                 Raster* raster) {
    *report = FileReport{};
    if (IsDirectory(request.path)) {
        report->result = RESULT_BAD_FILE;
        report->openError = EISDIR;
        return;
    }
    Input input;
    if (!TakeInput(request.path, &input, report)) return;
    // A decompressed export reaches fltInfo as a file in memory.
    KernelFile file(input.status == InputStatus::Decompressed
                        ? zdOpenMemory(input.text.data(), static_cast<int32_t>(input.text.size()))
                        : FileOpen(request.path.c_str(), 0, FILE_OPEN_READ));
    if (!file.ok() && report->compressed) {
        report->stage = Stage::Prepare;
        report->result = RESULT_NO_MEMORY;
        return;
    }
    if (!file.ok()) {
        report->result = RESULT_BAD_FILE;
        report->openError = OpenError(request.path);
        return;
    }

    // The filter parses into a drawing of ours (the request's caller
    // drawing) rather than one of its own. The slot then only refers to it,
    // so the shape counts come from our drawing without knowing the slot's
    // layout, and the file is parsed once for both the counts and the raster.
    report->stage = Stage::Prepare;
    OwnedDrawing drawing;
    if (drawing.result() != RESULT_OK) {
        report->result = drawing.result();
        return;
    }

    InfoRecord info;
    std::memset(&info, 0, sizeof info);
    PairRecord pair{};
    FilterSlot slot(filter);
    InfoRequest describe;
    std::memset(&describe, 0, sizeof describe);
    describe.file = file.handle();
    describe.info = &info;
    describe.anchor = request.wantRaster ? slot.anchor() : nullptr;
    describe.pair = &pair;
    describe.callerDrawing = drawing.get();
    describe.width = request.width;
    describe.height = request.height;
    describe.viewMode = request.viewMode;
    describe.bitsPerPixel = request.bitsPerPixel;
    // The option stays with the drawing, so the raster load paints by it too.
    describe.optionFlag = request.hideLabels ? 1 : 0;
    describe.optionValue = OPTION_HIDE_POINTS;

    report->stage = Stage::Info;
    int32_t result;
    {
        // fltInfo reads the whole file; the watcher shows how far it got.
        ProgressWatcher progress(request.showProgress ? file.handle() : 0, request.path);
        result = filter.info(&describe);
    }
    report->result = result;
    JudgeDecompressed(input, report);
    if (result == RESULT_OK) {
        report->minimum = info.minimum;
        report->maximum = info.maximum;
        report->width = info.width;
        report->height = info.height;
        report->bitsPerPixel = info.bitsPerPixel;
        report->polylines = ovShapeCountOfKind(drawing.get(), SHAPE_POLYLINE);
        report->paths = ovShapeCountOfKind(drawing.get(), SHAPE_PATH);
        report->points = ovShapeCountOfKind(drawing.get(), SHAPE_POINT);
        if (request.wantRaster) LoadRaster(filter, request, slot.anchor(), &pair, report, raster);
        // The view the filter painted into stays with our drawing.
        if (request.wantRaster && report->result == RESULT_OK)
            raster->mapped = ovViewMapping(drawing.get(), &raster->mapping) == RESULT_OK;
        if (request.scan) ScanSides(request, input, report);
    }
    if (report->result == RESULT_OK) report->stage = Stage::Done;
}

void ProcessDrawing(const FilterModule& filter, const FileRequest& request, FileReport* report,
                    const DocumentMaker& make, std::string* document) {
    *report = FileReport{};
    document->clear();
    // fltLoad only says RESULT_BAD_FILE for a file it cannot open; ask the
    // system why first.
    report->openError = OpenError(request.path);
    if (report->openError != 0) {
        report->result = RESULT_BAD_FILE;
        return;
    }
    Input input;
    if (!TakeInput(request.path, &input, report)) return;
    std::string loadPath = request.path;
    TemporaryFile copy;
    report->stage = Stage::Prepare;
    if (input.status == InputStatus::Decompressed) {
        int why = 0;
        if (!copy.Write(input.text, &why)) {
            report->result = RESULT_IO_ERROR;
            report->detail = "cannot write a temporary plain copy: " + ErrorText(why);
            return;
        }
        std::string().swap(input.text);   // the copy holds it now
        loadPath = copy.path();
    }

    OwnedDrawing drawing;
    int32_t result = drawing.result();
    if (result == RESULT_OK) {
        PairRecord pair{};
        LoadRequest load;
        std::memset(&load, 0, sizeof load);
        load.fileName = loadPath.c_str();
        load.targetDrawing = drawing.get();
        load.targetKind = TARGET_DRAWING;
        load.pair = &pair;
        load.optionFlag = request.hideLabels ? 1 : 0;
        load.optionValue = OPTION_HIDE_POINTS;
        report->stage = Stage::Info;
        result = filter.load(&load);
        report->result = result;
        if (result == RESULT_BAD_FORMAT && input.status == InputStatus::Decompressed)
            report->detail = "after decompression, " + DiagnoseFormat(copy.path());
        if (result == RESULT_OK) {
            // fltLoad has widened the drawing's extent, as fltInfo reports it.
            report->minimum = drawing.get()->minimum;
            report->maximum = drawing.get()->maximum;
            report->polylines = ovShapeCountOfKind(drawing.get(), SHAPE_POLYLINE);
            report->paths = ovShapeCountOfKind(drawing.get(), SHAPE_PATH);
            report->points = ovShapeCountOfKind(drawing.get(), SHAPE_POINT);
            FitPicture(request, drawing.get(), report);
            report->stage = Stage::Prepare;
            result = make(*drawing.get(), loadPath, *report, document);
            if (result != RESULT_OK && result != RESULT_NO_MEMORY)
                report->detail = "the vector kernel did not give the drawing's shapes back (result code " +
                                 std::to_string(result) + ")";
        }
    }
    report->result = result;
    if (result == RESULT_OK) report->stage = Stage::Done;
}

}  // namespace e00view
