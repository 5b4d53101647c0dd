/*
 * Decides from the first line of a file whether it is a compressed export and, if so, expands it
 * into memory. ReadInput reads one chunk, tests its first line and hands that same chunk to
 * DecompressRest, which feeds it and the remaining chunks to the decoder. For other files the
 * status stays Plain and what was read is dropped. When decompression fails, the text is left
 * empty, so the status must be looked at first.
 */
#include "input.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "e00decomp.h"
#include "os.h"

namespace e00view {

namespace {

const size_t kChunkBytes = 64 * 1024;

// The first line of the chunk, without its line end (all of it when it has none).
size_t FirstLineLength(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] == '\n' || bytes[i] == '\r') return i;
    return size;
}

// Results not named here count as damaged data.
InputStatus StatusOf(e00decomp::DecompResult result) {
    switch (result) {
    case e00decomp::DecompResult::Ok: return InputStatus::Decompressed;
    case e00decomp::DecompResult::NoMemory: return InputStatus::NoMemory;
    case e00decomp::DecompResult::TooLarge: return InputStatus::TooLarge;
    default: return InputStatus::Corrupt;
    }
}

// Streams the rest of the file through the decoder, the first chunk already read.
void DecompressRest(std::FILE* in, std::vector<uint8_t>& chunk, size_t n, Input* input) {
    e00decomp::DecompStream stream;
    e00decomp::DecompStreamInit(stream);
    e00decomp::DecompResult result = e00decomp::DecompResult::Ok;
    try {
        // Feeds before it reads, because the first chunk is already in the buffer. A count of 0
        // ends the loop at the end of the file and on a read error alike.
        while (n > 0 && result == e00decomp::DecompResult::Ok) {
            result = e00decomp::DecompStreamFeed(stream, chunk.data(), n, input->text, &input->error);
            n = std::fread(chunk.data(), 1, chunk.size(), in);
        }
        // Asked before DecompStreamFinish, so a read that broke off is reported as such and not as
        // a damaged export. EIO stands in when errno was left at 0.
        if (result == e00decomp::DecompResult::Ok && std::ferror(in)) {
            input->status = InputStatus::ReadFailed;
            input->errorNumber = errno ? errno : EIO;
            input->text.clear();
            return;
        }
        if (result == e00decomp::DecompResult::Ok)
            result = e00decomp::DecompStreamFinish(stream, input->text, &input->error);
    } catch (const std::bad_alloc&) {
        result = e00decomp::DecompResult::NoMemory;
    }
    input->status = StatusOf(result);
    // The kernel serves memory files of up to 2 GiB less one byte.
    if (input->status == InputStatus::Decompressed && input->text.size() > size_t(INT32_MAX))
        input->status = InputStatus::TooLarge;
    // Swapping frees the partial text, which may be large, instead of merely emptying it.
    if (input->status != InputStatus::Decompressed) std::string().swap(input->text);
}

}  // namespace

void ReadInput(const std::string& path, Input* input) {
    *input = Input{};
    if (IsDirectory(path)) return;
    std::FILE* in = OpenFile(path, "rb");
    if (!in) return;   // the filter's own open fails and says why
    std::vector<uint8_t> chunk;
    try {
        chunk.resize(kChunkBytes);
    } catch (const std::bad_alloc&) {
        input->status = InputStatus::NoMemory;
        std::fclose(in);
        return;
    }
    size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
    if (n == 0 && std::ferror(in)) {
        input->status = InputStatus::ReadFailed;
        input->errorNumber = errno ? errno : EIO;
    } else if (e00decomp::IsCompressedHeader(reinterpret_cast<const char*>(chunk.data()),
                                             FirstLineLength(chunk.data(), n))) {
        DecompressRest(in, chunk, n, input);
    }
    std::fclose(in);
}

}  // namespace e00view
