#!/bin/sh
# Opens an SVG that e00view wrote in a real browser: renders a coverage to
# SVG and to PNG at the same size, screenshots the SVG in headless Chromium
# and compares the two pictures (compare_shot.py). Given OUT_DIR, the
# pictures stay there to be looked at.
# Usage: browser_check.sh BIN_DIR [FILE.e00] [OUT_DIR]
# Exit status 77 (skipped) when Chromium is not installed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ $# -lt 1 ]; then
    echo "usage: browser_check.sh BIN_DIR [FILE.e00] [OUT_DIR]" >&2
    exit 2
fi
bin=$1
input=${2:-$root/samples/us-states.e00}
browser=""
for name in chromium chromium-browser; do
    if command -v "$name" >/dev/null 2>&1; then
        browser=$name
        break
    fi
done
if [ -z "$browser" ]; then
    echo "SKIP: Chromium is not installed (Debian package chromium)"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/e00view_browser_XXXXXX")
out=${3:-$work}
mkdir -p "$out"
profile="$work/profile"
trap 'rm -rf "$work"' EXIT

stem=$(basename "$input" .e00)
# Wide enough that the states' outlines and markers can be told apart.
size="--width 1200 --height 1200"
# shellcheck disable=SC2086
"$bin/e00view" render "$input" -o "$out/$stem.svg" $size >/dev/null || exit 1
# shellcheck disable=SC2086
line=$("$bin/e00view" render "$input" -o "$out/$stem.png" $size) || exit 1
# "FILE -> OUT (W x H, ...)": the picture's size, for the browser window.
dims=$(echo "$line" | sed -n 's/.*(\([0-9]*\) x \([0-9]*\),.*/\1,\2/p')
[ -n "$dims" ] || { echo "FAIL: no size in: $line"; exit 1; }

# The sandbox refuses to start as root; anyone else keeps it.
sandbox=""
[ "$(id -u)" -eq 0 ] && sandbox="--no-sandbox"
# shellcheck disable=SC2086
timeout 120 "$browser" --headless --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" $sandbox --hide-scrollbars \
    --screenshot="$out/$stem.browser.png" --window-size="$dims" \
    "file://$out/$stem.svg" >"$work/browser.log" 2>&1
if [ ! -s "$out/$stem.browser.png" ]; then
    echo "FAIL: $browser wrote no screenshot:"
    tail -n 5 "$work/browser.log"
    exit 1
fi
python3 "$here/compare_shot.py" "$out/$stem.png" "$out/$stem.browser.png" || exit 1
echo "ok: $out/$stem.browser.png (the SVG in $browser) against $out/$stem.png"
