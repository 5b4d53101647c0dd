"""Read E00 (ArcInfo export) coverages into GeoPandas by running e00view.

e00view writes the coverage as a GeoPackage, or its grid as a GeoTIFF, in a
temporary directory; this module reads that back with Python's own sqlite3
(and tifffile for a grid), so that no GDAL is needed and the attributes keep
their types and the layers their coordinate system.

The program is the one the E00VIEW environment variable names, else the
e00view found on PATH.
"""
import datetime
import json
import math
import os
import pathlib
import shutil
import sqlite3
import subprocess
import tempfile
import zlib

__version__ = "1.0.0"
__all__ = ["E00ViewError", "info", "layers", "program", "read", "read_grid"]


class E00ViewError(RuntimeError):
    """e00view failed, or could not be run.

    ``sentence`` is what e00view said (its standard error, as it wrote it),
    ``returncode`` its exit status (None when it did not run), ``command``
    the command line.
    """

    def __init__(self, sentence, returncode=None, command=None):
        super().__init__(sentence)
        self.sentence = sentence
        self.returncode = returncode
        self.command = command


def program():
    """The e00view this module runs: $E00VIEW, else e00view on PATH."""
    named = os.environ.get("E00VIEW")
    if named:
        if not (os.path.isfile(named) and os.access(named, os.X_OK)):
            raise E00ViewError("E00VIEW names %s, which is not a program that can be run" % named)
        return named
    found = shutil.which("e00view")
    if not found:
        raise E00ViewError("e00view is not on PATH: install it, or name it in the E00VIEW environment variable")
    return found


def _run(args):
    command = [program()] + [os.fspath(a) for a in args]
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as error:
        raise E00ViewError("cannot run %s: %s" % (command[0], error.strerror), command=command) from error
    if done.returncode != 0:
        said = [line for line in done.stderr.decode("utf-8", "replace").splitlines()
                if line.strip() and not line.startswith("Try 'e00view --help'")]
        sentence = "\n".join(said) or "e00view ended with exit status %d and said nothing" % done.returncode
        raise E00ViewError(sentence, done.returncode, command)
    return done


def _input(path):
    # Absolute, so that no file name is taken for an option.
    return os.path.abspath(os.fspath(path))


def info(path):
    """What ``e00view info --json`` says of the file, as a dict."""
    return json.loads(_run(["info", _input(path), "--json"]).stdout.decode("utf-8"))


class _GeoPackage:
    """The coverage converted by e00view, open read-only, in a directory of its own."""

    def __init__(self, path):
        self._directory = tempfile.TemporaryDirectory(prefix="e00view-")
        try:
            target = os.path.join(self._directory.name, "coverage.gpkg")
            _run(["convert", _input(path), "-o", target])
            self.db = sqlite3.connect(pathlib.Path(target).as_uri() + "?mode=ro", uri=True)
        except BaseException:
            self._directory.cleanup()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.db.close()
        self._directory.cleanup()

    def contents(self):
        """(name, data type) of each table, in the order e00view wrote them."""
        return self.db.execute("SELECT table_name, data_type FROM gpkg_contents ORDER BY rowid").fetchall()


def layers(path):
    """The names of the file's layers and tables, as read() takes them."""
    with _GeoPackage(path) as gpkg:
        return [name for name, _ in gpkg.contents()]


def read(path, layer=None):
    """A layer of the coverage as a GeoDataFrame.

    ``layer`` is one of layers(path): polygons, arcs, labels, annotation,
    nodes, or an INFO table of the coverage (a GeoDataFrame without
    geometry). By default: polygons, else arcs, else labels, as e00view
    picks one. The attributes keep the types of the INFO items (integers,
    reals, text, dates), the index is the feature id, and the CRS is the
    coverage's, in its own coordinates.
    """
    with _GeoPackage(path) as gpkg:
        contents = gpkg.contents()
        names = [name for name, _ in contents]
        features = [name for name, kind in contents if kind == "features"]
        if layer is None:
            preferred = [name for name in ("polygons", "arcs", "labels") if name in features]
            if not (preferred or features):
                raise ValueError("%s holds no layer of shapes; its tables: %s" % (path, ", ".join(names) or "none"))
            layer = (preferred or features)[0]
        elif layer not in names:
            raise ValueError("%s has no layer %r; its layers: %s" % (path, layer, ", ".join(names)))
        return _read_table(gpkg.db, layer)


