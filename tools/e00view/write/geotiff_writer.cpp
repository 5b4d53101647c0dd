#include "write/geotiff_writer.h"

#include <stdint.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <exception>
#include <type_traits>
#include <thread>
#include <vector>

#ifdef E00VIEW_WRITES_GEOTIFF
#include <zlib.h>

#include <geotiff/geo_normalize.h>
#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>
#endif

#include "files/paths.h"

namespace e00view {

namespace {

std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string Number(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

bool IsGeoTiffName(const std::string& path) { return HasExtension(path, ".tif") || HasExtension(path, ".tiff"); }

std::string AttributeTableXml(const infotables::Table& vat) {
    std::string xml = "<PAMDataset>\n  <PAMRasterBand band=\"1\">\n    <GDALRasterAttributeTable tableType=\"thematic\">\n";
    for (size_t i = 0; i < vat.items.size(); ++i) {
        const infotables::Item& item = vat.items[i];
        const bool integer = item.type == infotables::TYPE_INTEGER || item.type == infotables::TYPE_BINARY_INT;
        const bool real = item.type == infotables::TYPE_NUMBER || item.type == infotables::TYPE_BINARY_REAL;
        // VALUE is the cell value each row stands for, COUNT its cells.
        const int usage = item.name == "VALUE" ? 5 : item.name == "COUNT" ? 1 : 0;
        xml += "      <FieldDefn index=\"" + std::to_string(i) + "\"><Name>" + Escaped(item.name) + "</Name><Type>" +
               (integer ? "0" : real ? "1" : "2") + "</Type><Usage>" + std::to_string(usage) + "</Usage></FieldDefn>\n";
    }
    for (long r = 0; r < vat.recordCount; ++r) {
        xml += "      <Row index=\"" + std::to_string(r) + "\">";
        for (size_t i = 0; i < vat.items.size(); ++i) {
            const infotables::Value& value = vat.At(size_t(r), i);
            std::string text;
            if (value.kind == infotables::Value::Real)
                text = Number("%.17g", value.real);
            else if (value.kind != infotables::Value::Null)
                text = value.text;
            xml += "<F>" + Escaped(text) + "</F>";
        }
        xml += "</Row>\n";
    }
    return xml + "    </GDALRasterAttributeTable>\n  </PAMRasterBand>\n</PAMDataset>\n";
}

#ifdef E00VIEW_WRITES_GEOTIFF

namespace {

const uint32_t kTile = 256;
const uint16_t kTagGdalMetadata = 42112;
const uint16_t kTagGdalNoData = 42113;

// GDAL's own tags, which libtiff does not know.
const TIFFFieldInfo kGdalTags[] = {
    {kTagGdalMetadata, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALMetadata")},
    {kTagGdalNoData, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")},
};

// libtiff's complaints, the first kept for the sentence instead of printed.
int KeepError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    std::string* kept = static_cast<std::string*>(user);
    if (kept->empty()) {
        char buffer[512];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        *kept = buffer;
    }
    return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffFile {
public:
    TiffFile(const std::string& path, std::string* error) {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options) return;
        TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, error);
        TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, nullptr);
        // The GeoTIFF tags join libtiff's before the file is opened.
        XTIFFInitialize();
        tif_ = TIFFOpenExt(path.c_str(), "w", options);
        TIFFOpenOptionsFree(options);
        if (tif_) TIFFMergeFieldInfo(tif_, kGdalTags, sizeof kGdalTags / sizeof kGdalTags[0]);
    }
    ~TiffFile() {
        if (gtif_) GTIFFree(gtif_);
        if (tif_) TIFFClose(tif_);
    }
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;
    TIFF* get() { return tif_; }
    GTIF* keys() {
        if (!gtif_ && tif_) gtif_ = GTIFNew(tif_);
        return gtif_;
    }
    // Writes the directory and closes; false when either failed.
    bool Close() {
        if (gtif_) GTIFFree(gtif_);
        gtif_ = nullptr;
        const bool written = TIFFWriteDirectory(tif_) == 1;
        TIFFClose(tif_);
        tif_ = nullptr;
        return written;
    }

private:
    TIFF* tif_ = nullptr;
    GTIF* gtif_ = nullptr;
};

// One tile's cells, padded with NoData past the grid's edge, with the
// predictor applied row by row and DEFLATE after it.
template <typename Cell>
bool CompressTile(const std::vector<Cell>& cells, int32_t columns, int32_t rows, Cell noData, uint32_t tileRow,
                  uint32_t tileColumn, std::vector<uint8_t>* out) {
    std::vector<Cell> tile(size_t(kTile) * kTile, noData);
    for (uint32_t y = 0; y < kTile; ++y) {
        const int64_t row = int64_t(tileRow) * kTile + y;
        if (row >= rows) break;
        const int64_t first = int64_t(tileColumn) * kTile;
        const int64_t count = std::min<int64_t>(kTile, columns - first);
        std::memcpy(&tile[size_t(y) * kTile], &cells[size_t(row * columns + first)], size_t(count) * sizeof(Cell));
    }
    std::vector<uint8_t> bytes(tile.size() * sizeof(Cell));
    const size_t rowBytes = kTile * sizeof(Cell);
    for (uint32_t y = 0; y < kTile; ++y) {
        uint8_t* const row = &bytes[size_t(y) * rowBytes];
        const Cell* const values = &tile[size_t(y) * kTile];
        if (sizeof(Cell) == 4 && std::is_same<Cell, float>::value) {
            // The floating-point predictor: each value's bytes split into
            // planes, the most significant first, then each byte less the one
            // before it.
            for (uint32_t i = 0; i < kTile; ++i) {
                uint32_t word;
                std::memcpy(&word, &values[i], 4);
                for (uint32_t b = 0; b < 4; ++b) row[b * kTile + i] = uint8_t(word >> (24 - 8 * b));
            }
            for (size_t j = rowBytes - 1; j > 0; --j) row[j] = uint8_t(row[j] - row[j - 1]);
        } else {
            // Horizontal differencing of the integers, in the file's (this
            // machine's little-endian) byte order.
            std::vector<uint32_t> words(kTile);
            std::memcpy(words.data(), values, rowBytes);
            for (uint32_t i = kTile - 1; i > 0; --i) words[i] -= words[i - 1];
            std::memcpy(row, words.data(), rowBytes);
        }
    }
    uLongf size = compressBound(uLong(bytes.size()));
    out->resize(size);
    if (compress2(out->data(), &size, bytes.data(), uLong(bytes.size()), 6) != Z_OK) return false;
    out->resize(size);
    return true;
}

// The tiles compressed on several threads, each taking the next tile not
// taken, then written in order. The compressed tiles are a fraction of the
// cells, which are held anyway.
template <typename Cell>
bool WriteTiles(TIFF* tif, const std::vector<Cell>& cells, int32_t columns, int32_t rows, Cell noData,
                unsigned threads, std::string* reason) {
    const uint32_t across = (uint32_t(columns) + kTile - 1) / kTile;
    const uint32_t down = (uint32_t(rows) + kTile - 1) / kTile;
    const uint32_t total = across * down;
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    if (threads > 16) threads = 16;
    if (threads > total) threads = total;
    std::vector<std::vector<uint8_t>> compressed(total);
    std::vector<char> failed(total, 0);
    std::atomic<uint32_t> next(0);
    auto work = [&]() {
        for (uint32_t k = next++; k < total; k = next++) {
            try {
                failed[k] = !CompressTile(cells, columns, rows, noData, k / across, k % across, &compressed[k]);
            } catch (const std::bad_alloc&) {
                failed[k] = 1;
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::exception&) {
            break;   // no thread, or no memory for one: those there do the tiles
        }
    }
    work();
    for (std::thread& thread : pool) thread.join();
    for (uint32_t k = 0; k < total; ++k) {
        if (failed[k]) {
            *reason = "out of memory compressing its tiles";
            return false;
        }
        if (TIFFWriteRawTile(tif, k, compressed[k].data(), tmsize_t(compressed[k].size())) < 0) {
            if (reason->empty()) *reason = "libtiff could not write a tile";
            return false;
        }
        std::vector<uint8_t>().swap(compressed[k]);
    }
    return true;
}

std::string MetadataXml(const GridBand& band) {
    const e00grid::Grid& grid = *band.grid;
    std::string xml = "<GDALMetadata>\n";
    auto item = [&xml](const char* name, const std::string& value) {
        xml += std::string("  <Item name=\"") + name + "\" sample=\"0\">" + value + "</Item>\n";
    };
    if (band.statistics) {
        item("STATISTICS_MAXIMUM", Number("%.14g", band.maximum));
        item("STATISTICS_MEAN", Number("%.14g", band.mean));
        item("STATISTICS_MINIMUM", Number("%.14g", band.minimum));
        item("STATISTICS_STDDEV", Number("%.14g", band.stdDev));
        const double cells = double(grid.validCells + grid.noDataCells);
        item("STATISTICS_VALID_PERCENT", Number("%.4g", cells > 0 ? 100.0 * double(grid.validCells) / cells : 0.0));
    }
    if (!band.unit.empty())
        xml += "  <Item name=\"UNITTYPE\" sample=\"0\" role=\"unittype\">" + Escaped(band.unit) + "</Item>\n";
    return xml + "</GDALMetadata>";
}

bool WriteKeys(GTIF* keys, const GridBand& band, std::string* reason) {
    GTIFKeySet(keys, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
    if (band.epsg != 0) {
        GTIFKeySet(keys, GTModelTypeGeoKey, TYPE_SHORT, 1, band.geographic ? ModelTypeGeographic : ModelTypeProjected);
        GTIFKeySet(keys, band.geographic ? GeographicTypeGeoKey : ProjectedCSTypeGeoKey, TYPE_SHORT, 1, band.epsg);
        if (!band.citation.empty()) GTIFKeySet(keys, GTCitationGeoKey, TYPE_ASCII, 0, band.citation.c_str());
    } else if (!band.definition.empty()) {
        // No EPSG entry: the whole definition, as GeoKeys can say it.
        if (!GTIFSetFromProj4(keys, band.definition.c_str())) {
            *reason = "libgeotiff cannot write its coordinate system as GeoKeys (" + band.definition + ")";
            return false;
        }
        if (!band.citation.empty()) GTIFKeySet(keys, GTCitationGeoKey, TYPE_ASCII, 0, band.citation.c_str());
    }
    if (!GTIFWriteKeys(keys)) {
        *reason = "libgeotiff could not write its GeoKeys";
        return false;
    }
    return true;
}

}  // namespace

bool WriteGeoTiff(const std::string& path, const GridBand& band, unsigned threads, std::string* reason) {
    const e00grid::Grid& grid = *band.grid;
    const e00grid::GridHeader& h = grid.header;
    const bool integer = h.cellType == e00grid::CellType::Integer;
    std::string error;
    TiffFile file(path, &error);
    TIFF* tif = file.get();
    if (!tif) {
        *reason = error.empty() ? "libtiff cannot open it" : error;
        return false;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(h.columns));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h.rows));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, integer ? SAMPLEFORMAT_INT : SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, integer ? PREDICTOR_HORIZONTAL : PREDICTOR_FLOATINGPOINT);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
    // Placed by its upper-left corner and its cell size.
    double tiepoint[6] = {0, 0, 0, h.lowerLeftX, h.upperRightY, 0};
    double scale[3] = {h.cellX, h.cellY, 0};
    TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tiepoint);
    TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
    const std::string noData =
        integer ? std::to_string(int64_t(grid.cellNoData)) : Number("%.17g", grid.cellNoData);
    TIFFSetField(tif, kTagGdalNoData, noData.c_str());
    const std::string metadata = MetadataXml(band);
    if (band.statistics || !band.unit.empty()) TIFFSetField(tif, kTagGdalMetadata, metadata.c_str());
    GTIF* keys = file.keys();
    if (!keys) {
        *reason = "libgeotiff cannot add GeoKeys to it";
        return false;
    }
    if (!WriteKeys(keys, band, reason)) return false;
    const bool tiles = integer ? WriteTiles(tif, grid.ints, h.columns, h.rows, int32_t(grid.cellNoData), threads, &error)
                               : WriteTiles(tif, grid.floats, h.columns, h.rows, float(grid.cellNoData), threads, &error);
    if (!tiles || !file.Close()) {
        *reason = error.empty() ? std::string("libtiff could not write it") : error;
        return false;
    }
    return true;
}

#endif

}  // namespace e00view
