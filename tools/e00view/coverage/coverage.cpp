#include "coverage/coverage.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <utility>

#include "coverage/line_facts.h"
#include "coverage/read_progress.h"
#include "coverage/text_pass.h"
#include "files/file_identity.h"
#include "files/os.h"
#include "files/temporary_file.h"
#include "platform/orvessa/orvessa_ext.h"
#include "platform/zandrel/zandrel_ext.h"

namespace e00view {

OwnedDrawing::OwnedDrawing() {
    std::memset(&drawing_, 0, sizeof drawing_);
    drawing_.revision = DRAWING_REVISION;
    result_ = InitDrawing(&drawing_);
}

OwnedDrawing::~OwnedDrawing() {
    if (result_ == RESULT_OK) FreeDrawing(&drawing_);
}

namespace {

// What a load holds, each released by its owner on every way out of the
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

// How one pass of the filter over the text ended: done, failed with its
// sentence recorded, or refused as malformed, which only a read of the text
// itself can explain.
enum class Pass { Done, Failed, Refused };

Pass Fail(Coverage* coverage, int32_t result, std::string sentence) {
    coverage->result = result;
    coverage->failure = std::move(sentence);
    return Pass::Failed;
}

std::string OutOfMemory(const std::string& path) { return path + ": out of memory"; }

// The input as it was when its load began, against which every read of it
// is held: the filter and e00view's own read open it apart, and a file
// replaced or rewritten between them, or while either reads, would give
// the shapes of one version and the tables of another. A file whose
// identity the system will not give is not watched.
class InputWatch {
public:
    explicit InputWatch(const std::string& path) : path_(path), before_(IdentifyPath(path)) {}
    // The file as the name now leads to it, after a read by the name.
    void SeeName() { See(IdentifyPath(path_)); }
    // A read of ours, when it opened the file.
    void See(const ReadIdentity& read) {
        if (read.opened.status == Identity::Absent) return;
        See(read.opened);
        if (read.ended.status != Identity::Absent) See(read.ended);
    }
    void See(const FileIdentity& now) {
        if (before_.status == Identity::Known && !SameVersion(before_, now)) changed_ = true;
    }
    bool changed() const { return changed_; }

private:
    const std::string& path_;
    const FileIdentity before_;
    bool changed_ = false;
};

// errno of opening path for reading; 0 when it opens.
int OpenError(const std::string& path) {
    if (IsDirectory(path)) return EISDIR;
    errno = 0;
    std::FILE* probe = OpenFile(path, "rb");
    if (!probe) return ErrnoOr(EIO);
    std::fclose(probe);
    return 0;
}

// The file the filter could not open, in the system's words when it has
// any; otherwise the kernel alone refused it (its table of files full, or
// out of memory), and says no more.
std::string OpenFailure(const std::string& path) {
    const int why = OpenError(path);
    if (why != 0) return "cannot open " + path + ": " + ErrorText(why);
    return "cannot open " + path + ": the imaging kernel's FileOpen refused it";
}

const char* KindName(PathKind kind) {
    switch (kind) {
    case PathKind::Pipe: return "a named pipe (FIFO)";
    case PathKind::Device: return "a device";
    default: return "a special file";
    }
}

// The kernel serves files through 32-bit positions (FileSeek answers one),
// so a file past them fails only far into the read.
const long long kKernelFileLimit = INT32_MAX;

// What can be told of the input before the filter is let at it: a pipe or a
// device would block the kernel's FileOpen or feed it forever, and a file
// past what the kernel addresses would fail far into the read. "" when the
// filter may try.
std::string InputRefusal(const std::string& path) {
    int why = 0;
    const PathKind kind = KindAt(path, &why);
    switch (kind) {
    case PathKind::None: return "cannot open " + path + ": " + ErrorText(why);
    case PathKind::Directory: return "cannot open " + path + ": " + ErrorText(EISDIR);
    case PathKind::Regular: break;
    default: return "cannot read " + path + ": it is " + KindName(kind) + ", not a regular file";
    }
    const long long size = FileSize(path);
    if (size > kKernelFileLimit)
        return path + ": " + std::to_string(size) + " bytes, more than the filter can read: the imaging kernel " +
               "addresses files of up to 2 GiB (" + std::to_string(kKernelFileLimit) + " bytes)";
    return std::string();
}

// The kernel's read failed under the filter; the kernel keeps no errno, so
// its result code is all there is to say.
std::string ReadFailure(const std::string& path, int32_t result) {
    return "cannot read " + path + ": the imaging kernel's read failed (result code " + std::to_string(result) + ")";
}

std::string PrepareFailure(const std::string& path, int32_t result) {
    if (result == RESULT_NO_MEMORY) return OutOfMemory(path);
    return path + ": the vector kernel could not set up a drawing (result code " + std::to_string(result) + ")";
}

// fltInfo or a drawing's fltLoad failed other than by refusing the text.
std::string ParseFailure(const std::string& path, int32_t result) {
    switch (result) {
    case RESULT_NO_MEMORY:
        return OutOfMemory(path);
    case RESULT_BAD_FILE:
    case RESULT_NO_FILE:
    case RESULT_BAD_HANDLE:
    case RESULT_IO_ERROR:
        return ReadFailure(path, result);
    default:
        return path + ": the filter could not read the file (result code " + std::to_string(result) + ")";
    }
}

std::string Dimensions(const Raster& raster) {
    return std::to_string(raster.width) + " x " + std::to_string(raster.height) + " image at " +
           std::to_string(raster.bitsPerPixel) + " bits per pixel";
}

std::string PaintFailure(const std::string& path, const Raster& raster, int32_t result) {
    switch (result) {
    case RESULT_NO_MEMORY:
        return path + ": a " + Dimensions(raster) + " does not fit in memory";
    case RESULT_BAD_ARGUMENT:
        return path + ": the imaging kernel cannot make a " + Dimensions(raster);
    case RESULT_BAD_FILE:
    case RESULT_NO_FILE:
    case RESULT_BAD_HANDLE:
    case RESULT_IO_ERROR:
        return ReadFailure(path, result);
    default:
        return path + ": the filter could not paint the image (result code " + std::to_string(result) + ")";
    }
}

// Paints the drawing the anchor's slot keeps into a raster of the size fltInfo fitted.
Pass Paint(const FilterModule& filter, const CoverageRequest& request, FilterDataAnchor* anchor, PairRecord* pair,
           Coverage* coverage) {
    const std::string& path = request.path;
    Raster* raster = &coverage->raster;
    raster->width = coverage->figures.width;
    raster->height = coverage->figures.height;
    raster->bitsPerPixel = coverage->figures.bitsPerPixel;
    raster->rowBytes = (static_cast<size_t>(raster->width) * raster->bitsPerPixel + 7) / 8;
    // Allocated here, before the filter runs, so that the callback never
    // allocates. A size past what a vector can hold is as much out of
    // memory as one the heap refuses.
    const uint64_t bytes = static_cast<uint64_t>(raster->rowBytes) * static_cast<uint64_t>(raster->height);
    try {
        if (bytes > raster->pixels.max_size()) throw std::bad_alloc();
        raster->pixels.assign(static_cast<size_t>(bytes), 0);
    } catch (const std::exception&) {
        std::vector<uint8_t>().swap(raster->pixels);
        return Fail(coverage, RESULT_NO_MEMORY, PaintFailure(path, *raster, RESULT_NO_MEMORY));
    }

    // The target carries the wanted depth; its pixels stay with us, and only
    // a palette is put into it by the filter.
    TargetBitmap owned;
    BitmapRecord& target = *owned.get();
    int32_t result = BitmapInit(&target, sizeof target, raster->width, raster->height, raster->bitsPerPixel);
    if (result != RESULT_OK) return Fail(coverage, result, PaintFailure(path, *raster, result));

    RowSink sink{raster, 0, false};
    LoadRequest load;
    std::memset(&load, 0, sizeof load);
    load.fileName = path.c_str();
    load.target = &target;
    load.callback = &ReceiveRow;
    load.user = &sink;
    load.width = raster->width;
    load.height = raster->height;
    load.anchor = anchor;
    load.paintFlag = 1;
    load.targetKind = TARGET_RASTER;
    load.pair = pair;
    result = filter.load(&load);

    // A row out of order stops the delivery, whatever the filter then answers.
    const bool rowsWrong = sink.outOfOrder || (result == RESULT_OK && sink.next != raster->height);
    if (rowsWrong || (result == RESULT_OK && raster->bitsPerPixel <= 8 && !target.palette)) {
        if (sink.next != raster->height)
            return Fail(coverage, RESULT_BAD_FORMAT,
                        path + ": the filter handed over " + std::to_string(sink.next) + " of " +
                            std::to_string(raster->height) + " rows in order");
        return Fail(coverage, RESULT_BAD_FORMAT, path + ": the filter gave no palette for the " + Dimensions(*raster));
    }
    if (result != RESULT_OK) return Fail(coverage, result, PaintFailure(path, *raster, result));
    if (raster->bitsPerPixel <= 8)
        raster->palette.assign(target.palette, target.palette + (1 << raster->bitsPerPixel));
    return Pass::Done;
}

// fltInfo over the file, or over the decompressed text in memory, into a
// drawing of ours (the request's caller drawing) rather than one of the
// filter's own: the slot then only refers to it, so the shape counts come
// from our drawing without knowing the slot's layout, and the text is
// parsed once for both the counts and the raster.
Pass Describe(const FilterModule& filter, const CoverageRequest& request, const std::string* text,
              Coverage* coverage) {
    const std::string& path = request.path;
    KernelFile file(text ? zdOpenMemory(text->data(), static_cast<int32_t>(text->size()))
                         : FileOpen(path.c_str(), 0, FILE_OPEN_READ));
    if (!file.ok()) {
        if (text) return Fail(coverage, RESULT_NO_MEMORY, OutOfMemory(path));
        return Fail(coverage, RESULT_BAD_FILE, OpenFailure(path));
    }
    OwnedDrawing drawing;
    if (drawing.result() != RESULT_OK) return Fail(coverage, drawing.result(), PrepareFailure(path, drawing.result()));

    const bool paint = request.product == Product::Raster;
    InfoRecord info;
    std::memset(&info, 0, sizeof info);
    PairRecord pair{};
    FilterSlot slot(filter);
    InfoRequest describe;
    std::memset(&describe, 0, sizeof describe);
    describe.file = file.handle();
    describe.info = &info;
    describe.anchor = paint ? slot.anchor() : nullptr;
    describe.pair = &pair;
    describe.callerDrawing = drawing.get();
    describe.width = request.width;
    describe.height = request.height;
    describe.viewMode = request.viewMode;
    describe.bitsPerPixel = request.bitsPerPixel;
    // The option stays with the drawing, so the raster load paints by it too.
    describe.optionFlag = request.hideLabels ? 1 : 0;
    describe.optionValue = OPTION_HIDE_POINTS;
    int32_t result;
    {
        // fltInfo reads the whole file; the watcher shows how far it got.
        ProgressWatcher progress(request.showProgress ? file.handle() : 0, path);
        result = filter.info(&describe);
    }
    if (result == RESULT_BAD_FORMAT) return Pass::Refused;
    if (result != RESULT_OK) return Fail(coverage, result, ParseFailure(path, result));

    CoverageFigures& figures = coverage->figures;
    figures.minimum = info.minimum;
    figures.maximum = info.maximum;
    figures.width = info.width;
    figures.height = info.height;
    figures.bitsPerPixel = info.bitsPerPixel;
    figures.polylines = ovShapeCountOfKind(drawing.get(), SHAPE_POLYLINE);
    figures.paths = ovShapeCountOfKind(drawing.get(), SHAPE_PATH);
    figures.points = ovShapeCountOfKind(drawing.get(), SHAPE_POINT);
    if (!paint) return Pass::Done;
    Pass painted = Paint(filter, request, slot.anchor(), &pair, coverage);
    // The view the filter painted into stays with our drawing.
    if (painted == Pass::Done)
        coverage->raster.mapped = ovViewMapping(drawing.get(), &coverage->raster.mapping) == RESULT_OK;
    return painted;
}

// fltLoad fills a drawing of ours (TARGET_DRAWING), as for a host that edits
// drawings. It takes a file name: loadPath is the file itself, or fromCopy
// a plain copy of a compressed export.
Pass FillDrawing(const FilterModule& filter, const CoverageRequest& request, const std::string& loadPath,
                 bool fromCopy, Coverage* coverage) {
    const std::string& path = request.path;
    std::unique_ptr<OwnedDrawing> drawing(new OwnedDrawing);
    if (drawing->result() != RESULT_OK)
        return Fail(coverage, drawing->result(), PrepareFailure(path, drawing->result()));
    PairRecord pair{};
    LoadRequest load;
    std::memset(&load, 0, sizeof load);
    load.fileName = loadPath.c_str();
    load.targetDrawing = drawing->get();
    load.targetKind = TARGET_DRAWING;
    load.pair = &pair;
    load.optionFlag = request.hideLabels ? 1 : 0;
    load.optionValue = OPTION_HIDE_POINTS;
    const int32_t result = filter.load(&load);
    if (result == RESULT_BAD_FORMAT) return Pass::Refused;
    // fltLoad says RESULT_BAD_FILE only for a file it cannot open.
    if (result == RESULT_BAD_FILE)
        return Fail(coverage, result,
                    fromCopy ? path + ": cannot open its temporary plain copy " + loadPath : OpenFailure(path));
    if (result != RESULT_OK) return Fail(coverage, result, ParseFailure(path, result));

    // fltLoad has widened the drawing's extent, as fltInfo reports it; the
    // picture size is the one fltInfo would fit.
    DrawingHandle* filled = drawing->get();
    CoverageFigures& figures = coverage->figures;
    figures.minimum = filled->minimum;
    figures.maximum = filled->maximum;
    figures.polylines = ovShapeCountOfKind(filled, SHAPE_POLYLINE);
    figures.paths = ovShapeCountOfKind(filled, SHAPE_PATH);
    figures.points = ovShapeCountOfKind(filled, SHAPE_POINT);
    figures.width = request.width > 0 ? request.width : 400;
    figures.height = request.height > 0 ? request.height : 400;
    if (request.viewMode != 1) FitViewSize(filled, request.viewMode, &figures.width, &figures.height);
    coverage->drawing = std::move(drawing);
    return Pass::Done;
}

// e00view's own read of the file, on a thread of its own beside the
// filter's pass: the scan of a plain file the filter reads, the facts that
// judge one it refuses, or the decompressed text of a compressed one. With
// no thread to be had, Finish reads it there and then.
class SideRead {
public:
    SideRead(const std::string& path, bool keepArcs) : path_(path) {
        scan_.keepArcs = keepArcs;
        try {
            thread_ = std::thread(&SideRead::Run, this);
        } catch (const std::exception&) {
            // No thread, or no memory for one: Finish reads it in turn.
        }
    }
    ~SideRead() {
        if (thread_.joinable()) thread_.join();
    }
    SideRead(const SideRead&) = delete;
    SideRead& operator=(const SideRead&) = delete;