def _quoted(name):
    return '"' + name.replace('"', '""') + '"'


def _read_table(db, name):
    import geopandas
    import pandas

    columns = db.execute("PRAGMA table_info(%s)" % _quoted(name)).fetchall()   # cid, name, type, notnull, default, pk
    geometry = db.execute("SELECT column_name, srs_id FROM gpkg_geometry_columns WHERE table_name = ?",
                          (name,)).fetchone()
    key = next((c[1] for c in columns if c[5]), None)
    order = " ORDER BY %s" % _quoted(key) if key else ""
    rows = db.execute("SELECT * FROM %s%s" % (_quoted(name), order)).fetchall()

    index = None
    data = {}
    shapes = None
    for at, column in enumerate(columns):
        values = [row[at] for row in rows]
        if column[1] == key:
            index = pandas.Index(values, name=key, dtype="int64")
        elif geometry and column[1] == geometry[0]:
            shapes = [_wkb(value) for value in values]
        else:
            data[column[1]] = _typed(values, column[2])
    frame = pandas.DataFrame(data, index=index if index is not None else pandas.RangeIndex(len(rows)))
    if shapes is None:
        return geopandas.GeoDataFrame(frame)
    crs = _crs(db, geometry[1])
    series = geopandas.GeoSeries.from_wkb(shapes, index=frame.index, crs=crs)
    return geopandas.GeoDataFrame(frame, geometry=series, crs=crs)


_INTEGERS = {"TINYINT": "int8", "SMALLINT": "int16", "MEDIUMINT": "int32", "INT": "int64", "INTEGER": "int64"}
_REALS = {"FLOAT": "float32", "DOUBLE": "float64", "REAL": "float64"}


def _typed(values, declared):
    """A column of a GeoPackage table as the pandas type of its declared type."""
    import pandas

    base = declared.split("(")[0].strip().upper()
    missing = any(v is None for v in values)
    if base in _INTEGERS:
        dtype = _INTEGERS[base]
        # Integers with gaps keep being integers, in pandas's nullable type.
        return pandas.array(values, dtype=dtype.capitalize()) if missing else pandas.array(values, dtype=dtype)
    if base in _REALS:
        return pandas.array([math.nan if v is None else v for v in values], dtype=_REALS[base])
    if base == "BOOLEAN":
        return pandas.array([None if v is None else bool(v) for v in values], dtype="boolean")
    if base in ("DATE", "DATETIME"):
        try:
            if base == "DATE":
                return pandas.to_datetime(values, format="%Y-%m-%d")
            return pandas.to_datetime(values, utc=True)
        except (ValueError, OverflowError, pandas.errors.OutOfBoundsDatetime):
            # A date pandas cannot hold in nanoseconds stays a date.
            return pandas.array([None if v is None else datetime.date.fromisoformat(v[:10]) for v in values],
                                dtype=object)
    return pandas.array(values, dtype=object)


# The envelope's size in a GeoPackage geometry's header, by its indicator.
_ENVELOPE_BYTES = {0: 0, 1: 32, 2: 48, 3: 48, 4: 64}


def _wkb(blob):
    """The WKB of a GeoPackage geometry: its blob less the header."""
    if blob is None:
        return None
    blob = bytes(blob)
    if blob[:2] != b"GP" or len(blob) < 8:
        raise E00ViewError("a geometry e00view wrote does not begin with a GeoPackage header")
    envelope = (blob[3] >> 1) & 0x07
    if envelope not in _ENVELOPE_BYTES:
        raise E00ViewError("a geometry e00view wrote has an envelope of unknown kind %d" % envelope)
    return blob[8 + _ENVELOPE_BYTES[envelope]:]


def _crs(db, srs_id):
    import pyproj

    row = db.execute("SELECT organization, organization_coordsys_id, definition FROM gpkg_spatial_ref_sys "
                     "WHERE srs_id = ?", (srs_id,)).fetchone()
    if row is None or row[2] == "undefined":
        return None
    if row[0].upper() == "EPSG":
        return pyproj.CRS.from_epsg(row[1])
    return pyproj.CRS.from_wkt(row[2])


