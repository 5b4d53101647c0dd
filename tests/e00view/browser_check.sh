#!/bin/sh
# Opens an SVG that e00view wrote in a real browser: renders a coverage to
# SVG and to PNG at the same size, screenshots the SVG in headless Chromium
# and compares the two pictures (compare_shot.py). Given OUT_DIR, the
# pictures stay there to be looked at.
# Usage: browser_check.sh BIN_DIR [FILE.e00] [OUT_DIR]
# The browser is E00_CHROMIUM when set, else chromium or chromium-browser
# on PATH. Exit status 77 (skipped) only when there is none; a browser that
# is there but does not start fails the check, saying why.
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
if [ -n "${E00_CHROMIUM:-}" ]; then
    # Asked for by name: a wrong setting is a failure, not a reason to skip.
    browser=$(command -v "$E00_CHROMIUM" 2>/dev/null) || browser=""
    if [ -z "$browser" ] || [ ! -x "$browser" ]; then
        echo "FAIL: E00_CHROMIUM is $E00_CHROMIUM, which is not a program that can be run"
        exit 1
    fi
else
    for name in chromium chromium-browser; do
        if command -v "$name" >/dev/null 2>&1; then
            browser=$(command -v "$name")
            break
        fi
    done
fi
if [ -z "$browser" ]; then
    echo "SKIP: Chromium is not installed (Debian package chromium; scripts/install-deps.sh installs it)"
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
rm -f "$out/$stem.browser.png"
# shellcheck disable=SC2086
timeout 120 "$browser" --headless --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" $sandbox --hide-scrollbars \
    --screenshot="$out/$stem.browser.png" --window-size="$dims" \
    "file://$out/$stem.svg" >"$work/browser.log" 2>&1
status=$?
if [ ! -s "$out/$stem.browser.png" ]; then
    case $status in
    124) why="did not finish within 120 s" ;;
    0) why="exited without writing the screenshot" ;;
    *) why="did not start or stopped early (exit status $status)" ;;
    esac
    echo "FAIL: $browser is installed but $why; its last words:"
    tail -n 5 "$work/browser.log"
    exit 1
fi
python3 "$here/compare_shot.py" "$out/$stem.png" "$out/$stem.browser.png" || exit 1
echo "ok: $out/$stem.browser.png (the SVG in $browser) against $out/$stem.png"
