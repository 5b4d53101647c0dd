#include "write/gpkg_writer.h"

#include <sqlite3.h>
#include <stdint.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "files/os.h"
#include "write/column_names.h"

namespace e00view {

namespace {

// The database and its statements, released on every way out.
class Database {
public:
    Database() = default;
    ~Database() {
        if (db_) sqlite3_close(db_);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    bool Open(const std::string& path, std::string* reason) {
        const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) return Failed(reason);
        return true;
    }
    // Closes it, so that everything is in the file; false when SQLite could not.
    bool Close(std::string* reason) {
        if (sqlite3_close(db_) != SQLITE_OK) return Failed(reason);
        db_ = nullptr;
        return true;
    }
    bool Run(const std::string& sql, std::string* reason) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return Failed(reason);
        return true;
    }
    bool Failed(std::string* reason) const {
        const int code = db_ ? sqlite3_errcode(db_) : SQLITE_NOMEM;
        *reason = code == SQLITE_NOMEM ? "out of memory" : db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        return false;
    }
    sqlite3* get() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Prepare(const Database& db, const std::string& sql, std::string* reason) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) return db.Failed(reason);
        return true;
    }
    // Runs the bound statement once and readies it for the next values.
    bool Step(const Database& db, std::string* reason) {
        const int rc = sqlite3_step(stmt_);
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        if (rc != SQLITE_DONE) return db.Failed(reason);
        return true;
    }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A name as SQL can hold it: SQLite reads a statement only up to a NUL,
// so a NUL, which no name should have, becomes U+FFFD, the character that
// stands for one lost.
std::string SqlName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

