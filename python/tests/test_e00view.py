"""The reader against e00view's own word (info --json) and, where Fiona and
GDAL's tools are installed, against GDAL's reading of the same outputs.

Environment: E00VIEW (the program), E00_FIXTURES_DIR (tests/fixtures),
E00_CORPUS_DIR (the shared corpus; its cases skip, saying so, without it),
E00GRIDGEN (bench/e00gridgen, for a grid of several tiles; skipped without).
"""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

import numpy
import pandas
import pyproj

import e00view

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.environ.get("E00_FIXTURES_DIR", os.path.join(HERE, "..", "..", "tests", "fixtures"))
CORPUS = os.environ.get("E00_CORPUS_DIR", os.path.join(HERE, "..", "..", "..", "shared", "corpus"))


def fixture(*parts):
    return os.path.join(FIXTURES, *parts)


def corpus(name):
    path = os.path.join(CORPUS, name)
    if not os.path.isfile(path):
        raise unittest.SkipTest("no shared corpus at %s: %s not read" % (CORPUS, name))
    return path


def gdal_reading(path, layer):
    """The layer as GDAL (through Fiona) reads e00view's GeoPackage, or None without Fiona."""
    try:
        import fiona  # noqa: F401
        import geopandas
    except ImportError:
        return None
    with tempfile.TemporaryDirectory() as directory:
        target = os.path.join(directory, "c.gpkg")
        subprocess.run([e00view.program(), "convert", path, "-o", target], check=True, capture_output=True)
        return geopandas.read_file(target, layer=layer)


def wkb(shapes):
    return [None if shape is None else shape.wkb for shape in shapes]


class Layers(unittest.TestCase):
    def test_states_polygons_with_their_attributes_and_crs(self):
        path = corpus("states-pat.e00")
        self.assertEqual(e00view.layers(path), ["polygons", "arcs", "labels", "states_bnd"])
        states = e00view.read(path)
        self.assertEqual(len(states), 56)
        self.assertEqual(set(states.geom_type), {"MultiPolygon"})
        self.assertTrue(states.is_valid.all())
        self.assertEqual(states.crs, pyproj.CRS.from_epsg(4269))
        self.assertEqual(dict(states.dtypes.astype(str)),
                         {"AREA": "float64", "PERIMETER": "float64", "STATES#": "int64", "STATES-ID": "int64",
                          "NAME": "object", "FIPS": "object", "geometry": "geometry"})
        self.assertIn("Colorado", set(states["NAME"]))

    def test_default_layer_is_polygons_else_arcs_else_labels(self):
        cases = [("e00view_polygons.e00", "polygons"), ("e00view_arcs.e00", "arcs"),
                 ("layers_points.e00", "labels")]
        for name, expected in cases:
            with self.subTest(name):
                path = fixture(name)
                self.assertEqual(e00view.read(path).geom_type.tolist(),
                                 e00view.read(path, layer=expected).geom_type.tolist())
                self.assertEqual(len(e00view.read(path)), len(e00view.read(path, layer=expected)))

    def test_every_layer_reads_as_gdal_reads_it(self):
        paths = [fixture(n) for n in sorted(os.listdir(FIXTURES)) if n.endswith(".e00")]
        paths += [os.path.join(CORPUS, n) for n in ("states-pat.e00", "test.e00") if os.path.isfile(os.path.join(CORPUS, n))]
        if gdal_reading(fixture("e00view_polygons.e00"), "polygons") is None:
            self.skipTest("Fiona is not installed: nothing to compare with")
        compared = 0
        for path in paths:
            try:
                names = e00view.layers(path)
            except e00view.E00ViewError:
                continue   # the fixtures e00view refuses are the errors' cases
            for layer in names:
                with self.subTest(file=os.path.basename(path), layer=layer):
                    ours = e00view.read(path, layer)
                    theirs = gdal_reading(path, layer)
                    self.assertEqual(len(ours), len(theirs))
                    attributes = [c for c in theirs.columns if c != "geometry"]
                    self.assertEqual([c for c in ours.columns if c != "geometry"], attributes)
                    for column in attributes:
                        expected = theirs[column].reset_index(drop=True)
                        # Fiona hands dates over as text; here they are dates.
                        if pandas.api.types.is_datetime64_any_dtype(ours[column]):
                            expected = pandas.to_datetime(expected)
                        pandas.testing.assert_series_equal(ours[column].reset_index(drop=True), expected,
                                                           check_dtype=False, check_names=False)
                    if "geometry" in theirs.columns and theirs.geometry.notna().any():
                        self.assertEqual(wkb(ours.geometry), wkb(theirs.geometry))
                        if ours.crs is None:
                            # No coordinate system: GDAL makes an undefined one of it.
                            self.assertTrue(theirs.crs is None or "Undefined" in theirs.crs.name, theirs.crs)
                        else:
                            self.assertEqual(ours.crs, theirs.crs)
                    compared += 1
        self.assertGreater(compared, 10)

    def test_crs_is_the_one_info_names(self):
        for name in ("utm-nad27.e00", "albers-nad83.e00", "lambert-nad27.e00"):
            with self.subTest(name):
                path = fixture("projected", name)
                named = e00view.info(path)["crs"]
                layer = e00view.read(path)
                if named["epsg"]:
                    self.assertEqual(layer.crs, pyproj.CRS.from_user_input(named["epsg"]))
                else:
                    self.assertIsNotNone(layer.crs)
                    self.assertTrue(layer.crs.is_projected)

    def test_info_is_e00views_json(self):
        found = e00view.info(fixture("e00view_polygons.e00"))
        self.assertEqual(found["file"], os.path.abspath(fixture("e00view_polygons.e00")))
        self.assertIn("extent", found)