def read_grid(path):
    """The grid (GRD section) of the file: (cells, transform, crs).

    ``cells`` is a numpy masked array of rows from the north, 32-bit
    integers or floats as the export holds them, its NoData cells masked
    (their value kept, and as its fill_value). ``transform`` is
    (a, b, c, d, e, f), in affine.Affine's order: x = a * column + b * row + c,
    y = d * column + e * row + f at a cell's upper-left corner. ``crs`` is a
    pyproj CRS by the grid's EPSG code, or None when it has none.
    """
    with tempfile.TemporaryDirectory(prefix="e00view-") as directory:
        target = os.path.join(directory, "grid.tif")
        _run(["convert", _input(path), "--geotiff", "-o", target])
        cells, transform, code, nodata = _read_geotiff(target)
    import numpy
    import pyproj

    if code is None:
        # GeoKeys of a system of its own: the EPSG entry e00view named, if any.
        named = (info(path).get("crs") or {}).get("epsg")
        crs = pyproj.CRS.from_user_input(named) if named else None
    else:
        crs = pyproj.CRS.from_epsg(code)
    if nodata is None:
        mask = numpy.zeros(cells.shape, dtype=bool)
    elif math.isnan(nodata):
        mask = numpy.isnan(cells)
    else:
        nodata = cells.dtype.type(nodata)
        mask = cells == nodata
    return numpy.ma.masked_array(cells, mask=mask, fill_value=nodata), transform, crs


def _read_geotiff(target):
    import tifffile

    with tifffile.TiffFile(target) as tif:
        page = tif.pages[0]
        # tifffile undoes the floating-point predictor only with imagecodecs,
        # which Debian does not ship; that predictor is undone here.
        cells = _floating_point_cells(tif, page) if page.predictor == 3 else page.asarray()
        tags = {tag.name: tag.value for tag in page.tags.values()}
    scale = tags["ModelPixelScaleTag"]
    tie = tags["ModelTiepointTag"]
    transform = (scale[0], 0.0, tie[3] - tie[0] * scale[0], 0.0, -scale[1], tie[4] + tie[1] * scale[1])
    nodata = tags.get("GDAL_NODATA")
    nodata = float(nodata.strip("\x00 ")) if nodata else None
    return cells, transform, _epsg(tags.get("GeoKeyDirectoryTag")), nodata


def _epsg(directory):
    """The EPSG code of ProjectedCSTypeGeoKey or GeographicTypeGeoKey, else None."""
    if not directory or len(directory) < 4:
        return None
    for at in range(4, 4 + 4 * directory[3], 4):
        key, location, _, value = directory[at:at + 4]
        if key in (3072, 2048) and location == 0 and 0 < value < 32767:
            return int(value)
    return None


def _floating_point_cells(tif, page):
    """The cells of a tiled, deflated GeoTIFF with the floating-point predictor.

    Each row of a tile holds its values' bytes in planes, most significant
    first, each byte the difference from the one before it.
    """
    import numpy

    if not page.is_tiled or page.samplesperpixel != 1 or page.compression not in (1, 8, 32946):
        raise E00ViewError("the GeoTIFF e00view wrote is not laid out as tiles of deflated single values")
    size = page.dtype.itemsize
    width, length = page.tilewidth, page.tilelength
    across = -(-page.imagewidth // width)
    down = -(-page.imagelength // length)
    cells = numpy.empty((down * length, across * width), dtype=page.dtype.newbyteorder("="))
    handle = tif.filehandle
    for index, (offset, count) in enumerate(zip(page.dataoffsets, page.databytecounts)):
        handle.seek(offset)
        raw = handle.read(count)
        if page.compression != 1:
            raw = zlib.decompress(raw)
        planes = numpy.frombuffer(raw, dtype=numpy.uint8).reshape(length, size * width)
        planes = numpy.cumsum(planes, axis=1, dtype=numpy.uint8)
        values = numpy.ascontiguousarray(planes.reshape(length, size, width).transpose(0, 2, 1))
        row, column = divmod(index, across)
        cells[row * length:(row + 1) * length, column * width:(column + 1) * width] = \
            values.view(">f%d" % size).reshape(length, width)
    return cells[:page.imagelength, :page.imagewidth]
