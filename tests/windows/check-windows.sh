#!/bin/sh
# The Windows suite, after both builds: every test program of the i686 build
# under Wine plus the export and import table checks (ctest), then the
# cross-check against the Linux build. Without a working Wine it fails,
# saying so: the Windows build is never taken as tested when it was not run.
# Usage: check-windows.sh WIN_BUILD LINUX_BUILD [JOBS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 2 ]; then
    echo "usage: check-windows.sh WIN_BUILD LINUX_BUILD [JOBS]" >&2
    exit 2
fi
win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
jobs=${3:-2}
prefix=${E00_WINEPREFIX:-$win/wineprefix}
export E00_WINEPREFIX="$prefix"
started=$(date +%s)

if ! command -v wine >/dev/null 2>&1; then
    echo "FAIL: Wine is not installed, so the Windows tests cannot run." >&2
    echo "      Install Debian's wine and wine32:i386 (make deps does, as root)." >&2
    exit 1
fi

# Leave no Wine server of this prefix running once the checks are done.
trap 'WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true' EXIT

# The first start builds the prefix; a program that cannot start here means
# Wine lacks its 32-bit part.
probe=$("$here/wine-run.sh" "$prefix" "$win/bin/rowdigest.exe" 2>&1)
status=$?
if [ "$status" -ne 2 ]; then
    echo "FAIL: Wine cannot run the 32-bit Windows programs of $win (exit status $status):" >&2
    echo "$probe" | tail -n 5 >&2
    echo "      Either the build is incomplete or Wine lacks its 32-bit part:" >&2
    echo "      install Debian's wine32:i386 beside wine (make deps does, as root)." >&2
    exit 1
fi
echo "check-windows: Wine $(wine --version 2>/dev/null) runs the i686 programs (prefix $prefix)"

# Wine serves every contended lock of every thread through one server
# process: the stress test's default of a thread per core runs for minutes
# there (seconds on Linux) and starves the other programs. Four threads
# still run the kernels and the filter concurrently.
E00_STRESS_THREADS=${E00_STRESS_THREADS:-4}
export E00_STRESS_THREADS

status=0
(cd "$win" && ctest --output-on-failure -j "$jobs") || status=1
"$here/crosscheck.sh" "$win" "$linux" || status=1

echo "check-windows: $(($(date +%s) - started)) s under Wine"
if [ "$status" -ne 0 ]; then
    echo "check-windows: FAILED"
fi
exit "$status"