class Grids(unittest.TestCase):
    def check_against_info(self, path, dtype):
        cells, transform, crs = e00view.read_grid(path)
        grid = e00view.info(path)["grid"]
        self.assertEqual(cells.shape, (grid["rows"], grid["columns"]))
        self.assertEqual(cells.dtype, numpy.dtype(dtype))
        self.assertEqual(int(cells.mask.sum()), grid["nodata_cells"])
        self.assertEqual(int(cells.count()), grid["valid_cells"])
        x, y = grid["lower_left"]
        width, height = grid["cell_size"]
        self.assertEqual(transform, (width, 0.0, x, 0.0, -height, y + height * grid["rows"]))
        self.assertEqual(crs, pyproj.CRS.from_epsg(26910))
        return cells

    def test_float_and_integer_grids(self):
        cases = [("elev.e00", "float32"), ("landcover.e00", "int32"), ("landcover.packed.e00", "int32")]
        for name, dtype in cases:
            with self.subTest(name):
                cells = self.check_against_info(fixture("grids", name), dtype)
                statistics = e00view.info(fixture("grids", name))["grid"]["statistics"]
                if dtype == "int32":
                    self.assertEqual((cells.min(), cells.max()), (1, 6))
                else:
                    self.assertAlmostEqual(float(cells.min()), statistics["min"], places=3)
                    self.assertAlmostEqual(float(cells.max()), statistics["max"], places=3)

    def test_grid_of_several_tiles_cell_for_cell_as_gdal_reads_it(self):
        generator = os.environ.get("E00GRIDGEN")
        if not generator or not shutil.which("gdal_translate"):
            self.skipTest("needs E00GRIDGEN and GDAL's gdal_translate")
        with tempfile.TemporaryDirectory() as directory:
            for flags, dtype in (([], "float32"), (["--integer"], "int32")):
                with self.subTest(flags=flags):
                    # 600 x 300: three tiles across, two down, the last ones partial.
                    path = os.path.join(directory, "big.e00")
                    subprocess.run([generator] + flags + ["600", "300", path], check=True, capture_output=True)
                    cells = self.check_against_info(path, dtype)
                    tif = os.path.join(directory, "big.tif")
                    subprocess.run([e00view.program(), "convert", path, "-o", tif], check=True, capture_output=True)
                    text = os.path.join(directory, "big.asc")
                    subprocess.run(["gdal_translate", "-q", "-of", "AAIGrid", tif, text], check=True)
                    with open(text) as f:
                        rows = [line.split() for line in f if line[:1] in "-0123456789 " and len(line.split()) > 2]
                    theirs = numpy.array(rows, dtype=numpy.float64)
                    numpy.testing.assert_array_equal(cells.data.astype(numpy.float64), theirs)


class Failures(unittest.TestCase):
    def test_e00views_sentence_and_status(self):
        with tempfile.TemporaryDirectory() as directory:
            text = os.path.join(directory, "notes.e00")
            with open(text, "w") as f:
                f.write("not an export\n")
            cases = [
                ("missing file", lambda: e00view.read(os.path.join(directory, "absent.e00")), 1,
                 "e00view: cannot open %s: No such file or directory" % os.path.join(directory, "absent.e00")),
                ("not an export", lambda: e00view.read(text), 1, "e00view: %s" % text),
                ("grid asked for shapes", lambda: e00view.read(fixture("grids", "elev.e00")), 1, "GeoTIFF"),
                ("shapes asked for a grid", lambda: e00view.read_grid(fixture("e00view_polygons.e00")), 1,
                 "e00view: "),
                ("info of a missing file", lambda: e00view.info(os.path.join(directory, "absent.e00")), 1,
                 "No such file or directory"),
            ]
            for what, call, status, said in cases:
                with self.subTest(what):
                    with self.assertRaises(e00view.E00ViewError) as caught:
                        call()
                    self.assertEqual(caught.exception.returncode, status)
                    self.assertIn(said, caught.exception.sentence)
                    self.assertEqual(str(caught.exception), caught.exception.sentence)
                    self.assertNotIn("Try 'e00view --help'", caught.exception.sentence)
            # Nothing is written beside the input.
            self.assertEqual(sorted(os.listdir(directory)), ["notes.e00"])

    def test_unknown_layer_names_the_layers(self):
        with self.assertRaises(ValueError) as caught:
            e00view.read(fixture("e00view_polygons.e00"), layer="rivers")
        self.assertIn("polygons", str(caught.exception))

    def test_program_from_E00VIEW_or_PATH(self):
        saved = dict(os.environ)
        try:
            with tempfile.TemporaryDirectory() as directory:
                plain = os.path.join(directory, "e00view")
                with open(plain, "w") as f:
                    f.write("not a program\n")
                os.environ["E00VIEW"] = plain
                with self.assertRaises(e00view.E00ViewError) as caught:
                    e00view.info(fixture("e00view_polygons.e00"))
                self.assertIn("E00VIEW names %s" % plain, caught.exception.sentence)

                os.environ.pop("E00VIEW")
                os.environ["PATH"] = directory
                os.chmod(plain, stat.S_IRWXU)
                self.assertEqual(e00view.program(), plain)
                os.environ["PATH"] = os.path.join(directory, "none")
                with self.assertRaises(e00view.E00ViewError) as caught:
                    e00view.program()
                self.assertIn("not on PATH", caught.exception.sentence)
        finally:
            os.environ.clear()
            os.environ.update(saved)


class Version(unittest.TestCase):
    def test_package_and_program_agree(self):
        said = subprocess.run([e00view.program(), "--version"], capture_output=True, text=True, check=True).stdout
        self.assertEqual(said.split("\n")[0], "e00view " + e00view.__version__)


if __name__ == "__main__":
    unittest.main()
