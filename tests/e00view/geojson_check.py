#!/usr/bin/env python3
"""e00view convert, checked from outside, layer by layer.

For every fixture and corpus file: every layer written as GeoJSON
(--all-layers) and all of them into one GeoPackage, then
- each GeoJSON layer read back with python's json: one FeatureCollection
  named after its layer; polygons closed, outer rings counter-clockwise,
  holes clockwise and inside them, one feature per PAL record but the
  universe, covering what the walk of the record (done here) covers, and
  valid for shapely except where e00view says the arcs cross (listed),
  and there two segments of the record's walk do cross;
  one arc per ARC record with its numbers and points; one label per LAB
  record; one annotation text per TX6, TX7 and TXT record;
- where GDAL is installed, each layer against GDAL's of the same name
  (PAL, ARC, LAB, TXT): counts, attributes (GDAL's 4-byte reals allowed)
  and geometry; annotation of TX6 and TX7 sections against GDAL's reading
  of the binary coverage avcimport makes of the file; ogr2ogr -f "ESRI
  Shapefile" of every GeoJSON layer, and ogr2ogr -f GeoJSON of every layer
  of our GeoPackage, with the same features; ogrinfo opening the
  GeoPackage without a word on standard error; SQLite's integrity check.
Files of a megabyte or more are left to the benchmark for GDAL: it takes
minutes on them.

usage: geojson_check.py E00VIEW WORK_DIR CORPUS_DIR FILE...
(the corpus's *.e00 files join the FILEs; without the corpus it says so)
Exit status 0 when every check holds.
"""
import json, math, os, re, shutil, sqlite3, struct, subprocess, sys

try:
    from shapely.geometry import shape
    from shapely.ops import unary_union
    from shapely.validation import explain_validity
except ImportError:
    shape = None

failures = []


def fail(name, what):
    failures.append("%s: %s" % (name, what))
    print("FAIL: %s: %s" % (name, what))


# ------------------------------------------------------------ the E00 text

def tokens(line):
    out = []
    for chunk in line.split(" "):
        if chunk:
            out.extend(t for t in re.split(r"(?<=\d)(?=-)", chunk) if t)
    return out


def columns(line, n):
    return [int(line[10 * k:10 * k + 10]) for k in range(n)]


