#include "write/png_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "files/os.h"

namespace e00view {

namespace {

// The compressed data goes out in IDAT chunks of this size as zlib fills
// them, the last one shorter. 8 KiB and the choices below (the window, the
// strategy, the filter heuristic) are libpng's defaults, so that the files
// are byte for byte the ones e00view wrote through libpng.
const size_t kIdatBytes = 8192;

void Put32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
}

// The file's chunks, in order; the first write that fails stops the rest
// and keeps its errno.
class ChunkStream {
public:
    explicit ChunkStream(std::FILE* out) : out_(out) {}

    bool WriteBytes(const void* data, size_t size) {
        if (error_ != 0) return false;
        errno = 0;
        if (std::fwrite(data, 1, size, out_) == size) return true;
        error_ = errno != 0 ? errno : EIO;
        return false;
    }

    bool WriteChunk(const char* type, const uint8_t* data, size_t size) {
        uint8_t head[8];
        Put32(head, static_cast<uint32_t>(size));
        std::memcpy(head + 4, type, 4);
        uLong crc = crc32(0, head + 4, 4);
        if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
        uint8_t tail[4];
        Put32(tail, static_cast<uint32_t>(crc));
        return WriteBytes(head, sizeof head) && (size == 0 || WriteBytes(data, size)) &&
               WriteBytes(tail, sizeof tail);
    }

    int error() const { return error_; }

private:
    std::FILE* out_;
    int error_ = 0;
};

uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// One delivered row as the PNG wants it, into line: indices stay packed high
// bit first, which both the kernel and PNG use; colour rows become R, G, B.
void PngLine(const Raster& raster, int32_t y, uint8_t* line, size_t lineBytes) {
    const uint8_t* row = &raster.pixels[static_cast<size_t>(y) * raster.rowBytes];
    switch (raster.bitsPerPixel) {
    case 16:
        for (int32_t x = 0; x < raster.width; ++x) {
            unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
            line[3 * x] = Expand5((v >> 10) & 31);
            line[3 * x + 1] = Expand5((v >> 5) & 31);
            line[3 * x + 2] = Expand5(v & 31);
        }
        break;
    case 32:
        if (raster.alpha) {
            for (int32_t x = 0; x < raster.width; ++x) {
                line[4 * x] = row[4 * x + 2];
                line[4 * x + 1] = row[4 * x + 1];
                line[4 * x + 2] = row[4 * x];
                line[4 * x + 3] = row[4 * x + 3];
            }
            break;
        }
        // fall through
    case 24: {
        int step = raster.bitsPerPixel / 8;
        for (int32_t x = 0; x < raster.width; ++x) {
            line[3 * x] = row[step * x + 2];
            line[3 * x + 1] = row[step * x + 1];
            line[3 * x + 2] = row[step * x];
        }
        break;
    }
    default:
        std::memcpy(line, row, lineBytes);
    }
}

enum Filter { kNone, kSub, kUp, kAverage, kPaeth, kFilters };

int Paeth(int left, int up, int corner) {
    int p = left + up - corner;
    int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - corner);
    if (pa <= pb && pa <= pc) return left;
    return pb <= pc ? up : corner;
}

// One filter over a line into out, with the line's cost: how well it will
// compress, as the PNG format's authors suggest judging it, the sum of its
// bytes read as signed, without sign. Once the cost passes limit, the best
// line so far, the rest is left undone. first predicts the bytes of the
// first pixel, which has no left neighbour, rest the others.
template <typename First, typename Rest>
size_t Filtered(const uint8_t* line, size_t n, size_t step, uint8_t* __restrict out, size_t limit, First first,
                Rest rest) {
    size_t sum = 0;
    size_t i = 0;
    for (; i < step && i < n; ++i) {
        uint8_t v = static_cast<uint8_t>(line[i] - first(i));
        out[i] = v;
        sum += v < 128 ? v : 256 - v;
    }
    for (; i < n; ++i) {
        uint8_t v = static_cast<uint8_t>(line[i] - rest(i));
        out[i] = v;
        sum += v < 128 ? v : 256 - v;
        if (sum > limit) break;
    }
    return sum;
}

