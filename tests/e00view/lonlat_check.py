#!/usr/bin/env python3
"""e00view convert's longitude/latitude against GDAL, which reads PRJ
sections with code of its own: for every corpus file and fixture with a PRJ
section, each position e00view writes is looked up by its coordinates in
the coverage (e00view convert --keep-coordinates) among the vertices of
GDAL's ARC and LAB layers, and compared with what ogr2ogr -f GeoJSON -lco
RFC7946=YES makes of the same vertex: within 1e-7 degrees (GDAL's seven
decimals), both letting PROJ take for each point the best operation whose
area of use holds it. info names those operations with the positions each
took. Files whose coordinates e00view keeps are listed with the reason.
render --world-file's .aux.xml is read back with gdalsrsinfo, and so is the
GeoPackage convert writes, which keeps the coverage's coordinates and
names its CRS: by the EPSG code info names, by its WKT where PROJ finds no
code (a copy of the Albers fixture off its EPSG entry), and undefined for a
PRJ section that cannot be read (a copy of the UTM fixture).
Files of a megabyte or more are left out: GDAL takes minutes on them.

usage: lonlat_check.py E00VIEW WORK_DIR CORPUS_DIR FILE...
Exit status 0 when every check holds; 77 (skipped) without GDAL.
"""
import json, math, os, shutil, subprocess, sys

TOLERANCE = 1e-7
failures = []


def fail(name, what):
    failures.append("%s: %s" % (name, what))
    print("FAIL: %s: %s" % (name, what))


def positions(geometry):
    """Every position of a geometry, in order."""
    if geometry is None:
        return []
    kind, c = geometry["type"], geometry["coordinates"]
    if kind == "Point":
        return [c]
    if kind in ("LineString", "MultiPoint"):
        return list(c)
    if kind in ("Polygon", "MultiLineString"):
        return [p for ring in c for p in ring]
    if kind == "MultiPolygon":
        return [p for poly in c for ring in poly for p in ring]
    return []


def key(p):
    return (round(p[0], 6), round(p[1], 6))


def has_prj(path):
    with open(path, "rb") as f:
        return any(line.startswith(b"PRJ ") for line in f)


def e00view_positions(e00view, path, *extra):
    # --partial: a damaged fixture's coordinates are checked all the same.
    run = subprocess.run([e00view, "convert", path, "-o", "-", "--partial"] + list(extra), capture_output=True)
    if run.returncode != 0:
        return None, run.stderr.decode().strip()
    doc = json.loads(run.stdout.decode("utf-8"))
    return [positions(f["geometry"]) for f in doc["features"]], run.stderr.decode().strip()