def read_e00(path):
    """The ARC records (numbers and points) of the last ARC section, the
    PAL records' triples, the LAB records (user ID, polygon, x, y) of the
    last LAB section, and the texts (subclass, level, x, y, text)."""
    lines = open(path, "rb").read().decode("latin-1").splitlines()
    arcs, pals, labs, texts = [], [], [], []
    i = 0
    while i < len(lines):
        head = lines[i].lstrip(" ")
        section = head[:4]
        if section not in ("ARC ", "PAL ", "LAB ", "TX6 ", "TX7 ", "TXT "):
            i += 1
            continue
        t = tokens(head)
        double = len(t) > 1 and t[1] == "3"
        i += 1
        if section == "ARC ":
            arcs = []
            while i < len(lines):
                h = [int(v) for v in tokens(lines[i])[:7]]
                i += 1
                if h == [-1, 0, 0, 0, 0, 0, 0]:
                    break
                values = []
                while len(values) < 2 * h[6]:
                    values.extend(float(v) for v in tokens(lines[i])[: 2 if double else 4])
                    i += 1
                arcs.append((h, [(values[k], values[k + 1]) for k in range(0, 2 * h[6], 2)]))
        elif section == "PAL ":
            pals = []
            while i < len(lines):
                t = tokens(lines[i])
                i += 1
                count = int(t[0])
                if count == -1 and all(float(v) == 0 for v in t[1:5]):
                    break
                if double:
                    i += 1
                triples = []
                while len(triples) < count:
                    v = [int(x) for x in tokens(lines[i])]
                    i += 1
                    triples.extend(tuple(v[k:k + 3]) for k in range(0, len(v) - 2, 3))
                pals.append(triples[:count])
        elif section == "LAB ":
            labs = []
            while i < len(lines):
                t = tokens(lines[i])
                i += 1
                rec = (int(t[0]), int(t[1]), float(t[2]), float(t[3]))
                if rec == (-1, 0, 0.0, 0.0):
                    break
                labs.append(rec)
                i += 2 if double else 1
        elif section == "TXT ":
            while i < len(lines):
                h = columns(lines[i], 5) if len(lines[i]) >= 50 else [-1]
                i += 1
                if h[0] == -1:
                    break
                values = []
                for _ in range(6 if double else 4):
                    values.extend(float(v) for v in tokens(lines[i]))
                    i += 1
                n = max(1, (h[4] + 79) // 80)
                text = "".join(lines[i:i + n])[:h[4]].rstrip(" ")
                i += n
                texts.append(("", h[0], values[0], values[4], text, values[14]))
        else:
            while i < len(lines) and lines[i].rstrip(" ") != "JABBERWOCKY":
                subclass = lines[i].rstrip(" ")
                i += 1
                while True:
                    h = columns(lines[i], 7)
                    i += 1
                    if h[0] == -1 and h[1:] == [0] * 6:
                        break
                    height = float(tokens(lines[i + 7])[0])
                    i += 8
                    x, y = (float(v) for v in tokens(lines[i])[:2])
                    i += h[2] + h[3]
                    n = max(1, (h[6] + 79) // 80)
                    text = "".join(lines[i:i + n])[:h[6]].rstrip(" ")
                    i += n
                    texts.append((subclass, h[1], x, y, text, height))
            i += 1
    return arcs, pals, labs, texts


def walk(arcs, triples):
    """The rings of one PAL record: its arcs in order (the first record of a
    number counts), forwards or backwards, a 0 0 0 triple between rings;
    the node two arcs share once; closed."""
    by_number = {}
    for h, pts in arcs:
        by_number.setdefault(h[0], pts)
    rings, ring = [], []

    def finish():
        if ring and ring[0] != ring[-1]:
            ring.append(ring[0])
        if len(ring) >= 4:
            rings.append(list(ring))
        ring.clear()

    for arc, node, poly in triples:
        if arc == 0 and node == 0 and poly == 0:
            finish()
            continue
        pts = by_number.get(abs(arc))
        if pts is None:
            continue
        for p in (pts if arc > 0 else pts[::-1]):
            if all(math.isfinite(c) for c in p) and (not ring or ring[-1] != p):
                ring.append(p)
    finish()
    return rings


# ------------------------------------------------------------ geometry

def area2(ring):
    return sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(ring, ring[1:]))


def inside(p, ring):
    """1 inside, 0 outside, None on the boundary."""
    result = False
    for a, b in zip(ring, ring[1:]):
        cross = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])
        if cross == 0 and min(a[0], b[0]) <= p[0] <= max(a[0], b[0]) and min(a[1], b[1]) <= p[1] <= max(a[1], b[1]):
            return None
        if (a[1] > p[1]) != (b[1] > p[1]):
            if p[0] < a[0] + (p[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]):
                result = not result
    return 1 if result else 0


def rings_of(geometry):
    if geometry is None:
        return []
    if geometry["type"] == "Polygon":
        return list(geometry["coordinates"])
    return [r for poly in geometry["coordinates"] for r in poly]


def even_odd(rings):
    """What a set of rings covers, filled even-odd as the painter fills a path."""
    cover = None
    for r in rings:
        piece = shape({"type": "Polygon", "coordinates": [r]}).buffer(0)
        cover = piece if cover is None else cover.symmetric_difference(piece)
    return cover


def rings_cover(geometry):
    """Even-odd over a geometry's rings, closed where they are left open:
    GDAL makes one polygon of a record's rings whatever their nesting."""
    rings = []
    for r in rings_of(geometry):
        r = [tuple(p) for p in r]
        if r and r[0] != r[-1]:
            r.append(r[0])
        if len(set(r)) >= 3:
            rings.append(r)
    return even_odd(rings)


def side(o, a, b):
    d = (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])
    return (d > 0) - (d < 0)


def arcs_cross(rings):
    """Whether two segments of the walked rings cross, each through the
    other's inside: what no repair of a ring undoes, unlike a stretch run
    out and back or a ring that touches itself."""
    segments = sorted((min(a[0], b[0]), max(a[0], b[0]), min(a[1], b[1]), max(a[1], b[1]), a, b)
                      for r in rings for a, b in zip(r, r[1:]) if a != b)
    for i, (x0, x1, y0, y1, a, b) in enumerate(segments):
        for u0, u1, v0, v1, c, d in segments[i + 1:]:
            if u0 > x1:
                break
            if v0 > y1 or v1 < y0:
                continue
            if side(a, b, c) * side(a, b, d) < 0 and side(c, d, a) * side(c, d, b) < 0:
                return True
    return False


