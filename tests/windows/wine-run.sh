#!/bin/sh
# Runs a Windows program of the i686 build under Wine, quietly, in the build's
# own Wine prefix, which it creates on first use. ctest uses it as the
# cross-compiling emulator; the checks call it directly.
# Usage: wine-run.sh PREFIX PROGRAM.exe [ARGS...]
set -eu
if [ $# -lt 2 ]; then
    echo "usage: wine-run.sh PREFIX PROGRAM.exe [ARGS...]" >&2
    exit 2
fi
# Wine takes only an absolute prefix.
mkdir -p "$(dirname "$1")"
prefix=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
WINE=${WINE:-wine}
if ! command -v "$WINE" >/dev/null 2>&1; then
    echo "FAIL: Wine is not installed ('$WINE' not found), so the Windows tests cannot run." >&2
    echo "      Install Debian's wine and wine32 (scripts/install-deps.sh does)." >&2
    exit 125
fi
WINEPREFIX=$prefix
WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install prompts: the programs need neither.
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY

# Tests start in parallel: only one of them may create the prefix.
if [ ! -f "$prefix/system.reg" ]; then
    (
        flock 9
        if [ ! -f "$prefix/system.reg" ]; then
            wineboot -i >/dev/null 2>&1 || true
            wineserver -w || true
        fi
    ) 9>"$prefix.lock"
    if [ ! -f "$prefix/system.reg" ]; then
        echo "FAIL: Wine could not create its prefix at $prefix." >&2
        exit 125
    fi
fi
exec "$WINE" "$@"