def gdal_vertices(path, work):
    """GDAL's coverage coordinates of every ARC and LAB vertex, mapped to its longitude/latitude."""
    table = {}
    for layer in ("ARC", "LAB"):
        docs = []
        for options in ([], ["-lco", "RFC7946=YES"]):
            out = os.path.join(work, "%s.%s%s.geojson" % (os.path.basename(path), layer, ".rfc" if options else ""))
            if os.path.exists(out):
                os.remove(out)
            run = subprocess.run(["ogr2ogr", "-f", "GeoJSON"] + options + [out, path, layer],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                return None, (run.stderr.strip().splitlines() or ["no reason given"])[0]
            docs.append(json.load(open(out))["features"])
        for source, lonlat in zip(*docs):
            for p, q in zip(positions(source["geometry"]), positions(lonlat["geometry"])):
                table.setdefault(key(p), q)
    return table, ""


def compare(e00view, path, work):
    name = os.path.basename(path)
    own, _ = e00view_positions(e00view, path, "--keep-coordinates")
    ours, said = e00view_positions(e00view, path)
    if own is None or ours is None:
        fail(name, "e00view convert failed: %s" % said)
        return
    if "keep their own coordinates" in said:
        # No longitude and latitude to compare: e00view says why.
        print("differs: %s: e00view keeps the coverage's coordinates: %s" % (name, said.splitlines()[-1]))
        return
    if said:
        print("note: %s: %s" % (name, said))
    info = json.loads(subprocess.run([e00view, "info", "--json", path], capture_output=True, text=True).stdout)
    operations = "; ".join("%s: %d" % (o["name"], o["positions"]) for o in info["crs"]["operations"])
    table, why = gdal_vertices(path, work)
    if table is None:
        print("SKIP: gdal: %s: ogr2ogr cannot read it: %s" % (name, why))
        return
    compared, largest, missing = 0, 0.0, 0
    for src_feature, lonlat_feature in zip(own, ours):
        for p, q in zip(src_feature, lonlat_feature):
            theirs = table.get(key(p))
            if theirs is None:
                missing += 1
                continue
            diff = max(abs(q[0] - theirs[0]), abs(q[1] - theirs[1]))
            if diff > TOLERANCE:
                metres = math.hypot((q[0] - theirs[0]) * 111320 * math.cos(math.radians(q[1])), (q[1] - theirs[1]) * 110574)
                fail(name, "%r: ours %r, GDAL's %r (%.3g degrees, %.3g m apart; info: %s)" %
                     (p, q, theirs, diff, metres, operations))
                return
            compared += 1
            largest = max(largest, diff)
    if compared == 0:
        fail(name, "no position of ours is a vertex of GDAL's")
        return
    print("gdal: %s: %d positions within %g degrees of GDAL's RFC 7946 output, the largest difference %.3g (%s)%s" %
          (name, compared, TOLERANCE, largest, operations,
           "" if not missing else "; %d not among GDAL's vertices" % missing))


def info_crs(e00view, path):
    """info --json's "crs" member, None when info fails or there is none."""
    info = subprocess.run([e00view, "info", "--json", path], capture_output=True, text=True)
    return json.loads(info.stdout).get("crs") if info.returncode == 0 else None


def check_aux(e00view, path, work):
    """render --world-file's .aux.xml names the CRS that info names."""
    name = os.path.basename(path)
    crs = info_crs(e00view, path)
    if not crs or not crs.get("epsg"):
        return
    picture = os.path.join(work, name + ".png")
    run = subprocess.run([e00view, "render", path, "-o", picture, "--world-file", "--partial"], capture_output=True, text=True)
    if run.returncode != 0 or not os.path.exists(picture + ".aux.xml"):
        fail(name, "render --world-file wrote no %s: %s" % (picture + ".aux.xml", run.stderr.strip()))
        return
    read = subprocess.run(["gdalsrsinfo", "-e", picture], capture_output=True, text=True).stdout
    if crs["epsg"] not in read.split():
        fail(name, "GDAL reads the picture's CRS as %r, info names %s" % (read.strip(), crs["epsg"]))
    else:
        print("gdal: %s: the picture's .aux.xml is %s for GDAL too" % (name, crs["epsg"]))


def gpkg_srs(e00view, path, work, name):
    """gdalsrsinfo's words for the GeoPackage of path, and ogrinfo's layer SRS lines."""
    gpkg = os.path.join(work, name + ".gpkg")
    if os.path.exists(gpkg):
        os.remove(gpkg)
    run = subprocess.run([e00view, "convert", path, "-o", gpkg, "--partial"], capture_output=True, text=True)
    if run.returncode != 0:
        fail(name, "convert -o .gpkg exited %d: %s" % (run.returncode, run.stderr.strip()))
        return None, None
    # -e names the EPSG entry GDAL matches, however loosely; -o proj4 what the file says.
    code = subprocess.run(["gdalsrsinfo", "-e", "-o", "epsg", gpkg], capture_output=True, text=True).stdout
    proj4 = subprocess.run(["gdalsrsinfo", "-o", "proj4", gpkg], capture_output=True, text=True).stdout
    info = subprocess.run(["ogrinfo", "-so", "-al", gpkg], capture_output=True, text=True).stdout
    # GDAL names srs_id -1 so; older versions say (unknown).
    unknown = "Layer SRS WKT:\n(unknown)" in info or 'ENGCRS["Undefined Cartesian SRS"' in info
    return code + proj4, unknown


def check_gpkg(e00view, path, work):
    """The GeoPackage names the CRS info names, by its EPSG code."""
    name = os.path.basename(path)
    crs = info_crs(e00view, path)
    if not crs or not crs.get("epsg"):
        return
    srs, _ = gpkg_srs(e00view, path, work, name)
    if srs is None:
        return
    if crs["epsg"] not in srs.split():
        fail(name, "GDAL reads the GeoPackage's CRS as %r, info names %s" % (srs.strip(), crs["epsg"]))
    else:
        print("gdal: %s: the GeoPackage is %s for GDAL too" % (name, crs["epsg"]))


def check_gpkg_without_epsg(e00view, fixtures, work):
    """A CRS without an EPSG code goes in by its WKT; a PRJ that cannot be read leaves it undefined."""
    cases = [("albers-off-epsg.e00", "albers-nad83.e00", "  29 30  0.000", "  30 30  0.000", "+lat_1=30.5"),
             ("utm-unreadable.e00", "utm-nad27.e00", "Projection    UTM", "Projection    ROBINSON", None)]
    for name, source, old, new, want in cases:
        text = open(os.path.join(fixtures, source)).read()
        if old not in text:
            fail(name, "%s has no %r to change" % (source, old))
            continue
        path = os.path.join(work, name)
        with open(path, "w") as f:
            f.write(text.replace(old, new, 1))
        srs, unknown = gpkg_srs(e00view, path, work, name)
        if srs is None:
            continue
        if want and (want not in srs.split() or unknown):
            fail(name, "GDAL reads the GeoPackage's CRS as %r, not one with %s" % (srs.strip(), want))
        elif not want and not unknown:
            fail(name, "the GeoPackage names a CRS (%r) for a PRJ section that cannot be read" % srs.strip())
        else:
            print("gdal: %s: the GeoPackage's CRS is %s for GDAL" % (name, want and "by its WKT, " + want or "undefined"))


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    e00view, work, corpus, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    if os.path.isdir(corpus):
        files += sorted(os.path.join(corpus, n) for n in os.listdir(corpus) if n.endswith(".e00"))
    else:
        print("SKIP: the shared corpus is not present at %s; checking the fixtures only" % corpus)
    if shutil.which("ogr2ogr") is None or shutil.which("gdalsrsinfo") is None:
        print("SKIP: GDAL (ogr2ogr, gdalsrsinfo) is not installed; nothing to compare with")
        return 77
    os.makedirs(work, exist_ok=True)
    checked = 0
    for path in files:
        if not has_prj(path):
            continue
        if os.path.getsize(path) >= 1000000:
            print("SKIP: %s: a megabyte or more, which GDAL takes minutes over" % os.path.basename(path))
            continue
        checked += 1
        compare(e00view, path, work)
        check_aux(e00view, path, work)
        check_gpkg(e00view, path, work)
    fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "projected")
    check_gpkg_without_epsg(e00view, fixtures, work)
    print("lonlat_check: %d files with a PRJ section, %d failures" % (checked, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