def same_cover(a, b):
    if a is None or b is None:
        return a is None and b is None
    return a.symmetric_difference(b).area <= 1e-9 * max(a.area, b.area, 1e-300)


# ------------------------------------------------------------ our output

def load_layers(name, e00view, path, work):
    out = os.path.join(work, name + ".layers") + os.sep
    if os.path.isdir(out):
        shutil.rmtree(out)
    # The coverage's own coordinates, as the PAL walk, GDAL's default and our
    # GeoPackage have them; lonlat_check.py compares the longitude and latitude.
    run = subprocess.run([e00view, "convert", path, "--all-layers", "--keep-coordinates", "-o", out], capture_output=True)
    if run.returncode != 0:
        fail(name, "e00view convert --all-layers exited %d: %s" % (run.returncode, run.stderr.decode().strip()))
        return None, ""
    layers = {}
    stem = os.path.splitext(os.path.basename(path))[0]
    for layer in ("polygons", "arcs", "labels", "annotation", "nodes"):
        f = os.path.join(out, "%s.%s.geojson" % (stem, layer))
        if os.path.exists(f):
            layers[layer] = (f, json.load(open(f, encoding="utf-8")))
    return layers, run.stderr.decode("utf-8")


def check_nodes(name, doc, arcs):
    """Node k + 1 of the NAT's record k lies where an arc starts or ends at it."""
    ends = {}
    for h, points in arcs:
        if points:
            ends.setdefault(h[2], set()).add(points[0])
            ends.setdefault(h[3], set()).add(points[-1])
    for k, f in enumerate(doc["features"]):
        g = f["geometry"]
        at = tuple(g["coordinates"]) if g else None
        if (at is None) != (k + 1 not in ends) or (at is not None and at not in ends[k + 1]):
            fail(name, "node %d lies at %s, its arcs end at %s" % (k + 1, at, sorted(ends.get(k + 1, ()))))
            return
    print("nodes: %s: %d nodes, each where its arcs end" % (name, len(doc["features"])))


def check_collection(name, layer, doc):
    if doc.get("type") != "FeatureCollection" or doc.get("name") != layer or not isinstance(doc.get("features"), list):
        fail(name, "the %s file is not a FeatureCollection named %s" % (layer, layer))
        return False
    coords = []
    for f in doc["features"]:
        g = f.get("geometry")
        if g:
            if g["type"] == "Point":
                coords.append(g["coordinates"])
            elif g["type"] == "LineString":
                coords.extend(g["coordinates"])
            else:
                coords.extend(p for r in rings_of(g) for p in r)
    if coords:
        xs, ys = [c[0] for c in coords], [c[1] for c in coords]
        if doc.get("bbox") != [min(xs), min(ys), max(xs), max(ys)]:
            fail(name, "%s: bbox %s, the coordinates span %s" % (layer, doc.get("bbox"), [min(xs), min(ys), max(xs), max(ys)]))
    return True


def check_polygons(name, doc, arcs, pals, crossing_said):
    features = doc["features"]
    if len(features) != len(pals) - 1:
        fail(name, "%d polygons for %d PAL records after the universe" % (len(features), len(pals) - 1))
        return
    invalid = []
    for k, f in enumerate(features):
        g = f["geometry"]
        if g is None:
            continue
        if g["type"] not in ("Polygon", "MultiPolygon"):
            fail(name, "polygon %d is a %s" % (k, g["type"]))
            continue
        polys = [g["coordinates"]] if g["type"] == "Polygon" else g["coordinates"]
        for poly in polys:
            for r, ring in enumerate(poly):
                if len(ring) < 4 or ring[0] != ring[-1]:
                    fail(name, "polygon %d has a ring that is not closed" % k)
                elif (area2(ring) > 0) != (r == 0):
                    fail(name, "polygon %d: %s runs %s" % (k, "its outer ring" if r == 0 else "a hole",
                                                           "clockwise" if r == 0 else "counter-clockwise"))
                if r > 0:
                    verdicts = [inside(p, poly[0]) for p in ring]
                    if 0 in verdicts or 1 not in verdicts and None not in verdicts:
                        fail(name, "polygon %d has a hole outside its outer ring" % k)
        if shape is None:
            continue
        ours = shape(g)
        walked = walk(arcs, pals[k + 1])
        if not ours.is_valid:
            invalid.append("PAL record %d%s: %s" % (k + 2, " (%s)" % f["properties"]["NAME"]
                                                    if f["properties"].get("NAME") else "", explain_validity(ours)))
            # A ring that overlaps itself without a crossing is e00view's to repair.
            if not arcs_cross(walked):
                fail(name, "polygon %d is invalid for shapely (%s), though the arcs of PAL record %d do not cross" %
                     (k, explain_validity(ours), k + 2))
        if not same_cover(ours.buffer(0) if not ours.is_valid else ours, even_odd(walked)):
            fail(name, "polygon %d does not cover what PAL record %d walks" % (k, k + 2))
    if shape is None:
        return
    # Invalid only where the arcs cross, and e00view counts those.
    if len(invalid) != crossing_said:
        fail(name, "%d polygons are invalid for shapely, e00view says %d have arcs that cross" %
             (len(invalid), crossing_said))
    print("validity: %s: %d of %d polygons valid%s" % (name, len(features) - len(invalid), len(features),
                                                       "; invalid, where the arcs cross:" if invalid else ""))
    for line in invalid:
        print("  " + line)


