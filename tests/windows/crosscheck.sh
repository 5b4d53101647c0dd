#!/bin/sh
# Compares the Windows build, run under Wine, with the Linux build on every
# corpus file and every fixture: rowdigest's report (fltInfo's record, the
# parsed shapes, the rows of several raster loads) and e00view info --json
# (its "crs" member included) must be byte for byte the same, and so must
# e00view render's PNG, SVG, world file and .aux.xml, e00view convert's
# GeoJSON in longitude/latitude and in the coverage's coordinates, its
# GeoPackage (but for the times it records) and a grid's GeoTIFF with its
# .aux.xml; a BMP (an output named .bmp) must hold the picture of the PNG.
# The Windows build must be one with PROJ, SQLite and libtiff
# (scripts/mingw-deps.sh): without them these outputs differ, and fail.
# Usage: crosscheck.sh WIN_BUILD LINUX_BUILD [CORPUS_DIR]
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ $# -lt 2 ]; then
    echo "usage: crosscheck.sh WIN_BUILD LINUX_BUILD [CORPUS_DIR]" >&2
    exit 2
fi
win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
corpus=${3:-${E00_CORPUS_DIR:-$root/../shared/corpus}}
prefix=${E00_WINEPREFIX:-$win/wineprefix}
work=$win/crosscheck
rm -rf "$work"
mkdir -p "$work"

