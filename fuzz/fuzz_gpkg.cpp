// The input as a coverage file, loaded by e00view through the filter as
// convert -o x.gpkg loads it (the drawing, the scan of the text, the PRJ
// section's coordinate system through PROJ), made into its layers and
// tables in a code page chosen by the input's digest, and written as a
// GeoPackage in a temporary directory. The database is read back: SQLite
// finds it whole, every layer is a table of its features' rows under
// columns of names of their own, the contents list each once, and the
// R-tree holds every feature with a geometry.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "coverage/coverage.h"
#include "coverage/layers.h"
#include "coverage/lonlat.h"
#include "fuzz_host.h"
#include "view_checks.h"
#include "write/column_names.h"
#include "write/gpkg_writer.h"

namespace {

using fuzzhost::Fail;

// The coverage and the database, files of this process rewritten for every
// run and removed when it ends.
class Files {
public:
    Files() {
        const char* dir = std::getenv("TMPDIR");
        const std::string base = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_gpkg-" + std::to_string(getpid());
        input_ = base + ".e00";
        database_ = base + ".gpkg";
    }
    ~Files() {
        std::remove(input_.c_str());
        std::remove(database_.c_str());
    }
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    const std::string& Input(const uint8_t* data, size_t size) {
        Write(input_, data, size);
        return input_;
    }
    // The new empty file the writer takes.
    const std::string& Database() {
        Write(database_, nullptr, 0);
        return database_;
    }

private:
    static void Write(const std::string& path, const uint8_t* data, size_t size) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out) Fail("cannot write a file of the run", 0);
        const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
        if (std::fclose(out) != 0 || !written) Fail("cannot write a file of the run", 0);
    }
    std::string input_, database_;
};

class Reader {
public:
    explicit Reader(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            Fail("SQLite cannot open the GeoPackage", sqlite3_errcode(db_));
    }
    ~Reader() { sqlite3_close(db_); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The rows of a query, each its columns as text (NULL as empty).
    std::vector<std::vector<std::string>> Rows(const std::string& sql, const std::string& bound = std::string()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "fuzz check failed: %s: %s\n", sql.c_str(), sqlite3_errmsg(db_));
            Fail("a query of the GeoPackage does not prepare", sqlite3_errcode(db_));
        }
        if (!bound.empty()) sqlite3_bind_text(stmt, 1, bound.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::vector<std::string>> rows;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int k = 0; k < sqlite3_column_count(stmt); ++k) {
                const unsigned char* text = sqlite3_column_text(stmt, k);
                row.push_back(text ? std::string(reinterpret_cast<const char*>(text),
                                                 static_cast<size_t>(sqlite3_column_bytes(stmt, k)))
                                   : std::string());
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) Fail("a query of the GeoPackage stops", rc);
        return rows;
    }
    long long Count(const std::string& sql) { return std::atoll(Rows(sql).at(0).at(0).c_str()); }

private:
    sqlite3* db_ = nullptr;
};

std::string Quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