def check_arcs(name, doc, arcs):
    features = doc["features"]
    if len(features) != len(arcs):
        fail(name, "%d arcs for %d ARC records" % (len(features), len(arcs)))
        return
    for k, (f, (h, pts)) in enumerate(zip(features, arcs)):
        p = f["properties"]
        if (p.get("FNODE#"), p.get("TNODE#"), p.get("LPOLY#"), p.get("RPOLY#")) != tuple(h[2:6]):
            fail(name, "arc %d: nodes and polygons %s, the record %s" % (k, [p.get(x) for x in ("FNODE#", "TNODE#", "LPOLY#", "RPOLY#")], h[2:6]))
        g = f["geometry"]
        if [tuple(c) for c in (g["coordinates"] if g else [])] != (pts if len(pts) >= 2 else []):
            fail(name, "arc %d: the points differ from the ARC record" % k)


def check_labels(name, doc, labs):
    features = doc["features"]
    got = [(f["properties"]["LABEL-ID"], f["properties"]["POLYGON#"]) + tuple(f["geometry"]["coordinates"])
           for f in features]
    if got != [tuple(l) for l in labs]:
        fail(name, "the labels differ from the LAB records")


def check_annotation(name, doc, texts):
    got = [(f["properties"]["SUBCLASS"] or "", f["properties"]["LEVEL"], f["geometry"]["coordinates"][0],
            f["geometry"]["coordinates"][1], f["properties"]["TEXT"] or "", f["properties"]["HEIGHT"])
           for f in doc["features"]]
    want = [(s, l, x, y, t.encode("latin-1").decode("cp1252", "replace") if t else "", h) for s, l, x, y, t, h in texts]
    if [g[:4] + g[5:] for g in got] != [w[:4] + w[5:] for w in want] or \
            [g[4] for g in got if g[4].isascii()] != [w[4] for w in want if w[4].isascii()]:
        fail(name, "the annotation differs from the text sections: %s, not %s" % (got, want))


# ------------------------------------------------------------ against GDAL

def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def same_value(ours, theirs):
    if isinstance(theirs, float) and isinstance(ours, (int, float)):
        # GDAL widens a 4-byte real to double; ours is the printed decimal.
        return ours == theirs or f32(ours) == f32(theirs)
    if isinstance(theirs, str):
        t = theirs.rstrip(" ")
        if re.fullmatch(r"\d{8}", t) and ours == "%s-%s-%s" % (t[:4], t[4:6], t[6:]):
            return True
        # GDAL passes bytes that are not UTF-8 on as U+FFFD; we decode them.
        if "\ufffd" in t and isinstance(ours, str) and len(ours) == len(t):
            return all(a == b or b == "\ufffd" for a, b in zip(ours, t))
        return ours == t or (ours is None and t == "")
    return ours == theirs


def gdal_features(path, layer, work, tag):
    out = os.path.join(work, "%s.%s.gdal.geojson" % (os.path.basename(path), tag))
    if os.path.exists(out):
        os.remove(out)
    run = subprocess.run(["ogr2ogr", "-f", "GeoJSON", out, path, layer], capture_output=True, text=True)
    if run.returncode != 0:
        return None, run.stderr.strip()
    # GDAL passes bytes of the E00 that are not UTF-8 on as they are.
    return json.load(open(out, encoding="utf-8", errors="replace"))["features"], ""