    // What was read, once the read is over; a failure to allocate on the
    // thread comes out here as it would have.
    void Finish(TextScan* scan, TextPass* pass) {
        if (thread_.joinable())
            thread_.join();
        else
            Run();
        if (error_) std::rethrow_exception(error_);
        *scan = std::move(scan_);
        *pass = std::move(pass_);
    }

private:
    void Run() {
        try {
            ReadExport(path_, path_, &scan_, &pass_);
        } catch (...) {
            error_ = std::current_exception();
        }
    }

    const std::string path_;
    TextScan scan_;
    TextPass pass_;
    std::exception_ptr error_;
    std::thread thread_;
};

// The scan of a plain file the filter read, as the side read left it. One
// that ran out of memory is no scan of the file, and fails it.
void KeepScan(const CoverageRequest& request, const TextPass& text, Coverage* coverage) {
    const std::string& path = request.path;
    if (text.status == TextStatus::NoMemory) {
        coverage->scan = TextScan();
        Fail(coverage, RESULT_NO_MEMORY, OutOfMemory(path));
        return;
    }
    if (text.status != TextStatus::ReadFailed) return;
    coverage->scan = TextScan();
    if (request.scan == Scan::Required)
        Fail(coverage, RESULT_IO_ERROR, "cannot read " + path + ": " + ErrorText(text.errorNumber));
    else
        coverage->notes.push_back("cannot read " + path + " for its INFO tables: " + ErrorText(text.errorNumber));
}

// A plain text in memory: its own scan, then the filter's pass over it,
// from memory for fltInfo, from a temporary copy for fltLoad.
Pass LoadText(const FilterModule& filter, const CoverageRequest& request, std::string* text, LineFacts* facts,
              Coverage* coverage) {
    const std::string& path = request.path;
    ReadText(*text, path, request.scan != Scan::None ? &coverage->scan : nullptr, facts);
    if (request.product != Product::Drawing) return Describe(filter, request, text, coverage);
    TemporaryFile copy;
    int why = 0;
    if (!copy.Write(*text, &why))
        return Fail(coverage, RESULT_IO_ERROR, path + ": cannot write a temporary plain copy: " + ErrorText(why));
    // The copy holds it now; --partial may yet cut it short of a missing EOS line.
    if (!request.partial) std::string().swap(*text);
    return FillDrawing(filter, request, copy.path(), true, coverage);
}

// "an ARC record": what the lines after a whole place begin.
std::string CutPart(const WholeText& whole, const TextScan& scan) {
    const std::string section = whole.section;
    if (section == "IFO") return "an INFO table";
    if (!section.empty()) return (section == "ARC" ? "an " : "a ") + section + " record";
    if (!scan.lastTextSection.empty()) return "the " + scan.lastTextSection + " section";
    return "its last line";
}

// Of a scan, only where the text ends and where its records are whole.
TextScan EndsOf(const TextScan& scan) {
    TextScan ends;
    ends.whole = scan.whole;
    ends.wholeBefore = scan.wholeBefore;
    ends.lastLine = scan.lastLine;
    ends.lastTextSection = scan.lastTextSection;
    return ends;
}

// A plain text that ends before its EOS line, as --partial reads it: the
// filter is handed the text up to the last place where its records are
// whole, the section open there closed and EOS after it; the lines after
// that place are left out. The last line, which has no line end, may itself
// be cut, and counts as cut. decompressed holds the text of a compressed
// export; a plain file's is read again, to that place, and watched.
void LoadCut(const FilterModule& filter, const CoverageRequest& request, const LineFacts& facts,
             const TextScan& scan, std::string* decompressed, InputWatch* watch, Coverage* coverage) {
    const std::string& path = request.path;
    const WholeText& whole = scan.whole.end < facts.bytes ? scan.whole : scan.wholeBefore;
    std::string read;
    std::string& text = decompressed ? *decompressed : read;
    ReadIdentity identity;
    const int why = decompressed ? 0 : ReadStart(path, whole.end, &read, &identity);
    if (watch) watch->See(identity);
    if (why == ENOMEM) {
        Fail(coverage, RESULT_NO_MEMORY, OutOfMemory(path));
        return;
    }
    if (why != 0) {
        Fail(coverage, RESULT_IO_ERROR, "cannot read " + path + ": " + ErrorText(why));
        return;
    }
    try {
        text.resize(static_cast<size_t>(whole.end));
        text += "\n";
        if (whole.closing) text += std::string(whole.closing) + "\n";
        text += "EOS\n";
    } catch (const std::bad_alloc&) {
        Fail(coverage, RESULT_NO_MEMORY, OutOfMemory(path));
        return;
    }
    LineFacts ended;
    const Pass pass = LoadText(filter, request, &text, &ended, coverage);
    const std::string plain = decompressed ? "after decompression, " : "";
    if (pass == Pass::Refused) Fail(coverage, RESULT_BAD_FORMAT, path + ": " + plain + JudgeFormat(facts));
    if (pass != Pass::Done) return;
    coverage->cut = path + ", line " + std::to_string(scan.lastLine) + (decompressed ? " of the plain text" : "") +
                    ": the file ends without the EOS line";
    if (whole.line < scan.lastLine) {
        coverage->cut += ", part way through " + CutPart(whole, scan);
        if (whole.line + 1 < scan.lastLine) coverage->cut += " (from line " + std::to_string(whole.line + 1) + ")";
        coverage->cut += ", which is left out";
    }
}

// A compressed export, decompressed.
void LoadDecompressed(const FilterModule& filter, const CoverageRequest& request, std::string* text,
                      Coverage* coverage) {
    LineFacts facts;
    const Pass pass = LoadText(filter, request, text, &facts, coverage);
    if (pass == Pass::Refused && request.partial && EndsWithoutEos(facts)) {
        const TextScan ends = EndsOf(coverage->scan);
        coverage->scan = TextScan();
        coverage->scan.keepArcs = request.scan != Scan::Damage;
        LoadCut(filter, request, facts, ends, text, nullptr, coverage);
    } else if (pass == Pass::Refused) {
        // The filter refuses a decompressed export only for what the plain
        // text holds, so that text is what gets judged.
        Fail(coverage, RESULT_BAD_FORMAT, request.path + ": after decompression, " + JudgeFormat(facts));
    }
    coverage->figures.compressed = true;
}

void LoadShapes(const FilterModule& filter, const CoverageRequest& request, InputWatch& watch, Coverage& coverage) {
    const std::string& path = request.path;
    const std::string refusal = InputRefusal(path);
    if (!refusal.empty()) {
        Fail(&coverage, RESULT_BAD_FILE, refusal);
        return;
    }
    std::unique_ptr<SideRead> side;
    if (request.scan != Scan::None) side.reset(new SideRead(path, request.scan != Scan::Damage));
    Pass pass = request.product == Product::Drawing ? FillDrawing(filter, request, path, false, &coverage)
                                                    : Describe(filter, request, nullptr, &coverage);
    watch.SeeName();
    TextPass text;
    if (side) side->Finish(&coverage.scan, &text);
    watch.See(text.read);
    if (pass == Pass::Done && side) KeepScan(request, text, &coverage);
    if (pass != Pass::Refused) return;

    // Refused: the file is compressed, or e00view's own read says what is wrong with it.
    if (!side) {
        ReadExport(path, path, request.partial ? &coverage.scan : nullptr, &text);
        watch.See(text.read);
    }
    // The scan was of a file the filter does not read.
    const TextScan ends = EndsOf(coverage.scan);
    coverage.scan = TextScan();
    coverage.scan.keepArcs = request.scan != Scan::Damage;
    switch (text.status) {
    case TextStatus::Plain:
        if (request.partial && EndsWithoutEos(text.facts))
            LoadCut(filter, request, text.facts, ends, nullptr, &watch, &coverage);
        else
            Fail(&coverage, RESULT_BAD_FORMAT, path + ": " + JudgeFormat(text.facts));
        break;
    case TextStatus::ReadFailed:
        Fail(&coverage, RESULT_IO_ERROR,
             (text.compressed ? "" : path + ": ") + "cannot read " + path + ": " + ErrorText(text.errorNumber));
        break;
    case TextStatus::NoMemory:
        Fail(&coverage, RESULT_NO_MEMORY, OutOfMemory(path));
        break;
    case TextStatus::Corrupt:
        Fail(&coverage, RESULT_BAD_FORMAT, path + ": a compressed E00 export that does not decompress: " + text.error);
        break;
    case TextStatus::TooLarge:
        Fail(&coverage, RESULT_BAD_FORMAT,
             path + ": a compressed E00 export that does not decompress: " +
                 (!text.error.empty() ? text.error : std::string("the plain text would pass 2 GiB")));
        break;
    case TextStatus::Decompressed:
        LoadDecompressed(filter, request, &text.text, &coverage);
        break;
    }
}

// The grid is e00view's own read of the text, which the filter's pass
// would only wait beside: a grid's cells are no shapes.
void LoadGrid(const CoverageRequest& request, InputWatch& watch, Coverage& coverage) {
    const std::string& path = request.path;
    const std::string refusal = InputRefusal(path);
    if (!refusal.empty()) {
        Fail(&coverage, RESULT_BAD_FILE, refusal);
        return;
    }
    TextPass text;
    ReadExport(path, path, &coverage.scan, &text);
    watch.See(text.read);
    switch (text.status) {
    case TextStatus::Plain:
        break;
    case TextStatus::Decompressed: {
        coverage.scan = TextScan();
        LineFacts facts;
        ReadText(text.text, path, &coverage.scan, &facts);
        coverage.figures.compressed = true;
        break;
    }
    case TextStatus::ReadFailed:
        Fail(&coverage, RESULT_IO_ERROR, "cannot read " + path + ": " + ErrorText(text.errorNumber));
        break;
    case TextStatus::NoMemory:
        Fail(&coverage, RESULT_NO_MEMORY, OutOfMemory(path));
        break;
    case TextStatus::Corrupt:
    case TextStatus::TooLarge:
        Fail(&coverage, RESULT_BAD_FORMAT,
             path + ": a compressed E00 export that does not decompress: " +
                 (!text.error.empty() ? text.error : std::string("the plain text would pass 2 GiB")));
        break;
    }
}

}  // namespace

Coverage LoadCoverage(const FilterModule& filter, const CoverageRequest& request) {
    Coverage coverage;
    InputWatch watch(request.path);
    if (request.product == Product::Grid)
        LoadGrid(request, watch, coverage);
    else
        LoadShapes(filter, request, watch, coverage);
    if (watch.changed()) {
        // Whatever was made of it mixes two files, or one part way through a write.
        coverage = Coverage();
        Fail(&coverage, RESULT_IO_ERROR, request.path + ": the file changed while it was read");
        return coverage;
    }
    if (coverage.ok() && request.coordinateSystem && request.scan != Scan::None)
        coverage.crsKnown =
            ReadCoordinateSystem(coverage.scan, request.path, &coverage.crs, &coverage.noCrs, &coverage.notes);
    return coverage;
}

namespace {

// Whether the CRS places any of the coverage on the earth, tried at the
// corners and the centre of the extent of what the scan read (arcs,
// labels, annotation, the grid) and at its first arc vertex and label: a
// PRJ section whose parameters make no map there would otherwise be
// written into a GeoPackage or an .aux.xml, and GeoJSON would lose every
// position. A coverage with nothing to place is not judged.
bool PlacesTheCoverage(const TextScan& scan, const projection::CoordinateSystem& crs, const std::string& name,
                       std::string* why) {
    double west = INFINITY, south = INFINITY, east = -INFINITY, north = -INFINITY;
    auto widen = [&](double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        west = std::min(west, x);
        east = std::max(east, x);
        south = std::min(south, y);
        north = std::max(north, y);
    };
    for (const ArcRecord& arc : scan.arcs)
        for (size_t i = 0; i + 1 < arc.xy.size(); i += 2) widen(arc.xy[i], arc.xy[i + 1]);
    for (const LabelRecord& label : scan.labels) widen(label.x, label.y);
    for (const AnnotationRecord& text : scan.annotation)
        if (text.anchored) widen(text.x, text.y);
    if (scan.grid) {
        const e00grid::GridHeader& h = scan.grid->header;
        widen(h.lowerLeftX, h.lowerLeftY);
        widen(h.upperRightX, h.upperRightY);
    }
    if (!(west <= east)) return true;
    std::vector<double> xy = {west, south, east, south, east, north, west, north, (west + east) / 2, (south + north) / 2};
    for (const ArcRecord& arc : scan.arcs) {
        if (arc.xy.size() < 2) continue;
        xy.insert(xy.end(), arc.xy.begin(), arc.xy.begin() + 2);
        break;
    }
    if (!scan.labels.empty()) {
        xy.push_back(scan.labels[0].x);
        xy.push_back(scan.labels[0].y);
    }
    if (projection::PlacedOnTheEarth(crs, xy.data(), xy.size() / 2) > 0) return true;
    const projection::PrjSection& section = crs.section();
    char extent[128];
    std::snprintf(extent, sizeof extent, "x %.10g to %.10g and y %.10g to %.10g", west, east, south, north);
    *why = name + ", line " + std::to_string(section.parametersLine) + ": the PRJ section (" +
           projection::Summary(section) + ") places none of the coverage, " + extent + ", on the earth";
    return false;
}

}  // namespace

bool ReadCoordinateSystem(const TextScan& scan, const std::string& name, projection::CoordinateSystem* crs,
                          std::string* why, std::vector<std::string>* notes) {
    if (!scan.hasProjection) {
        *why = name + " has no PRJ section";
        return false;
    }
    projection::PrjSection section;
    const bool read = projection::ReadPrjSection(scan.projection, scan.projectionLines, name, &section, why, scan.projectionLine);
    notes->insert(notes->end(), section.notes.begin(), section.notes.end());
    if (read && projection::MakeCoordinateSystem(section, name, crs, why) && PlacesTheCoverage(scan, *crs, name, why))
        return true;
    *crs = projection::CoordinateSystem();
    return false;
}

}  // namespace e00view