void CheckGeoPackage(const std::string& path, const e00view::LayerSet& layers) {
    Reader db(path);
    const auto integrity = db.Rows("PRAGMA integrity_check;");
    if (integrity.size() != 1 || integrity[0][0] != "ok") Fail("PRAGMA integrity_check is not ok", static_cast<long long>(integrity.size()));
    if (db.Count("SELECT count(*) FROM gpkg_contents;") != static_cast<long long>(layers.layers.size()))
        Fail("gpkg_contents does not list every layer once", static_cast<long long>(layers.layers.size()));
    for (size_t i = 0; i < layers.layers.size(); ++i) {
        const e00view::Layer& layer = layers.layers[i];
        const std::string table = Quoted(layer.name);
        const bool features = layer.kind != e00view::GeometryKind::None;
        const auto contents = db.Rows("SELECT data_type FROM gpkg_contents WHERE table_name = ?;", layer.name);
        if (contents.size() != 1 || contents[0][0] != (features ? "features" : "attributes"))
            Fail("a layer not in gpkg_contents as its kind", static_cast<long long>(i));
        if (db.Count("SELECT count(*) FROM " + table + ";") != static_cast<long long>(layer.features.size()))
            Fail("a layer's table without a row per feature", static_cast<long long>(i));
        // The key, the geometry and a column per field, of names of their own.
        const auto columns = db.Rows("SELECT name FROM pragma_table_info(?);", layer.name);
        if (columns.size() != layer.fields.size() + (features ? 2 : 1))
            Fail("a layer's table without a column per field", static_cast<long long>(columns.size()));
        for (size_t k = 0; k < layer.fields.size(); ++k)
            if (columns[k + (features ? 2 : 1)][0] != layer.fields[k].name)
                Fail("a column not named as its field", static_cast<long long>(k));
        if (!features) continue;
        long long placed = 0;
        for (const e00view::Feature& feature : layer.features) placed += feature.HasGeometry() ? 1 : 0;
        if (db.Count("SELECT count(*) FROM " + table + " WHERE geom IS NOT NULL;") != placed ||
            db.Count("SELECT count(*) FROM " + Quoted("rtree_" + layer.name + "_geom") + ";") != placed)
            Fail("a layer whose geometries or R-tree rows are not its features'", static_cast<long long>(i));
    }
    // The coordinate system every feature table names is in the file.
    const long long srs = layers.crs.Defined() ? (layers.crs.epsg > 0 ? layers.crs.epsg : 100000) : -1;
    if (db.Count("SELECT count(*) FROM gpkg_geometry_columns WHERE srs_id != " + std::to_string(srs) + ";") != 0 ||
        db.Count("SELECT count(*) FROM gpkg_spatial_ref_sys WHERE srs_id = " + std::to_string(srs) + ";") != 1)
        Fail("a layer of another coordinate system than the coverage's", srs);
}

}  // namespace

// Most of a run is SQLite's allocations, which the sanitizer's quarantine
// of freed blocks keeps on ever new pages: with 16 MiB of it rather than
// 256 a run takes little more than half the time. SQLite's count of its
// memory, which takes a lock for each allocation, is left off.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Files files;
    const std::string& path = files.Input(data, size);
    uint64_t bits = fuzzhost::Digest(data, size);
    e00view::CoverageRequest request;
    request.path = path;
    request.product = e00view::Product::Drawing;
    request.scan = e00view::Scan::Wanted;
    request.coordinateSystem = true;
    request.showProgress = false;
    e00view::LayerRequest wanted;
    wanted.codePage = static_cast<e00view::CodePage>(bits % 4);
    bits /= 4;
    wanted.labels = bits % 2 == 0;
    request.hideLabels = !wanted.labels;
    {
        const e00view::Coverage coverage = e00view::LoadCoverage(fuzzhost::InProcessFilter(), request);
        if (coverage.ok()) {
            if (coverage.scan.hasProjection && !coverage.crsKnown && coverage.noCrs.compare(0, path.size(), path) != 0)
                Fail("a coordinate system not had without a sentence naming the file", 0);
            std::vector<std::string> notes;
            e00view::LayerSet layers;
            const int32_t result = e00view::BuildLayers(coverage, wanted, path, &layers, &notes);
            if (result != RESULT_OK) Fail("BuildLayers", result);
            fuzzview::CheckLayers(coverage, wanted, layers);
            layers.crs = e00view::LayerCrs(coverage);
            std::string reason;
            const std::string& database = files.Database();
            if (e00view::WriteGeoPackage(database, layers, &reason)) {
                CheckGeoPackage(database, layers);
            } else if (reason != "out of memory") {
                // Nothing an export holds may keep its layers out of a GeoPackage.
                std::fprintf(stderr, "fuzz check failed: the GeoPackage was not written: %s\n", reason.c_str());
                Fail("the GeoPackage was not written", 0);
            }
        } else if (coverage.failure.empty()) {
            Fail("a failed load without its sentence", coverage.result);
        }
    }
    fuzzhost::CheckNothingLeft();
    return 0;
}