# GDAL's own fields, and what ours are called.
OWN = {"ARC": {"UserId": None, "FNODE_": "FNODE#", "TNODE_": "TNODE#", "LPOLY_": "LPOLY#", "RPOLY_": "RPOLY#"},
       "LAB": {"ValueId": "LABEL-ID", "PolyId": "POLYGON#"},
       "PAL": {"ArcIds": None},
       "TXT": {"UserId": None, "Text": "TEXT", "Height": "HEIGHT", "Level": "LEVEL"}}


def compare_gdal(name, path, layers, work, point_coverage):
    opened = subprocess.run(["ogrinfo", "-q", path], capture_output=True, text=True)
    if opened.returncode != 0:
        print("SKIP: gdal: %s: GDAL cannot open it: %s" % (name, (opened.stderr.strip().splitlines() or [""])[0]))
        return
    pairs = [("PAL", "polygons"), ("ARC", "arcs"), ("LAB", "labels"), ("TXT", "annotation")]
    for theirs_name, ours_name in pairs:
        theirs, why = gdal_features(path, theirs_name, work, theirs_name)
        mine = layers.get(ours_name, (None, {"features": []}))[1]["features"]
        if theirs is None:
            if mine and theirs_name != "TXT":
                fail(name, "GDAL has no %s layer (%s), ours has %d features" % (theirs_name, why.splitlines()[0] if why else "", len(mine)))
            continue
        if len(theirs) != len(mine):
            fail(name, "GDAL's %s layer has %d features, our %s %d" % (theirs_name, len(theirs), ours_name, len(mine)))
            continue
        departures, same = [], 0
        for k, (a, b) in enumerate(zip(mine, theirs)):
            label = b["properties"].get("NAME") or "feature %d" % (k + 1)
            ok = True
            for key, value in b["properties"].items():
                ours_key = OWN[theirs_name].get(key, key)
                if ours_key is None:
                    continue
                # GDAL's LAB layer joins a polygon coverage's PAT one record off (its label 1 in
                # PAL record 2 gets record 3); the labels' PAT values are checked against the PAL layer.
                if theirs_name == "LAB" and not point_coverage and key not in OWN["LAB"]:
                    continue
                if ours_key not in a["properties"] or not same_value(a["properties"][ours_key], value):
                    fail(name, "%s %s: %s is %r for GDAL, %r here" % (theirs_name, label, key, value, a["properties"].get(ours_key)))
                    ok = False
            ga, gb = a["geometry"], b["geometry"]
            if theirs_name == "PAL":
                if shape is None or ga is None or gb is None:
                    ok = ok and (ga is None) == (gb is None)
                elif not same_cover(shape(ga), rings_cover(gb)):
                    departures.append("%s (PAL record %d): GDAL's rings cover other ground" % (label, k + 2))
                    ok = False
                else:
                    try:
                        theirs_valid = shape(gb).is_valid
                        why_not = "" if theirs_valid else explain_validity(shape(gb))
                    except ValueError as e:
                        theirs_valid, why_not = False, str(e)
                    if theirs_valid != shape(ga).is_valid:
                        departures.append("%s (PAL record %d): GDAL's polygon is %s, ours %s" %
                                          (label, k + 2, "valid" if theirs_valid else why_not,
                                           "valid" if shape(ga).is_valid else explain_validity(shape(ga))))
            elif (ga and ga["coordinates"]) != (gb and gb["coordinates"]):
                fail(name, "%s %s: the geometry differs from GDAL's" % (theirs_name, label))
                ok = False
            same += ok
        what = {"PAL": "the same attributes and the same ground covered",
                "LAB": "the same numbers and points" + ("" if point_coverage else
                                                        " (GDAL joins the PAT one record off: not compared)")}
        print("gdal: %s: %s: %d of %d features as GDAL's %s layer: %s%s" %
              (name, ours_name, same, len(mine), theirs_name,
               what.get(theirs_name, "the same attributes and geometry"),
               "; where GDAL departs from the record:" if departures else ""))
        for d in departures:
            print("  " + d)


