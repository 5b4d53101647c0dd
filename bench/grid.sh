#!/usr/bin/env bash
# The grid benchmark: e00view convert of a grid export of 4000 x 4000
# floating-point cells (written by e00gridgen) to GeoTIFF, against GDAL's
# gdal_translate turning the same cells, written as an ASCII grid (AAIGrid,
# the closest format GDAL reads), into a GeoTIFF of the same kind (tiled,
# DEFLATE, floating-point predictor), both in this run. Targets: at least 3
# times faster, and a peak memory of at most 1.5 times the raster (4 bytes a
# cell) plus the file.
#
#   bench/grid.sh [BUILD_DIR]     (make bench builds it in Release first)
#
# Settings from the environment:
#   E00_GRID_SIDE   cells a side (default 4000)
#   E00_GRID_WORK   where the inputs and outputs go (default BUILD_DIR/grid-work)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build/bench}
bin=$build/bin
side=${E00_GRID_SIDE:-4000}
work=${E00_GRID_WORK:-$build/grid-work}
target=3

for tool in e00view e00gridgen; do
    if [ ! -x "$bin/$tool" ]; then
        echo "grid.sh: $bin/$tool is missing; build first (make bench)" >&2
        exit 1
    fi
done
mkdir -p "$work"
input=$work/grid$side.e00
asc=$work/grid$side.asc
if [ ! -s "$input" ] || [ ! -s "$asc" ]; then
    "$bin/e00gridgen" "$side" "$side" "$input.tmp" "$asc.tmp"
    mv "$input.tmp" "$input"
    mv "$asc.tmp" "$asc"
fi

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
timer=""
[ -x /usr/bin/time ] && timer=/usr/bin/time

# The best of three runs, since other work on the machine shows in the
# times; with /usr/bin/time, the peak resident memory of the last, in KB.
best_of() {   # COMMAND...: prints "SECONDS PEAK_KB"
    local best="" start end t peak=0
    for _ in 1 2 3; do
        start=$(now)
        if [ -n "$timer" ]; then
            "$timer" -f "%M" -o "$work/peak" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
            peak=$(tail -1 "$work/peak")
        else
            "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
        fi
        end=$(now)
        t=$(elapsed "$start" "$end")
        best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
    done
    echo "$best $peak"
}

rm -f "$work/ours.tif"
read -r ours peak < <(best_of "$bin/e00view" convert "$input" -o "$work/ours.tif")
bytes=$(stat -c %s "$input")
raster=$((side * side * 4))
limit_kb=$(( (raster * 3 / 2 + bytes) / 1024 ))
memory=""
if [ "$peak" -gt 0 ]; then
    verdict=$(awk -v p="$peak" -v l="$limit_kb" 'BEGIN { print (p <= l) ? "met" : "MISSED" }')
    memory="; peak memory $((peak / 1024)) MB, at most 1.5 x the raster ($((raster / 1048576)) MB) + the file ($((bytes / 1048576)) MB) = $((limit_kb / 1024)) MB: $verdict"
fi

if ! command -v gdal_translate >/dev/null 2>&1; then
    echo "grid: $side x $side cells to GeoTIFF: e00view convert $ours s; gdal_translate not installed, no ratio$memory"
    exit 0
fi
rm -f "$work/gdal.tif"
read -r gdal _ < <(best_of gdal_translate -q -of GTiff -co TILED=YES -co COMPRESS=DEFLATE -co PREDICTOR=3 \
                   "$asc" "$work/gdal.tif")
ratio=$(awk -v g="$gdal" -v o="$ours" 'BEGIN { printf "%.1f", g / o }')
speed=$(awk -v r="$ratio" -v t="$target" 'BEGIN { print (r >= t) ? "met" : "MISSED" }')
echo "grid: $side x $side cells to GeoTIFF: e00view convert $ours s, gdal_translate of the same cells as AAIGrid $gdal s: $ratio times faster (target $target: $speed)$memory"
[ "$speed" = met ] && { [ -z "$memory" ] || [ "${memory##*: }" = met ]; }