// line filtered against the line above into out, and its cost, or a cost
// past limit; step is the bytes of a pixel, the distance to the left
// neighbour.
size_t FilterLine(int filter, const uint8_t* line, const uint8_t* above, size_t n, size_t step, uint8_t* out,
                  size_t limit) {
    auto none = [](size_t) { return 0; };
    auto up = [above](size_t i) { return above[i]; };
    switch (filter) {
    case kSub:
        return Filtered(line, n, step, out, limit, none, [line, step](size_t i) { return line[i - step]; });
    case kUp:
        return Filtered(line, n, step, out, limit, up, up);
    case kAverage:
        return Filtered(line, n, step, out, limit, [above](size_t i) { return above[i] / 2; },
                        [line, above, step](size_t i) { return (line[i - step] + above[i]) / 2; });
    case kPaeth:
        return Filtered(line, n, step, out, limit, up, [line, above, step](size_t i) {
            return Paeth(line[i - step], above[i], above[i - step]);
        });
    default:
        return Filtered(line, n, step, out, limit, none, none);
    }
}

// zlib matches reach no farther back than its window less 262 bytes; a
// window past the image data's size gains nothing and costs memory.
int WindowBits(uint64_t dataBytes) {
    int bits = 15;
    while (bits > 9 && (uint64_t(1) << (bits - 1)) >= dataBytes + 262) --bits;
    return bits;
}

// The zlib header names the window a reader must keep; no match reaches
// back beyond the image data, so it need be no larger than that.
void ClaimSmallestWindow(uint8_t* header, uint64_t dataBytes) {
    unsigned claim = 0;   // a window of 256 << claim bytes
    while ((uint64_t(256) << claim) < dataBytes) ++claim;
    if (claim >= static_cast<unsigned>(header[0] >> 4)) return;
    header[0] = static_cast<uint8_t>((header[0] & 0x0F) | (claim << 4));
    unsigned flags = header[1] & 0xE0;
    flags += 31 - ((header[0] << 8) + flags) % 31;
    header[1] = static_cast<uint8_t>(flags);
}

// The image data, compressed into IDAT chunks.
class IdatStream {
public:
    IdatStream(ChunkStream* chunks, uint64_t dataBytes) : chunks_(chunks), dataBytes_(dataBytes), buffer_(kIdatBytes) {}
    ~IdatStream() {
        if (open_) deflateEnd(&zlib_);
    }
    IdatStream(const IdatStream&) = delete;
    IdatStream& operator=(const IdatStream&) = delete;

    bool Open(bool filtered) {
        zlib_ = z_stream{};
        int result = deflateInit2(&zlib_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, WindowBits(dataBytes_), 8,
                                  filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY);
        if (result != Z_OK) return Failed(result);
        open_ = true;
        zlib_.next_out = buffer_.data();
        zlib_.avail_out = static_cast<uInt>(buffer_.size());
        return true;
    }

    bool Write(const uint8_t* data, size_t size) { return Deflate(data, size, Z_NO_FLUSH); }
    bool Finish() { return Deflate(nullptr, 0, Z_FINISH); }

    // Why it failed when zlib did; empty when a write did.
    const std::string& failure() const { return failure_; }

private:
    bool Deflate(const uint8_t* data, size_t size, int flush) {
        zlib_.next_in = const_cast<Bytef*>(data);
        zlib_.avail_in = static_cast<uInt>(size);
        for (;;) {
            int result = deflate(&zlib_, flush);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return Failed(result);
            if (zlib_.avail_out == 0 && !Emit(buffer_.size())) return false;
            if (flush == Z_FINISH ? result == Z_STREAM_END : zlib_.avail_in == 0) break;
        }
        return flush != Z_FINISH || Emit(buffer_.size() - zlib_.avail_out);
    }

    bool Emit(size_t bytes) {
        if (bytes > 0) {
            if (first_) ClaimSmallestWindow(buffer_.data(), dataBytes_);
            first_ = false;
            if (!chunks_->WriteChunk("IDAT", buffer_.data(), bytes)) return false;
        }
        zlib_.next_out = buffer_.data();
        zlib_.avail_out = static_cast<uInt>(buffer_.size());
        return true;
    }