def compare_binary_annotation(name, path, layers, work):
    """TX6 and TX7: GDAL reads them only from a binary coverage."""
    if not shutil.which("avcimport"):
        print("SKIP: %s: avcimport (avce00) is not installed; TX6 and TX7 are not compared" % name)
        return
    cover = os.path.join(work, os.path.splitext(os.path.basename(path))[0].lower()[:13])
    for d in (cover, os.path.join(work, "info")):
        if os.path.isdir(d):
            shutil.rmtree(d)
    run = subprocess.run(["avcimport", os.path.abspath(path), os.path.basename(cover)], cwd=work, capture_output=True, text=True)
    if run.returncode != 0:
        fail(name, "avcimport failed: %s" % run.stderr.strip())
        return
    mine = layers.get("annotation", (None, {"features": []}))[1]["features"]
    by_subclass = {}
    for f in mine:
        by_subclass.setdefault((f["properties"]["SUBCLASS"] or "").lower(), []).append(f)
    for subclass, ours in sorted(by_subclass.items()):
        theirs, why = gdal_features(cover, subclass, work, "anno-" + subclass)
        if theirs is None:
            fail(name, "GDAL has no annotation layer %s in the binary coverage: %s" % (subclass, why))
            continue
        got = [(f["properties"]["TEXT"] or "", f["properties"]["HEIGHT"], f["geometry"]["coordinates"]) for f in ours]
        want = [(f["properties"]["Text"], f["properties"]["Height"], f["geometry"]["coordinates"]) for f in theirs]
        if len(got) != len(want) or not all(a[0] == b[0] and same_value(a[1], b[1]) and a[2] == b[2]
                                            for a, b in zip(got, want)):
            fail(name, "annotation %s: ours %s, GDAL's of the binary coverage %s" % (subclass, got, want))
        else:
            print("gdal: %s: annotation %s: %d of %d texts the same as GDAL's of the binary coverage" %
                  (name, subclass, len(got), len(want)))


