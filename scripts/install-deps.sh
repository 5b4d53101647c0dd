#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# Runs apt-get through sudo when not root. Set E00_NO_INSTALL=1 to only check.
set -eu

need_i386=0
packages="cmake make g++ g++-multilib googletest pkg-config python3 libfast-float-dev
libpng-dev:i386 zlib1g-dev:i386 libsqlite3-dev:i386 libproj-dev:i386 proj-data locales
libtiff-dev:i386 libgeotiff-dev:i386"
# Extra suites: sanitizers and fuzzing (clang, i386 runtime), valgrind,
# the Windows build (zlib for MinGW, for e00view.exe's PNG) under Wine,
# peers for comparison (GDAL also reads the world files e00view writes),
# the headless browser that checks the SVG output against the PNG,
# mkfs.xfs for the test on a file system with 64-bit inode numbers,
# time for the grid benchmark's peak memory, man and groff for the manual
# page's check, zip for make dist's Windows archive, and the Python
# reader's installer and stack (geopandas, pyproj, tifffile for its grids).
# The libraries Debian has no MinGW build of are built from its source
# packages (scripts/mingw-deps.sh): dpkg-dev unpacks them, tcl makes
# SQLite's amalgamation, sqlite3 makes PROJ's database.
packages="$packages clang libclang-rt-14-dev valgrind libc6-dbg:i386
g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32 gdal-bin e00compr avce00 python3-shapely chromium xfsprogs
time man-db groff-base zip unzip python3-setuptools python3-pip python3-venv python3-geopandas python3-pyproj
python3-tifffile python3-numpy dpkg-dev tcl sqlite3"
if [ -n "${E00_EXTRA_PACKAGES:-}" ]; then packages="$packages $E00_EXTRA_PACKAGES"; fi

# Source packages need deb-src lines beside the deb ones (each list of
# sources gets a copy that names them, once) and their lists fetched.
has_deb_src() {
    grep -qs -e '^deb-src ' -e '^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources
}

missing=""
for p in $packages; do
    case "$p" in *:i386) need_i386=1 ;; esac
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
src_missing=0
ls /var/lib/apt/lists/*_Sources* >/dev/null 2>&1 || src_missing=1
[ -z "$missing" ] && [ "$src_missing" = 0 ] && exit 0

[ -n "$missing" ] && echo "install-deps: missing:$missing"
[ "$src_missing" = 1 ] && echo "install-deps: apt has no deb-src lines, which the MinGW libraries' sources need"
if [ "${E00_NO_INSTALL:-0}" = 1 ]; then
    echo "install-deps: E00_NO_INSTALL is set; install them yourself" >&2
    exit 1
fi
if ! command -v apt-get >/dev/null 2>&1; then
    echo "install-deps: this script needs Debian's apt-get; install:$missing" >&2
    exit 1
fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
if [ "$need_i386" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
if ! has_deb_src; then
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        sed 's/^Types:.*/Types: deb-src/' "$f" | $SUDO tee "${f%.sources}-src.sources" >/dev/null
    done
    if [ -f /etc/apt/sources.list ] && grep -qs '^deb ' /etc/apt/sources.list; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee /etc/apt/sources.list.d/deb-src.list >/dev/null
    fi
fi
$SUDO apt-get update -qq
[ -z "$missing" ] || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
