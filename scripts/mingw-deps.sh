#!/bin/sh
# Builds the libraries that Debian ships no MinGW build of (SQLite, libtiff,
# PROJ, libgeotiff) for i686-w64-mingw32, static, from Debian's own source
# packages at the versions of the Linux build's -dev:i386 packages, so that
# both builds of e00view link the same code. apt-get source fetches them and
# applies Debian's patches; each library is built with only what e00view
# needs. The result is cached under CACHE_DIR, keyed by those versions, the
# cross compiler's, MinGW zlib's and this script's own text: a second run
# with the same key builds nothing.
# Prints the prefix (include/, lib/, share/proj/proj.db) on its last line.
# Usage: mingw-deps.sh CACHE_DIR [JOBS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
if [ $# -lt 1 ]; then
    echo "usage: mingw-deps.sh CACHE_DIR [JOBS]" >&2
    exit 2
fi
mkdir -p "$1"
cache=$(cd "$1" && pwd)
jobs=${2:-2}
target=i686-w64-mingw32
toolchain=$root/cmake/mingw-i686.cmake

say() { echo "mingw-deps: $*" >&2; }
die() { say "$*"; exit 1; }

# The source package and version behind each library the Linux build links.
source_of() {
    v=$(dpkg-query -W -f='${source:Package}=${source:Version}' "$1" 2>/dev/null) ||
        die "$1 is not installed, so the version to build is unknown; run 'make deps'"
    echo "$v"
}
sources="$(source_of libsqlite3-dev:i386) $(source_of libtiff-dev:i386) $(source_of libproj-dev:i386) $(source_of libgeotiff-dev:i386)"
command -v $target-gcc-posix >/dev/null 2>&1 || die "no $target-gcc-posix; run 'make deps' (g++-mingw-w64-i686)"
zlib=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev 2>/dev/null) ||
    die "libz-mingw-w64-dev is not installed; run 'make deps'"
key="$sources gcc=$($target-gcc-posix -dumpversion) zlib=$zlib script=$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)"
id=$(echo "$key" | sha256sum | cut -c1-12)
dir=$cache/$id
prefix=$dir/prefix

# Parallel makes share one build of the cache.
exec 9>"$cache/lock"
flock 9
if [ -f "$prefix/.key" ] && [ "$(cat "$prefix/.key")" = "$key" ]; then
    echo "$prefix"
    exit 0
fi

say "building $sources for $target into $dir (once per set of versions)"
started=$(date +%s)
rm -rf "$dir"
mkdir -p "$dir/src" "$dir/logs" "$prefix/include" "$prefix/lib"
# A step's output goes to its log; a failing step shows the log's end.
step() {
    log=$dir/logs/$1.log
    say "$1"
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        die "that step failed; its log is $log"
    fi
}

cd "$dir/src"
for s in $sources; do
    step "fetch-${s%%=*}" apt-get source --only-source "$s"
done
srcdir() { find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1; }
sqlite_src=$(srcdir sqlite3)
tiff_src=$(srcdir tiff)
proj_src=$(srcdir proj)
geotiff_src=$(srcdir libgeotiff)
for d in "$sqlite_src" "$tiff_src" "$proj_src" "$geotiff_src"; do
    [ -n "$d" ] && [ -d "$d" ] || die "apt-get source left no source tree in $dir/src"
done

cmake_lib() {
    lib=$1
    src=$2
    shift 2
    step "configure-$lib" cmake -S "$src" -B "$dir/build/$lib" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DE00_MINGW_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF "$@"
    step "build-$lib" cmake --build "$dir/build/$lib" -j "$jobs"
    step "install-$lib" cmake --install "$dir/build/$lib"
}

# SQLite: the amalgamation, made by the source tree's own tools on this
# machine, compiled with the defines of Debian's build, which decide what a
# GeoPackage's file holds (secure delete, the R*Tree).
sqlite_build=$dir/build/sqlite3
mkdir -p "$sqlite_build"
cd "$sqlite_build"
step configure-sqlite3 "$sqlite_src/configure" --disable-tcl --disable-readline
step amalgamation-sqlite3 make sqlite3.c
sqlite_defines="-DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3
-DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY
-DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW
-DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
-DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_FTS4
-DSQLITE_ENABLE_FTS5 -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_OMIT_LOAD_EXTENSION"
# shellcheck disable=SC2086
step compile-sqlite3 $target-gcc-posix -O2 -fno-strict-aliasing $sqlite_defines -c sqlite3.c -o sqlite3.o
step archive-sqlite3 $target-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o
cp sqlite3.h sqlite3ext.h "$prefix/include/"

# libtiff: Deflate through MinGW zlib, its built-in codecs, no tools.
cmake_lib tiff "$tiff_src" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dcxx=OFF -Dzlib=ON -Dlibdeflate=OFF -Dpixarlog=OFF -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF \
    -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dtiff-opengl=OFF -Dsphinx=OFF

# PROJ: the library and proj.db (made with this machine's sqlite3), with
# TIFF grids as Debian's has them, no network, no programs, no tests.
cmake_lib proj "$proj_src" -DENABLE_CURL=OFF -DBUILD_APPS=OFF -DBUILD_TESTING=OFF -DBUILD_PROJSYNC=OFF \
    -DENABLE_TIFF=ON -DSQLITE3_INCLUDE_DIR="$prefix/include" -DSQLITE3_LIBRARY="$prefix/lib/libsqlite3.a" \
    -DTIFF_INCLUDE_DIR="$prefix/include" -DTIFF_LIBRARY="$prefix/lib/libtiff.a"

# libgeotiff: the library alone, over that PROJ and libtiff, its headers
# in include/geotiff as Debian's. Its configure links a test of libtiff,
# which as a static library needs zlib after it.
cmake_lib geotiff "$geotiff_src" -DGEOTIFF_INCLUDE_SUBDIR=include/geotiff -DWITH_UTILITIES=OFF \
    -DWITH_JPEG=OFF -DWITH_ZLIB=OFF -DWITH_TIFF=ON \
    -DPROJ_INCLUDE_DIR="$prefix/include" -DPROJ_LIBRARY="$prefix/lib/libproj.a" \
    -DTIFF_INCLUDE_DIR="$prefix/include" -DTIFF_LIBRARY="$prefix/lib/libtiff.a;/usr/$target/lib/libz.a"

[ -f "$prefix/share/proj/proj.db" ] || die "PROJ's build made no proj.db"
# The sources and objects are not needed once installed.
rm -rf "$dir/src" "$dir/build"
# Older keys' builds go: one cache at a time.
for old in "$cache"/*/; do
    [ "${old%/}" = "$dir" ] || rm -rf "$old"
done
echo "$key" >"$prefix/.key"
say "built in $(($(date +%s) - started)) s"
echo "$prefix"
