#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/test_support.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace stress {

namespace {


using testsupport::Fnv1a;
using testsupport::Fold;

// What the row callback has seen of one load.
struct RowTrail {
    uint64_t hash;
    int32_t rows;       // over every load
    int32_t next;       // the index the current load is to deliver next
    bool outOfOrder;
};

int32_t E00_STDCALL TakeRow(void*, BitmapRecord* target, uint8_t* row, int32_t flags, int32_t index,
                            int32_t count, void* user) {
    RowTrail* trail = static_cast<RowTrail*>(user);
    if (row == nullptr || count != 1 || index != trail->next) {
        trail->outOfOrder = true;
        return RESULT_BAD_ARGUMENT;
    }
    trail->hash = Fold(flags, trail->hash);
    trail->hash = Fnv1a(row, static_cast<size_t>(target->bytesPerLine), trail->hash);
    ++trail->rows;
    ++trail->next;
    return RESULT_OK;
}

// A raster load into a target of the given depth; the rows and the palette
// the target received go into the trail.
int32_t LoadRaster(const FilterModule& filter, const char* fileName, FilterDataAnchor* anchor,
                   int32_t width, int32_t height, int32_t bitsPerPixel, RowTrail* trail) {
    BitmapRecord target;
    std::memset(&target, 0, sizeof target);
    BitmapInit(&target, sizeof target, width, height, bitsPerPixel);
    PairRecord pair{0, 0x51, 0x52};
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = fileName;
    request.target = &target;
    request.callback = TakeRow;
    request.user = trail;
    request.width = width;
    request.height = height;
    request.anchor = anchor;
    request.paintFlag = 1;
    request.targetKind = TARGET_RASTER;
    request.pair = &pair;
    trail->next = 0;
    int32_t result = filter.load(&request);
    if (target.palette != nullptr)
        trail->hash = Fnv1a(target.palette, sizeof(RgbQuad) << bitsPerPixel, trail->hash);
    BitmapFree(&target);
    return trail->outOfOrder ? RESULT_BAD_ARGUMENT : result;
}

}  // namespace

const FilterModule& Filter() { return testsupport::LoadedFilter(); }

Outcome RunJob(const FilterModule& filter, const Job& job, int32_t side) {
    Outcome outcome;
    RowTrail trail{14695981039346656037ull, 0, 0, false};
    int32_t width = side, height = side;

    FileHandle file = FileOpen(job.path.c_str(), 0, FILE_OPEN_READ);
    InfoRecord info;
    std::memset(&info, 0, sizeof info);
    PairRecord pair{0, 0x41, 0x42};
    FilterDataAnchor anchor;
    std::memset(&anchor, 0, sizeof anchor);
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.file = file;
    request.info = &info;
    request.anchor = &anchor;
    request.pair = &pair;
    request.width = side;
    request.height = side;
    request.bitsPerPixel = job.bitsPerPixel;
    outcome.infoResult = filter.info(&request);
    if (outcome.infoResult == RESULT_OK) {
        width = info.width;
        height = info.height;
        trail.hash = Fold(info.width, trail.hash);
        trail.hash = Fold(info.height, trail.hash);
        trail.hash = Fold(info.bitsPerPixel, trail.hash);
        trail.hash = Fold(info.byteSize, trail.hash);
        trail.hash = Fold(info.minimum, trail.hash);
        trail.hash = Fold(info.maximum, trail.hash);
        outcome.slotLoadResult = LoadRaster(filter, job.path.c_str(), &anchor, width, height,
                                            job.bitsPerPixel, &trail);
    }
    filter.freeData(anchor.slot, 0);
    if (file != 0 && file != -1) FileClose(file);

    outcome.fileLoadResult =
        LoadRaster(filter, job.path.c_str(), nullptr, width, height, job.bitsPerPixel, &trail);
    outcome.rows = trail.rows;
    outcome.digest = trail.hash;
    return outcome;
}

std::string Describe(const Outcome& outcome) {
    std::ostringstream text;
    text << "info " << outcome.infoResult << ", slot load " << outcome.slotLoadResult
         << ", file load " << outcome.fileLoadResult << ", " << outcome.rows << " rows, digest "
         << std::hex << outcome.digest;
    return text.str();
}

std::string GridCoverage(int32_t cells) {
    std::string text = "EXP  0 /STRESS/GRID.E00\nARC  2\n";
    char line[128];
    int32_t number = 0;
    for (int32_t across = 0; across < 2; ++across) {
        for (int32_t k = 0; k <= cells; ++k) {
            ++number;
            std::snprintf(line, sizeof line, "%10d%10d%10d%10d%10d%10d%10d\n", number, number, 0, 0, 0,
                          0, cells + 1);
            text += line;
            for (int32_t i = 0; i <= cells; ++i) {
                double x = across ? k * 10.0 : i * 10.0;
                double y = across ? i * 10.0 : k * 10.0;
                std::snprintf(line, sizeof line, "%14.7E%14.7E", x, y);
                text += line;
                if (i % 2 == 1 || i == cells) text += "\n";
            }
        }
    }
    text += "        -1         0         0         0         0         0         0\nLAB  2\n";
    number = 0;
    for (int32_t row = 0; row < cells; ++row) {
        for (int32_t column = 0; column < cells; ++column) {
            double x = column * 10.0 + 5, y = row * 10.0 + 5;
            std::snprintf(line, sizeof line, "%10d%10d%14.7E%14.7E\n%14.7E%14.7E%14.7E%14.7E\n",
                          ++number, 0, x, y, x, y, x, y);
            text += line;
        }
    }
    return text + "        -1         0 0.0000000E+00 0.0000000E+00\nEOS\n";
}

int32_t EnvCount(const char* name, int32_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    long value = std::strtol(text, nullptr, 10);
    return value > 0 && value < 1000000 ? static_cast<int32_t>(value) : fallback;
}

}  // namespace stress
