#include "coverage/text_pass.h"

#include <stdint.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "e00decomp.h"
#include "files/os.h"

namespace e00view {

namespace {

const size_t kChunkBytes = 64 * 1024;

// Splits bytes into lines ending at LF, CR LF or a lone CR, and hands each
// to the facts, when there are any, and to the scanner, when there is one.
// Of a line longer than kKeptLineBytes only its start is held, and handed
// on with its whole length: the filter's buffer holds kMaxLineBytes, so such
// a line is damage whatever the rest of it says, and a line of a gigabyte
// with no end in it is never held whole. start is where the first byte fed
// lies in the text.
class LineSplitter {
public:
    LineSplitter(LineFacts* facts, TextScanner* scanner, uint64_t start = 0)
        : facts_(facts), scanner_(scanner), fed_(start), lineStart_(start) {}

    void Feed(const char* data, size_t size) {
        if (facts_) facts_->bytes += size;
        const char* const begin = data;
        const uint64_t base = fed_;
        fed_ += size;
        const char* end = data + size;
        while (data < end) {
            if (afterCr_) {
                afterCr_ = false;
                if (*data == '\n') {
                    lineStart_ = base + static_cast<uint64_t>(++data - begin);
                    continue;
                }
            }
            const char* stop = data;
            while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
            const size_t n = static_cast<size_t>(stop - data);
            const size_t room = pending_.size() < kKeptLineBytes ? kKeptLineBytes - pending_.size() : 0;
            pending_.append(data, n < room ? n : room);
            length_ += n;
            open_ = open_ || n > 0;
            if (stop == end) break;
            EndLine(*stop == '\r');
            afterCr_ = *stop == '\r';
            data = stop + 1;
            lineStart_ = base + static_cast<uint64_t>(data - begin);
        }
    }

    // A last line without a line end still counts, but for the DOS end
    // byte alone, which the filter takes for the end of the file.
    void Finish() {
        if (open_) EndLine(false, pending_ != "\x1a");
    }

private:
    void EndLine(bool endsWithCr, bool scanned = true) {
        if (facts_) AddLine(facts_, pending_.data(), pending_.size(), length_, endsWithCr);
        if (scanner_ && scanned) scanner_->Line(pending_, lineStart_);
        pending_.clear();
        length_ = 0;
        open_ = false;
    }

    LineFacts* facts_;
    TextScanner* scanner_;
    uint64_t fed_;         // where the next byte fed lies
    uint64_t lineStart_;   // where the current line begins
    std::string pending_;
    uint64_t length_ = 0;
    bool open_ = false;
    bool afterCr_ = false;
};

// The first line of the chunk, without its line end (all of it when it has none).
size_t FirstLineLength(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] == '\n' || bytes[i] == '\r') return i;
    return size;
}

TextStatus StatusOf(e00decomp::DecompResult result) {
    switch (result) {
    case e00decomp::DecompResult::Ok: return TextStatus::Decompressed;
    case e00decomp::DecompResult::NoMemory: return TextStatus::NoMemory;
    case e00decomp::DecompResult::TooLarge: return TextStatus::TooLarge;
    default: return TextStatus::Corrupt;
    }
}