    bool Failed(int result) {
        failure_ = result == Z_MEM_ERROR ? "out of memory"
                                         : std::string("zlib: ") + (zlib_.msg ? zlib_.msg : "compression failed");
        return false;
    }

    ChunkStream* chunks_;
    uint64_t dataBytes_;
    std::vector<uint8_t> buffer_;
    z_stream zlib_{};
    bool open_ = false;
    bool first_ = true;
    std::string failure_;
};

bool WriteHeader(ChunkStream* chunks, const Raster& raster, bool indexed) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t ihdr[13];
    Put32(ihdr, static_cast<uint32_t>(raster.width));
    Put32(ihdr + 4, static_cast<uint32_t>(raster.height));
    ihdr[8] = static_cast<uint8_t>(indexed ? raster.bitsPerPixel : 8);
    ihdr[9] = indexed ? 3 : raster.alpha ? 6 : 2;   // palette, RGBA, RGB
    ihdr[10] = 0;                // deflate
    ihdr[11] = 0;                // the five filters
    ihdr[12] = 0;                // not interlaced
    if (!chunks->WriteBytes(kSignature, sizeof kSignature) || !chunks->WriteChunk("IHDR", ihdr, sizeof ihdr))
        return false;
    if (!indexed) return true;
    std::vector<uint8_t> plte;
    for (const RgbQuad& c : raster.palette) {
        plte.push_back(c.red);
        plte.push_back(c.green);
        plte.push_back(c.blue);
    }
    return chunks->WriteChunk("PLTE", plte.data(), plte.size());
}

}  // namespace

bool WritePng(std::FILE* out, const Raster& raster, std::string* reason) {
    const bool indexed = raster.bitsPerPixel <= 8;
    if (raster.width < 1 || raster.height < 1 ||
        (indexed && (raster.palette.empty() || raster.palette.size() > 256))) {
        *reason = "the image is empty or has no palette";
        return false;
    }
    const size_t step = indexed ? 1 : raster.alpha ? 4 : 3;
    const size_t lineBytes = indexed ? (static_cast<size_t>(raster.width) * raster.bitsPerPixel + 7) / 8
                                     : static_cast<size_t>(raster.width) * step;
    // Filters predict a byte from its neighbours, which for palette indices
    // says nothing: those lines go unfiltered. A colour picture tries every
    // filter on every line, but those whose neighbour no line has (one
    // column, one row).
    unsigned tried = indexed ? 1u << kNone : (1u << kFilters) - 1;
    if (raster.width == 1) tried &= ~((1u << kSub) | (1u << kAverage) | (1u << kPaeth));
    if (raster.height == 1) tried &= ~((1u << kUp) | (1u << kAverage) | (1u << kPaeth));

    ChunkStream chunks(out);
    IdatStream idat(&chunks, static_cast<uint64_t>(lineBytes + 1) * static_cast<uint64_t>(raster.height));
    bool ok = WriteHeader(&chunks, raster, indexed) && idat.Open(tried != 1u << kNone);
    std::vector<uint8_t> line(lineBytes), above(lineBytes, 0);
    std::vector<uint8_t> best(lineBytes + 1), trial(lineBytes + 1);
    for (int32_t y = 0; ok && y < raster.height; ++y) {
        PngLine(raster, y, line.data(), lineBytes);
        size_t bestCost = SIZE_MAX;
        for (int filter = kNone; filter < kFilters; ++filter) {
            if ((tried & (1u << filter)) == 0) continue;
            trial[0] = static_cast<uint8_t>(filter);
            size_t cost = FilterLine(filter, line.data(), above.data(), lineBytes, step, &trial[1], bestCost);
            if (cost < bestCost) {
                bestCost = cost;
                std::swap(best, trial);
            }
        }
        ok = idat.Write(best.data(), best.size());
        std::swap(line, above);
    }
    ok = ok && idat.Finish() && chunks.WriteChunk("IEND", nullptr, 0);
    if (!ok) *reason = chunks.error() != 0 ? ErrorText(chunks.error()) : idat.failure();
    return ok;
}

}  // namespace e00view