passed=0
failed=0
fail() {
    echo "FAIL: $*"
    failed=$((failed + 1))
}
summary() {
    echo "crosscheck: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# Pictures come from the coverages; the compressed fixtures only have to be
# refused (or read) alike.
pictures=""
if [ -d "$corpus" ] && ls "$corpus"/*.e00 >/dev/null 2>&1; then
    pictures=$(ls "$corpus"/*.e00)
else
    echo "SKIP: the shared corpus is not present at $corpus; cross-checking the fixtures only"
fi
pictures="$pictures $(ls "$root"/samples/*.e00 "$root"/tests/fixtures/*.e00 "$root"/tests/fixtures/projected/*.e00 2>/dev/null)"
grids=$(ls "$root"/tests/fixtures/grids/*.e00 2>/dev/null)
files="$pictures $grids $(ls "$root"/tests/fixtures/compressed/*.e00 2>/dev/null)"

wine_run() {
    "$here/wine-run.sh" "$prefix" "$@"
}

for tool in rowdigest e00view; do
    [ -x "$linux/bin/$tool" ] || fail "$linux/bin/$tool is missing"
    [ -f "$win/bin/$tool.exe" ] || fail "$win/bin/$tool.exe is missing"
done
[ "$failed" -eq 0 ] || { summary; exit 1; }

# rowdigest: one run per build over every file.
# shellcheck disable=SC2086
"$linux/bin/rowdigest" $files >"$work/rows.linux" 2>"$work/rows.linux.err"
linux_status=$?
# shellcheck disable=SC2086
wine_run "$win/bin/rowdigest.exe" $files >"$work/rows.windows" 2>"$work/rows.windows.err"
win_status=$?
if [ "$linux_status" -ne 0 ]; then
    fail "rowdigest (Linux) exited $linux_status: $(tail -n 3 "$work/rows.linux" "$work/rows.linux.err")"
elif [ "$win_status" -ne 0 ]; then
    fail "rowdigest.exe (Wine) exited $win_status: $(tail -n 3 "$work/rows.windows" "$work/rows.windows.err")"
elif cmp -s "$work/rows.linux" "$work/rows.windows"; then
    passed=$((passed + 1))
    echo "ok: rowdigest, $(grep -c '^raster ' "$work/rows.linux") raster loads over $(grep -c '^file ' "$work/rows.linux") files"
else
    fail "rowdigest reports differ (< Linux, > Windows):"
    diff "$work/rows.linux" "$work/rows.windows" | head -n 40
fi

# e00view info --json, file by file, so that a failing file shows alone,
# whole: the "crs" member is PROJ's name for the PRJ section on both builds.
crs_compared=0
for file in $files; do
    name=$(basename "$file")
    "$linux/bin/e00view" info --json "$file" >"$work/$name.linux.json" 2>&1
    linux_status=$?
    # A Windows program ends its lines with CR LF; the text between must agree.
    { wine_run "$win/bin/e00view.exe" info --json "$file" 2>&1; echo $? >"$work/status"; } |
        tr -d '\r' >"$work/$name.windows.json"
    win_status=$(cat "$work/status")
    if [ "$linux_status" -ne "$win_status" ]; then
        fail "e00view info --json $name: exit status $linux_status on Linux, $win_status on Windows"
    elif cmp -s "$work/$name.linux.json" "$work/$name.windows.json"; then
        passed=$((passed + 1))
        crs=$(python3 -c 'import json, sys
for line in sys.stdin:
    try:
        crs = json.loads(line).get("crs")
    except (ValueError, AttributeError):
        continue
    if crs:
        print(json.dumps(crs, ensure_ascii=False)[:100])
        break' <"$work/$name.linux.json")
        if [ -n "$crs" ]; then
            crs_compared=$((crs_compared + 1))
            echo "ok: info --json $name, \"crs\" alike: $crs"
        fi
    else
        fail "e00view info --json $name differs (< Linux, > Windows):"
        diff "$work/$name.linux.json" "$work/$name.windows.json" | head -n 10
    fi
done
echo "crosscheck: info --json compared whole, the \"crs\" member of $crs_compared files among them"

# e00view render: both builds write the same PNG, byte for byte, and the same
# world file. Every coverage at 24 bits, one at every depth; at those depths
# the Windows build's BMP too, which must show the PNG's picture.
# Usage: render_case FILE BPP [bmp]
render_case() {
    file=$1
    bpp=$2
    name=$(basename "$file" .e00).$bpp
    "$linux/bin/e00view" render "$file" --bpp "$bpp" -o "$work/$name.linux.png" --world-file >/dev/null 2>"$work/$name.linux.err"
    linux_status=$?
    wine_run "$win/bin/e00view.exe" render "$file" --bpp "$bpp" -o "$work/$name.windows.png" --world-file >/dev/null 2>"$work/$name.windows.err"
    win_status=$?
    if [ "$linux_status" -ne 0 ] || [ "$win_status" -ne 0 ]; then
        fail "e00view render $name: exit status $linux_status on Linux, $win_status on Windows"
    elif [ "$(head -c 2 "$work/$name.windows.png")" = BM ]; then
        fail "e00view.exe render $name: wrote a BMP where a PNG was asked for; its build found no zlib for MinGW (install libz-mingw-w64-dev: make deps)"
    elif ! cmp -s "$work/$name.linux.png" "$work/$name.windows.png"; then
        fail "e00view render $name: the PNGs differ: $(cmp "$work/$name.linux.png" "$work/$name.windows.png" 2>&1); $(python3 "$here/same_picture.py" "$work/$name.linux.png" "$work/$name.windows.png" 2>&1)"
    # The world files place the pictures alike, digit for digit.
    elif ! cmp -s "$work/$name.linux.pgw" "$work/$name.windows.pgw"; then
        fail "e00view render $name: the world files differ: $(paste -d ' ' "$work/$name.linux.pgw" "$work/$name.windows.pgw" | tr '\n' ';')"
    # And name the same coordinate system, or none on both.
    elif ! same_aux "$work/$name.linux.png.aux.xml" "$work/$name.windows.png.aux.xml"; then
        fail "e00view render $name: the .aux.xml files differ: $aux_verdict"
    else
        passed=$((passed + 1))
    fi
    [ "${3:-}" = bmp ] || return 0
    wine_run "$win/bin/e00view.exe" render "$file" --bpp "$bpp" -o "$work/$name.windows.bmp" --world-file >/dev/null 2>"$work/$name.windows.bmp.err"
    win_status=$?
    if [ "$win_status" -ne 0 ]; then
        fail "e00view.exe render $name.bmp: exit status $win_status: $(cat "$work/$name.windows.bmp.err")"
    elif ! verdict=$(python3 "$here/same_picture.py" "$work/$name.linux.png" "$work/$name.windows.bmp"); then
        fail "e00view.exe render $name.bmp: $verdict"
    elif ! cmp -s "$work/$name.linux.pgw" "$work/$name.windows.bpw"; then
        fail "e00view.exe render $name.bmp: the world files differ: $(paste -d ' ' "$work/$name.linux.pgw" "$work/$name.windows.bpw" | tr '\n' ';')"
    else
        passed=$((passed + 1))
    fi
}
# Two .aux.xml files are alike when both are missing or both hold the same
# bytes; aux_verdict says how they differ.
same_aux() {
    if [ ! -e "$1" ] && [ ! -e "$2" ]; then
        return 0
    elif [ ! -e "$1" ] || [ ! -e "$2" ]; then
        aux_verdict="only one build wrote one ($(ls "$1" "$2" 2>/dev/null))"
        return 1
    elif cmp -s "$1" "$2"; then
        return 0
    fi
    aux_verdict=$(diff "$1" "$2" | head -n 6)
    return 1
}
# SVG (render) and GeoJSON (convert) are text written from the drawing, and
# for GeoJSON the INFO tables: byte for byte the same.
# Usage: text_case FILE COMMAND EXTENSION [OPTION]
text_case() {
    file=$1
    command=$2
    ext=$3
    option=${4:-}
    name=$(basename "$file" .e00)
    # shellcheck disable=SC2086
    "$linux/bin/e00view" "$command" "$file" $option -o "$work/$name.linux.$ext" >/dev/null 2>"$work/$name.$ext.linux.err"
    linux_status=$?
    # shellcheck disable=SC2086
    wine_run "$win/bin/e00view.exe" "$command" "$file" $option -o "$work/$name.windows.$ext" >/dev/null 2>"$work/$name.$ext.windows.err"
    win_status=$?
    if [ "$linux_status" -ne 0 ] || [ "$win_status" -ne 0 ]; then
        fail "e00view $command $name.$ext: exit status $linux_status on Linux, $win_status on Windows"
    elif cmp -s "$work/$name.linux.$ext" "$work/$name.windows.$ext"; then
        passed=$((passed + 1))
    else
        fail "e00view $command $name.$ext differs: $(cmp "$work/$name.linux.$ext" "$work/$name.windows.$ext")"
    fi
}
# A GeoPackage records when each table was written: those times (all of one
# width) are masked, and the rest of the two files must be the same bytes.
gpkg_case() {
    file=$1
    name=$(basename "$file" .e00)
    "$linux/bin/e00view" convert "$file" -o "$work/$name.linux.gpkg" >/dev/null 2>"$work/$name.gpkg.linux.err"
    linux_status=$?
    wine_run "$win/bin/e00view.exe" convert "$file" -o "$work/$name.windows.gpkg" >/dev/null 2>"$work/$name.gpkg.windows.err"
    win_status=$?
    if [ "$linux_status" -ne 0 ] || [ "$win_status" -ne 0 ]; then
        fail "e00view convert $name.gpkg: exit status $linux_status on Linux, $win_status on Windows: $(cat "$work/$name.gpkg.windows.err")"
    elif verdict=$(python3 -c 'import re, sys
stamp = re.compile(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")
a, b = (stamp.sub(b"T" * 24, open(p, "rb").read()) for p in sys.argv[1:])
if a != b:
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    sys.exit("%d and %d bytes, first differing at byte %d" % (len(a), len(b), at))' \
        "$work/$name.linux.gpkg" "$work/$name.windows.gpkg" 2>&1); then
        passed=$((passed + 1))
    else
        fail "e00view convert $name.gpkg differs but for its times: $verdict"
    fi
}
# A grid: its GeoTIFF (the cells, the CRS's keys) and the VAT's .aux.xml.
geotiff_case() {
    file=$1
    name=$(basename "$file" .e00)
    "$linux/bin/e00view" convert --geotiff "$file" -o "$work/$name.linux.tif" >/dev/null 2>"$work/$name.tif.linux.err"
    linux_status=$?
    wine_run "$win/bin/e00view.exe" convert --geotiff "$file" -o "$work/$name.windows.tif" >/dev/null 2>"$work/$name.tif.windows.err"
    win_status=$?
    if [ "$linux_status" -ne 0 ] || [ "$win_status" -ne 0 ]; then
        fail "e00view convert --geotiff $name: exit status $linux_status on Linux, $win_status on Windows: $(cat "$work/$name.tif.windows.err")"
    elif ! cmp -s "$work/$name.linux.tif" "$work/$name.windows.tif"; then
        fail "e00view convert --geotiff $name: the GeoTIFFs differ: $(cmp "$work/$name.linux.tif" "$work/$name.windows.tif" 2>&1)"
    elif ! same_aux "$work/$name.linux.tif.aux.xml" "$work/$name.windows.tif.aux.xml"; then
        fail "e00view convert --geotiff $name: the .aux.xml files differ: $aux_verdict"
    else
        passed=$((passed + 1))
    fi
}
# GeoJSON in longitude/latitude, through PROJ: the same text, but for the
# positions' last bits, which the two C libraries' trigonometry rounds
# differently (same_geojson.py).
lonlat_case() {
    file=$1
    name=$(basename "$file" .e00)
    "$linux/bin/e00view" convert "$file" -o "$work/$name.linux.lonlat.geojson" >/dev/null 2>"$work/$name.lonlat.linux.err"
    linux_status=$?
    wine_run "$win/bin/e00view.exe" convert "$file" -o "$work/$name.windows.lonlat.geojson" >/dev/null 2>"$work/$name.lonlat.windows.err"
    win_status=$?
    if [ "$linux_status" -ne 0 ] || [ "$win_status" -ne 0 ]; then
        fail "e00view convert $name.geojson: exit status $linux_status on Linux, $win_status on Windows: $(cat "$work/$name.lonlat.windows.err")"
    elif verdict=$(python3 "$here/same_geojson.py" "$work/$name.linux.lonlat.geojson" "$work/$name.windows.lonlat.geojson"); then
        passed=$((passed + 1))
        grep -q '^PRJ ' "$file" && echo "ok: convert $name.geojson in longitude/latitude: $verdict"
    else
        fail "e00view convert $name.geojson (longitude/latitude) differs: $verdict"
    fi
}
# convert: GeoJSON in longitude/latitude (through PROJ) and in the
# coverage's own coordinates, and the GeoPackage.
for file in $pictures; do
    render_case "$file" 24
    text_case "$file" render svg
    lonlat_case "$file"
    text_case "$file" convert geojson --keep-coordinates
    gpkg_case "$file"
done
for file in $grids; do
    render_case "$file" 24
    geotiff_case "$file"
done
for bpp in 32 24 16 8 4 1; do
    render_case "$root/tests/fixtures/e00view_polygons.e00" "$bpp" bmp
done

# A batch: workers that each take file after file write what one process
# writes on Linux, and say it in the same order; in the coverages' own
# coordinates, which both builds keep alike.
batch_case() {
    # shellcheck disable=SC2086
    "$linux/bin/e00view" convert -j 1 --keep-coordinates $pictures -o "$work/batch.linux/" >"$work/batch.linux.out" 2>&1
    linux_status=$?
    # shellcheck disable=SC2086
    wine_run "$win/bin/e00view.exe" convert -j 3 --keep-coordinates $pictures -o "$work/batch.windows/" \
        >"$work/batch.windows.out" 2>&1
    win_status=$?
    # Standard output is text on Windows: its lines end in CR LF.
    tr -d '\r' <"$work/batch.windows.out" | sed "s|$work/batch.windows/|$work/batch.linux/|" >"$work/batch.windows.said"
    if [ "$linux_status" -ne 0 ] || [ "$win_status" -ne 0 ]; then
        fail "e00view convert -j 3: exit status $linux_status on Linux (-j 1), $win_status on Windows"
    elif ! cmp -s "$work/batch.linux.out" "$work/batch.windows.said"; then
        fail "e00view convert -j 3 says other things than -j 1 on Linux: $(diff "$work/batch.linux.out" "$work/batch.windows.said" | head -n 6)"
    elif ! diff -r "$work/batch.linux" "$work/batch.windows" >/dev/null; then
        fail "e00view convert -j 3 writes other files than -j 1 on Linux: $(diff -rq "$work/batch.linux" "$work/batch.windows" | head -n 3)"
    else
        passed=$((passed + 1))
    fi
}
batch_case

summary
