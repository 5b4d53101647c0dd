#!/bin/sh
# Writes OUT/e00view-VERSION-windows-x86.zip from the Windows i686 build:
# e00view.exe, the filter module e00flt.dll and every DLL of the build they
# load (the kernels, and any library built as a DLL), proj.db when the build
# put one beside e00view.exe, the README, BUILD.txt (what e00view.exe
# --version says under Wine: the libraries it has, and what it goes
# without) and LICENSES/ for what is linked in.
# Usage: dist-windows.sh WIN_BUILD OUT VERSION
set -eu
if [ $# -ne 3 ]; then
    echo "usage: dist-windows.sh WIN_BUILD OUT VERSION" >&2
    exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
version=$3
name=e00view-$version-windows-x86
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/$name
mkdir -p "$root/LICENSES"
for f in e00view.exe e00flt.dll; do
    if [ ! -f "$bin/$f" ]; then
        echo "dist-windows: $bin/$f is missing; build the Windows build first (make build-windows)" >&2
        exit 1
    fi
done
objdump=i686-w64-mingw32-objdump
strip=i686-w64-mingw32-strip

# The DLLs a module imports that the build made (or put in its bin): those
# go beside it; the rest are Windows' own.
take() {
    [ -f "$root/$1" ] && return 0
    cp "$bin/$1" "$root/$1"
    for dll in $("$objdump" -p "$bin/$1" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
        found=$(cd "$bin" && ls | grep -i -x -F "$dll" | head -n 1) || true
        if [ -n "$found" ]; then take "$found"; fi
    done
}
take e00view.exe
take e00flt.dll
"$strip" "$root"/*.exe "$root"/*.dll
have_proj_db=no
if [ -f "$bin/proj.db" ]; then
    cp "$bin/proj.db" "$root/proj.db"
    have_proj_db=yes
fi
cp "$repo/README.md" "$root/README.md"

# What the build has, as e00view.exe says it, in the build's own Wine prefix.
if ! "$repo/tests/windows/wine-run.sh" "$build/wineprefix" "$root/e00view.exe" --version > "$work/version.txt" 2> "$work/wine.err"; then
    echo "dist-windows: e00view.exe --version did not run under Wine:" >&2
    tail -n 5 "$work/wine.err" >&2
    exit 1
fi
# The database is named where it lies, which differs once unpacked.
{
    tr -d '\r' < "$work/version.txt" | sed 's/, database .*proj\.db /, database proj.db beside e00view.exe /'
    if [ "$have_proj_db" = no ]; then
        echo "without proj.db: the build put none beside e00view.exe"
    fi
} | sed 's/$/\r/' > "$root/BUILD.txt"

# Licences: the MinGW runtime and zlib, linked into every module, and each
# library e00view.exe names in --version, from the Debian package whose
# source it was built from.
packages=""
note() {
    case " $packages " in *" $1 "*) ;; *) packages="$packages $1" ;; esac
}
owner() {
    dpkg -S "$1" 2>/dev/null | head -n 1 | sed 's/: .*//; s/:.*//'
}
for archive in $(i686-w64-mingw32-g++-posix -print-file-name=libstdc++.a) \
               $(i686-w64-mingw32-gcc-posix -print-libgcc-file-name) \
               /usr/i686-w64-mingw32/lib/libwinpthread.a /usr/i686-w64-mingw32/lib/libz.a \
               /usr/include/fast_float/fast_float.h; do
    [ -f "$archive" ] || continue
    p=$(owner "$(readlink -f "$archive")")
    [ -n "$p" ] && note "$p"
done
versions=$(tr -d '\r' < "$work/version.txt")
echo "$versions" | grep -q '^PROJ ' && note libproj25 && [ "$have_proj_db" = yes ] && note proj-data
echo "$versions" | grep -q '^SQLite ' && note libsqlite3-0
echo "$versions" | grep -q '^libtiff ' && note libtiff6 && note libgeotiff5
{
    echo "What e00view.exe and its DLLs have linked in, and the licence of each:"
    echo "the copyright file of the Debian package it comes from (or whose"
    echo "source it was built from), in this directory."
    echo
    for p in $packages; do
        file=/usr/share/doc/$p/copyright
        if [ ! -f "$file" ]; then
            echo "dist-windows: $file is missing; cannot list $p's licence" >&2
            exit 1
        fi
        cp "$file" "$root/LICENSES/$p.copyright"
        echo "$p: LICENSES/$p.copyright"
    done
} | sed 's/$/\r/' > "$root/LICENSES/README.txt"

rm -f "$out/$name.zip"
(cd "$work" && zip -q -r -X "$out/$name.zip.part" "$name")
mv "$out/$name.zip.part" "$out/$name.zip"
echo "dist-windows: $out/$name.zip ($(du -k "$out/$name.zip" | cut -f1) KiB; $(ls "$root" | tr '\n' ' '))"