// An identifier, safe for every byte; values go in as bound parameters.
std::string Quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : SqlName(name)) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void BindName(sqlite3_stmt* s, int at, const std::string& name) {
    const std::string text = SqlName(name);
    sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// GeoPackage binary: the header with the envelope, then little-endian WKB.
class GeometryBlob {
public:
    void Make(GeometryKind kind, const Feature& feature, int32_t srs) {
        bytes_.clear();
        const Bounds box = FeatureBounds(feature);
        Byte('G');
        Byte('P');
        Byte(0);      // version 1
        Byte(0x03);   // little endian, envelope [minx, maxx, miny, maxy]
        Int(static_cast<uint32_t>(srs));
        Double(box.minX);
        Double(box.maxX);
        Double(box.minY);
        Double(box.maxY);
        switch (kind) {
        case GeometryKind::Point:
            Byte(1);
            Int(1);
            Position(feature.points[0]);
            break;
        case GeometryKind::Line:
            Byte(1);
            Int(2);
            Positions(feature.points);
            break;
        case GeometryKind::Polygon:
            // Every feature a MultiPolygon, as the column's type says.
            Byte(1);
            Int(6);
            Int(static_cast<uint32_t>(feature.polygons.size()));
            for (const Polygon& polygon : feature.polygons) {
                Byte(1);
                Int(3);
                Int(static_cast<uint32_t>(polygon.size()));
                for (const Ring& ring : polygon) Positions(ring);
            }
            break;
        case GeometryKind::None:   // tables have no geometry column
            break;
        }
    }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    void Byte(unsigned char b) { bytes_.push_back(b); }
    void Int(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void Double(double d) {
        uint64_t v;
        std::memcpy(&v, &d, sizeof v);
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void Position(const Point& p) {
        Double(p.x);
        Double(p.y);
    }
    void Positions(const std::vector<Point>& points) {
        Int(static_cast<uint32_t>(points.size()));
        for (const Point& p : points) Position(p);
    }
    std::vector<unsigned char> bytes_;
};

const char* kCoreTables =
    "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY, "
    "organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, "
    "description TEXT);"
    "INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', "
    "'undefined cartesian coordinate reference system');"
    "INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', "
    "'undefined geographic coordinate reference system');"
    "INSERT INTO gpkg_spatial_ref_sys VALUES ('WGS 84 geodetic', 4326, 'EPSG', 4326, "
    "'GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
    "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
    "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AXIS[\"Latitude\",NORTH],"
    "AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"4326\"]]', "
    "'longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid');"
    "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, "
    "identifier TEXT UNIQUE, description TEXT DEFAULT '', "
    "last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')), "
    "min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER, "
    "CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id));"
    "CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL, "
    "geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL, "
    "CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name), "
    "CONSTRAINT uk_gc_table_name UNIQUE (table_name), "
    "CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name), "
    "CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id));"
    "CREATE TABLE gpkg_extensions (table_name TEXT, column_name TEXT, extension_name TEXT NOT NULL, "
    "definition TEXT NOT NULL, scope TEXT NOT NULL, "
    "CONSTRAINT ge_tce UNIQUE (table_name, column_name, extension_name));";

// The coordinate system's row: its EPSG code where known, a number of our
// own for a WKT alone, the undefined cartesian system otherwise.
bool AddCoordinateSystem(Database& db, const CoordinateSystem& crs, int32_t* srs, std::string* reason) {
    if (!crs.Defined()) {
        *srs = -1;
        return true;
    }
    *srs = crs.epsg > 0 ? crs.epsg : 100000;
    const std::string name = crs.name.empty() ? "coordinate system of the coverage" : crs.name;
    const std::string wkt = crs.wkt.empty() ? "undefined" : crs.wkt;
    Statement row;
    if (!row.Prepare(db, "INSERT OR IGNORE INTO gpkg_spatial_ref_sys VALUES (?, ?, ?, ?, ?, '');", reason))
        return false;
    sqlite3_stmt* s = row.get();
    sqlite3_bind_text(s, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, *srs);
    sqlite3_bind_text(s, 3, crs.epsg > 0 ? "EPSG" : "NONE", -1, SQLITE_STATIC);
    sqlite3_bind_int(s, 4, *srs);
    sqlite3_bind_text(s, 5, wkt.data(), static_cast<int>(wkt.size()), SQLITE_TRANSIENT);
    return row.Step(db, reason);
}

const char* SqlType(FieldType type) {
    switch (type) {
    case FieldType::Integer: return "INTEGER";
    case FieldType::Real: return "REAL";
    case FieldType::Date: return "DATE";
    case FieldType::Text: return "TEXT";
    }
    return "TEXT";
}

const char* GeometryTypeName(GeometryKind kind) {
    switch (kind) {
    case GeometryKind::Polygon: return "MULTIPOLYGON";
    case GeometryKind::Line: return "LINESTRING";
    case GeometryKind::Point: return "POINT";
    case GeometryKind::None: break;
    }
    return "GEOMETRY";
}

// The R-tree's triggers, which keep it in step with later edits of the
// table. They call the GeoPackage's SQL functions, which a GIS provides and
// this writer does not, so they are made once the index is filled.
std::string RtreeTriggers(const std::string& t, const std::string& rtree) {
    const std::string name = "rtree_" + t + "_geom";
    const std::string qt = Quoted(t), qr = Quoted(rtree);
    const std::string values = " VALUES (NEW.fid, ST_MinX(NEW.geom), ST_MaxX(NEW.geom), ST_MinY(NEW.geom), "
                               "ST_MaxY(NEW.geom)); END;";
    return "CREATE TRIGGER " + Quoted(name + "_insert") + " AFTER INSERT ON " + qt +
           " WHEN (new.geom NOT NULL AND NOT ST_IsEmpty(NEW.geom)) BEGIN INSERT OR REPLACE INTO " + qr + values +
           "CREATE TRIGGER " + Quoted(name + "_update1") + " AFTER UPDATE OF geom ON " + qt +
           " WHEN OLD.fid = NEW.fid AND (NEW.geom NOTNULL AND NOT ST_IsEmpty(NEW.geom)) BEGIN INSERT OR REPLACE INTO " +
           qr + values + "CREATE TRIGGER " + Quoted(name + "_update2") + " AFTER UPDATE OF geom ON " + qt +
           " WHEN OLD.fid = NEW.fid AND (NEW.geom ISNULL OR ST_IsEmpty(NEW.geom)) BEGIN DELETE FROM " + qr +
           " WHERE id = OLD.fid; END;" + "CREATE TRIGGER " + Quoted(name + "_update3") + " AFTER UPDATE ON " + qt +
           " WHEN OLD.fid != NEW.fid AND (NEW.geom NOTNULL AND NOT ST_IsEmpty(NEW.geom)) BEGIN DELETE FROM " + qr +
           " WHERE id = OLD.fid; INSERT OR REPLACE INTO " + qr + values + "CREATE TRIGGER " +
           Quoted(name + "_update4") + " AFTER UPDATE ON " + qt +
           " WHEN OLD.fid != NEW.fid AND (NEW.geom ISNULL OR ST_IsEmpty(NEW.geom)) BEGIN DELETE FROM " + qr +
           " WHERE id IN (OLD.fid, NEW.fid); END;" + "CREATE TRIGGER " + Quoted(name + "_delete") +
           " AFTER DELETE ON " + qt + " WHEN old.geom NOT NULL BEGIN DELETE FROM " + qr + " WHERE id = OLD.fid; END;";
}

// A null stays unbound, which SQLite takes as NULL.
void BindValue(sqlite3_stmt* s, int at, const Value& v) {
    switch (v.kind) {
    case Value::Null: break;
    case Value::Integer: sqlite3_bind_int64(s, at, v.integer); break;
    case Value::Real: sqlite3_bind_double(s, at, v.real); break;
    case Value::Text: sqlite3_bind_text(s, at, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC); break;
    }
}

// A table of records: its rows, and its row in gpkg_contents as attributes,
// which have no extent and no coordinate system.
bool WriteRecords(Database& db, const Layer& layer, const std::string& table, const std::string& identifier,
                  const std::string& names, const std::string& marks, std::string* reason) {
    Statement insert;
    const std::string values = names.empty() ? " DEFAULT VALUES;" : " (" + names + ") VALUES (" + marks + ");";
    if (!insert.Prepare(db, "INSERT INTO " + table + values, reason)) return false;
    sqlite3_stmt* s = insert.get();
    for (const Feature& feature : layer.features) {
        for (size_t k = 0; k < layer.fields.size() && k < feature.values.size(); ++k)
            BindValue(s, static_cast<int>(k) + 1, feature.values[k]);
        if (!insert.Step(db, reason)) return false;
    }
    Statement contents;
    if (!contents.Prepare(db,
                          "INSERT INTO gpkg_contents (table_name, data_type, identifier, description) "
                          "VALUES (?, 'attributes', ?, ?);",
                          reason))
        return false;
    const std::string description = "the INFO table " + layer.table;
    sqlite3_stmt* c = contents.get();
    BindName(c, 1, layer.name);
    BindName(c, 2, identifier);
    BindName(c, 3, description);
    return contents.Step(db, reason);
}

bool WriteLayer(Database& db, const Layer& layer, const std::string& identifier, int32_t srs, std::string* reason) {
    const std::string table = Quoted(layer.name);
    const bool features = layer.kind != GeometryKind::None;
    std::vector<std::string> taken(std::begin(kOwnColumns), std::end(kOwnColumns));
    std::string columns = "fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, geom " +
                          std::string(GeometryTypeName(layer.kind));
    std::string names = "geom", marks = "?";
    if (!features) {
        // A table without geometry: the key and the items only.
        taken = {"fid"};
        columns = "fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL";
        names.clear();
        marks.clear();
    }
    // The layers have names of their own already; this only keeps the
    // table one SQL can make whatever the fields.
    std::vector<std::string> fieldNames;
    for (const Field& field : layer.fields) fieldNames.push_back(field.name);
    const std::vector<std::string> distinct = DistinctNames(taken, fieldNames);
    for (size_t k = 0; k < layer.fields.size(); ++k) {
        const std::string column = Quoted(distinct[k]);
        columns += ", " + column + " " + SqlType(layer.fields[k].type);
        names += (names.empty() ? "" : ", ") + column;
        marks += marks.empty() ? "?" : ", ?";
    }
    if (!db.Run("CREATE TABLE " + table + " (" + columns + ");", reason)) return false;
    if (!features) return WriteRecords(db, layer, table, identifier, names, marks, reason);

    Statement insert;
    if (!insert.Prepare(db, "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ");", reason)) return false;
    const std::string rtreeName = "rtree_" + layer.name + "_geom";
    const std::string rtree = Quoted(rtreeName);
    if (!db.Run("CREATE VIRTUAL TABLE " + rtree + " USING rtree(id, minx, maxx, miny, maxy);", reason)) return false;
    Statement index;
    if (!index.Prepare(db, "INSERT INTO " + rtree + " VALUES (?, ?, ?, ?, ?);", reason)) return false;

    GeometryBlob blob;
    Bounds extent;
    sqlite3_stmt* s = insert.get();
    for (size_t i = 0; i < layer.features.size(); ++i) {
        const Feature& feature = layer.features[i];
        const bool geometry = feature.HasGeometry();
        if (geometry) {
            blob.Make(layer.kind, feature, srs);
            sqlite3_bind_blob(s, 1, blob.bytes().data(), static_cast<int>(blob.bytes().size()), SQLITE_STATIC);
        }
        for (size_t k = 0; k < layer.fields.size() && k < feature.values.size(); ++k)
            BindValue(s, static_cast<int>(k) + 2, feature.values[k]);
        if (!insert.Step(db, reason)) return false;
        if (!geometry) continue;
        // The fids run 1, 2, ... in a new table.
        const Bounds box = FeatureBounds(feature);
        extent.Add(Point{box.minX, box.minY});
        extent.Add(Point{box.maxX, box.maxY});
        sqlite3_stmt* r = index.get();
        sqlite3_bind_int64(r, 1, static_cast<sqlite3_int64>(i + 1));
        sqlite3_bind_double(r, 2, box.minX);
        sqlite3_bind_double(r, 3, box.maxX);
        sqlite3_bind_double(r, 4, box.minY);
        sqlite3_bind_double(r, 5, box.maxY);
        if (!index.Step(db, reason)) return false;
    }

    Statement contents;
    if (!contents.Prepare(db,
                          "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, min_x, min_y, "
                          "max_x, max_y, srs_id) VALUES (?, 'features', ?, '', ?, ?, ?, ?, ?);",
                          reason))
        return false;
    sqlite3_stmt* c = contents.get();
    BindName(c, 1, layer.name);
    BindName(c, 2, identifier);
    if (!extent.Empty()) {
        sqlite3_bind_double(c, 3, extent.minX);
        sqlite3_bind_double(c, 4, extent.minY);
        sqlite3_bind_double(c, 5, extent.maxX);
        sqlite3_bind_double(c, 6, extent.maxY);
    }
    sqlite3_bind_int(c, 7, srs);
    if (!contents.Step(db, reason)) return false;
    Statement column;
    if (!column.Prepare(db, "INSERT INTO gpkg_geometry_columns VALUES (?, 'geom', ?, ?, 0, 0);", reason)) return false;
    BindName(column.get(), 1, layer.name);
    sqlite3_bind_text(column.get(), 2, GeometryTypeName(layer.kind), -1, SQLITE_STATIC);
    sqlite3_bind_int(column.get(), 3, srs);
    if (!column.Step(db, reason)) return false;
    Statement extension;
    if (!extension.Prepare(db,
                           "INSERT INTO gpkg_extensions VALUES (?, 'geom', 'gpkg_rtree_index', "
                           "'http://www.geopackage.org/spec120/#extension_rtree', 'write-only');",
                           reason))
        return false;
    BindName(extension.get(), 1, layer.name);
    if (!extension.Step(db, reason)) return false;
    return db.Run(RtreeTriggers(layer.name, rtreeName), reason);
}

bool Write(const std::string& path, const LayerSet& layers, std::string* reason) {
    Database db;
    if (!db.Open(path, reason)) return false;
    // The file is new and ours until it is renamed into place: no journal,
    // and one sync of the whole file at the end instead of SQLite's.
    if (!db.Run("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA application_id = 1196444487; "
                "PRAGMA user_version = 10200; BEGIN;",
                reason))
        return false;
    if (!db.Run(kCoreTables, reason)) return false;
    int32_t srs = -1;
    if (!AddCoordinateSystem(db, layers.crs, &srs, reason)) return false;
    // gpkg_contents holds each identifier once: a table of the name of
    // another, or of a layer's, takes a number.
    std::vector<std::string> identifiers;
    for (const Layer& layer : layers.layers)
        identifiers.push_back(layer.kind == GeometryKind::None ? layer.table : layer.name);
    identifiers = DistinctNames({}, identifiers);
    for (size_t i = 0; i < layers.layers.size(); ++i)
        if (!WriteLayer(db, layers.layers[i], identifiers[i], srs, reason)) return false;
    if (!db.Run("COMMIT;", reason)) return false;
    if (!db.Close(reason)) return false;
    // Renamed into place beside a journal of its own, the file would not
    // be what SQLite reads; there should be none, and none of them is
    // anyone's but ours, named after our temporary file.
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
        if (KindAt(path + companion) == PathKind::None) continue;
        RemoveFile(path + companion);
        *reason = "SQLite left " + path + companion + " beside the new database";
        return false;
    }
    return true;
}

// Whether the rollback journal at path would be played back into the
// database beside it: it has content, and its header is not the zeros
// SQLite leaves in a journal it keeps for the next transaction.
bool HotJournal(const std::string& path) {
    std::FILE* file = OpenFile(path, "rb");
    if (!file) return KindAt(path) != PathKind::None;   // there, but unreadable: it may be
    unsigned char header[28] = {};
    const size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    for (size_t i = 0; i < got; ++i)
        if (header[i] != 0) return true;
    return false;
}

}  // namespace

std::string UnfinishedTransaction(const std::string& path, const std::string& target) {
    for (const std::string* name : {&path, &target}) {
        const std::string journal = *name + "-journal", log = *name + "-wal";
        std::string left;
        if (HotJournal(journal))
            left = journal;
        else if (FileSize(log) > 0)
            left = log;
        if (!left.empty())
            return "cannot write " + path + ": " + left +
                   " holds another program's unfinished transaction, which SQLite would apply to the new file; "
                   "it is not ours to roll back or delete, and " + path + " is left as it was";
    }
    return std::string();
}

bool WriteGeoPackage(const std::string& path, const LayerSet& layers, std::string* reason) {
    try {
        return Write(path, layers, reason);
    } catch (const std::bad_alloc&) {
        *reason = "out of memory";
        return false;
    }
}

}  // namespace e00view