// Streams the rest of the file through the decoder, the first chunk already read.
void DecompressRest(std::FILE* in, std::vector<uint8_t>& chunk, size_t n, TextPass* pass) {
    e00decomp::DecompStream stream;
    e00decomp::DecompStreamInit(stream);
    e00decomp::DecompResult result = e00decomp::DecompResult::Ok;
    try {
        while (n > 0 && result == e00decomp::DecompResult::Ok) {
            result = e00decomp::DecompStreamFeed(stream, chunk.data(), n, pass->text, &pass->error);
            n = std::fread(chunk.data(), 1, chunk.size(), in);
        }
        if (result == e00decomp::DecompResult::Ok && std::ferror(in)) {
            pass->status = TextStatus::ReadFailed;
            pass->errorNumber = ErrnoOr(EIO);
            std::string().swap(pass->text);
            return;
        }
        if (result == e00decomp::DecompResult::Ok)
            result = e00decomp::DecompStreamFinish(stream, pass->text, &pass->error);
    } catch (const std::bad_alloc&) {
        result = e00decomp::DecompResult::NoMemory;
    } catch (const std::length_error&) {
        // More than a string holds (a GiB in this build): out of memory as well.
        result = e00decomp::DecompResult::NoMemory;
    }
    pass->status = StatusOf(result);
    // The kernel serves memory files of up to 2 GiB less one byte.
    if (pass->status == TextStatus::Decompressed && pass->text.size() > size_t(INT32_MAX))
        pass->status = TextStatus::TooLarge;
    if (pass->status != TextStatus::Decompressed) std::string().swap(pass->text);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The read of an open file, from its first byte.
void ReadOpenExport(std::FILE* in, const std::string& name, TextScan* scan, TextPass* pass) {
    std::vector<uint8_t> chunk;
    try {
        chunk.resize(kChunkBytes);
    } catch (const std::bad_alloc&) {
        pass->status = TextStatus::NoMemory;
        return;
    }
    size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
    if (n == 0 && std::ferror(in)) {
        pass->status = TextStatus::ReadFailed;
        pass->errorNumber = ErrnoOr(EIO);
        return;
    }
    if (e00decomp::IsCompressedHeader(reinterpret_cast<const char*>(chunk.data()), FirstLineLength(chunk.data(), n))) {
        pass->compressed = true;
        DecompressRest(in, chunk, n, pass);
        return;
    }
    std::unique_ptr<TextScanner> scanner;
    if (scan) scanner.reset(new TextScanner(name, scan));
    LineSplitter lines(&pass->facts, scanner.get());
    for (; n > 0; n = std::fread(chunk.data(), 1, chunk.size(), in))
        lines.Feed(reinterpret_cast<const char*>(chunk.data()), n);
    if (std::ferror(in)) {
        pass->status = TextStatus::ReadFailed;
        pass->errorNumber = ErrnoOr(EIO);
        return;
    }
    lines.Finish();
    // A text section cut short: the lines from its first keyword line are
    // read once more, as the filter reads them once more.
    uint64_t again = 0;
    if (!scanner || !scanner->Finish(&again)) return;
    errno = 0;
    if (!SeekFile(in, again)) {
        pass->status = TextStatus::ReadFailed;
        pass->errorNumber = ErrnoOr(EIO);
        return;
    }
    LineSplitter rest(nullptr, scanner.get(), again);
    while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
        rest.Feed(reinterpret_cast<const char*>(chunk.data()), n);
    if (std::ferror(in)) {
        pass->status = TextStatus::ReadFailed;
        pass->errorNumber = ErrnoOr(EIO);
        return;
    }
    rest.Finish();
    scanner->Finish(&again);
}

}  // namespace

void ReadExport(const std::string& path, const std::string& name, TextScan* scan, TextPass* pass) {
    *pass = TextPass{};
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> in(OpenFile(path, "rb"));
    if (!in) {
        pass->status = TextStatus::ReadFailed;
        pass->errorNumber = ErrnoOr(EIO);
        return;
    }
    pass->read.opened = IdentifyOpenFile(in.get());
    ReadOpenExport(in.get(), name, scan, pass);
    pass->read.ended = IdentifyOpenFile(in.get());
}

int ReadStart(const std::string& path, uint64_t bytes, std::string* text, ReadIdentity* read) {
    *read = ReadIdentity();
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> in(OpenFile(path, "rb"));
    if (!in) return ErrnoOr(EIO);
    read->opened = IdentifyOpenFile(in.get());
    try {
        if (bytes > text->max_size()) throw std::bad_alloc();
        text->resize(static_cast<size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    errno = 0;
    if (std::fread(&(*text)[0], 1, text->size(), in.get()) != text->size()) {
        const int why = std::ferror(in.get()) ? ErrnoOr(EIO) : EIO;
        std::string().swap(*text);
        return why;
    }
    read->ended = IdentifyOpenFile(in.get());
    return 0;
}

void ReadText(const std::string& text, const std::string& name, TextScan* scan, LineFacts* facts) {
    std::unique_ptr<TextScanner> scanner;
    if (scan) scanner.reset(new TextScanner(name, scan));
    LineSplitter lines(facts, scanner.get());
    lines.Feed(text.data(), text.size());
    lines.Finish();
    uint64_t again = 0;
    if (!scanner || !scanner->Finish(&again)) return;
    LineSplitter rest(nullptr, scanner.get(), again);
    rest.Feed(text.data() + again, text.size() - static_cast<size_t>(again));
    rest.Finish();
    scanner->Finish(&again);
}

}  // namespace e00view