def round_trips(name, path, layers, e00view, work):
    """Each GeoJSON layer into a shapefile; our GeoPackage back into GeoJSON."""
    for layer, (f, doc) in sorted(layers.items()):
        shp = os.path.join(work, "%s.%s.shp" % (os.path.basename(path), layer))
        for ext in (".shp", ".shx", ".dbf", ".prj", ".cpg"):
            if os.path.exists(shp[:-4] + ext):
                os.remove(shp[:-4] + ext)
        run = subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", shp, f], capture_output=True, text=True)
        if run.returncode != 0 or "ERROR" in run.stderr:
            fail(name, "ogr2ogr -f \"ESRI Shapefile\" of the %s layer: %s" % (layer, run.stderr.strip()))
            continue
        info = subprocess.run(["ogrinfo", "-so", shp, os.path.basename(shp)[:-4]], capture_output=True, text=True)
        count = re.search(r"Feature Count: (\d+)", info.stdout)
        if not count or int(count.group(1)) != len(doc["features"]):
            fail(name, "the %s shapefile holds %s features, the GeoJSON %d" % (layer, count and count.group(1), len(doc["features"])))

    gpkg = os.path.join(work, os.path.basename(path) + ".gpkg")
    run = subprocess.run([e00view, "convert", path, "-o", gpkg], capture_output=True)
    if run.returncode != 0:
        fail(name, "e00view convert -o .gpkg exited %d: %s" % (run.returncode, run.stderr.decode().strip()))
        return
    db = sqlite3.connect(gpkg)
    check = db.execute("PRAGMA integrity_check").fetchall()
    tables = sorted(r[0] for r in db.execute("SELECT table_name FROM gpkg_contents WHERE data_type = 'features'"))
    records = sorted(db.execute("SELECT table_name, identifier FROM gpkg_contents WHERE data_type = 'attributes'"))
    db.close()
    if check != [("ok",)]:
        fail(name, "PRAGMA integrity_check: %s" % check)
    if tables != sorted(layers):
        fail(name, "the GeoPackage holds %s, the GeoJSON files %s" % (tables, sorted(layers)))
    # Every INFO table no layer holds is a table of its own, and the GeoJSON
    # that --layer asks for by the INFO table's name holds the same records.
    layers = dict(layers)
    for table, info_name in records:
        out = os.path.join(work, "%s.%s.geojson" % (os.path.basename(path), table))
        run = subprocess.run([e00view, "convert", path, "--layer", info_name, "-o", out], capture_output=True)
        if run.returncode != 0:
            fail(name, "e00view convert --layer %s exited %d: %s" % (info_name, run.returncode, run.stderr.decode().strip()))
            continue
        layers[table] = (out, json.load(open(out, encoding="utf-8")))
    info = subprocess.run(["ogrinfo", "-q", gpkg], capture_output=True, text=True)
    if info.returncode != 0 or info.stderr.strip():
        fail(name, "ogrinfo on our GeoPackage: exit %d: %s" % (info.returncode, info.stderr.strip()))
    for layer, (f, doc) in sorted(layers.items()):
        out = os.path.join(work, "%s.%s.from-gpkg.geojson" % (os.path.basename(path), layer))
        if os.path.exists(out):
            os.remove(out)
        run = subprocess.run(["ogr2ogr", "-f", "GeoJSON", out, gpkg, layer], capture_output=True, text=True)
        if run.returncode != 0:
            fail(name, "ogr2ogr -f GeoJSON of the GeoPackage's %s: %s" % (layer, run.stderr.strip()))
            continue
        back = json.load(open(out, encoding="utf-8"))["features"]
        if len(back) != len(doc["features"]):
            fail(name, "the GeoPackage's %s has %d features, the GeoJSON %d" % (layer, len(back), len(doc["features"])))
            continue
        for k, (a, b) in enumerate(zip(doc["features"], back)):
            # ogr2ogr writes reals in 15 significant digits.
            if a["properties"].keys() != b["properties"].keys() or not all(
                    a["properties"][key] == value or (isinstance(value, float) and
                                                      math.isclose(a["properties"][key], value, rel_tol=1e-13))
                    for key, value in b["properties"].items()):
                fail(name, "%s feature %d: %s in the GeoPackage, %s in the GeoJSON" % (layer, k, b["properties"], a["properties"]))
                break
            ga, gb = a["geometry"], b["geometry"]
            if ga and gb and ga["type"] == "Polygon":
                ga = {"type": "MultiPolygon", "coordinates": [ga["coordinates"]]}
            if ga != gb:
                fail(name, "%s feature %d: the geometry differs between the GeoPackage and the GeoJSON" % (layer, k))
                break
    print("gpkg: %s: %s: ogrinfo quiet, integrity ok, every layer the same as its GeoJSON and into a shapefile" %
          (name, ", ".join("%s %d" % (l, len(d["features"])) for l, (f, d) in sorted(layers.items()))))


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    e00view, work, corpus, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    if os.path.isdir(corpus):
        files += sorted(os.path.join(corpus, n) for n in os.listdir(corpus) if n.endswith(".e00"))
    else:
        print("SKIP: the shared corpus is not present at %s; checking the fixtures only" % corpus)
    os.makedirs(work, exist_ok=True)
    have_gdal = shutil.which("ogr2ogr") is not None
    if not have_gdal:
        print("SKIP: ogr2ogr is not installed; the comparisons with GDAL are left out")
    if shape is None:
        print("SKIP: python3's shapely is not installed; validity and cover are not checked")
    for path in files:
        name = os.path.basename(path)
        layers, said = load_layers(name, e00view, path, work)
        if layers is None:
            continue
        arcs, pals, labs, texts = read_e00(path)
        crossing = re.search(r"(\d+) polygons? ha(?:s|ve) arcs that cross", said)
        for layer, (f, doc) in layers.items():
            check_collection(name, layer, doc)
        has_nat = re.search(rb"^\S+\.NAT +", open(path, "rb").read(), re.M) is not None
        want = {"polygons": len(pals) > 1, "arcs": bool(arcs), "labels": bool(labs), "annotation": bool(texts),
                "nodes": bool(arcs) and has_nat}
        if sorted(layers) != sorted(k for k, v in want.items() if v):
            fail(name, "layers %s written, the file has %s" % (sorted(layers), sorted(k for k, v in want.items() if v)))
        if "polygons" in layers:
            check_polygons(name, layers["polygons"][1], arcs, pals, int(crossing.group(1)) if crossing else 0)
        if "arcs" in layers:
            check_arcs(name, layers["arcs"][1], arcs)
        if "labels" in layers:
            check_labels(name, layers["labels"][1], labs)
        if "annotation" in layers:
            check_annotation(name, layers["annotation"][1], texts)
        if "nodes" in layers:
            check_nodes(name, layers["nodes"][1], arcs)
        if not have_gdal or os.path.getsize(path) >= 1000000:
            continue
        compare_gdal(name, path, layers, work, len(pals) == 0)
        if any(s for s, *_ in texts):
            compare_binary_annotation(name, path, layers, work)
        round_trips(name, path, layers, e00view, work)
    print("geojson_check: %d files, %d failures" % (len(files), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
