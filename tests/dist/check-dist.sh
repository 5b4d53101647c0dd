#!/bin/sh
# Runs make dist's archives where they are meant to run. The Linux one is
# unpacked into a directory that holds nothing else but the data, and run
# there by chroot: no system library, loader or shell is within reach, so
# it runs only on what it carries. Its outputs must be the build's own,
# byte for byte. The Windows one runs under Wine in a prefix made for it.
# Usage: check-dist.sh DIST VERSION LINUX_BUILD
set -u
if [ $# -ne 3 ]; then
    echo "usage: check-dist.sh DIST VERSION LINUX_BUILD" >&2
    exit 2
fi
repo=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "$1" && pwd)
version=$2
build=$(cd "$3" && pwd)
corpus=${E00_CORPUS_DIR:-$repo/../shared/corpus}
tmp=$(mktemp -d)
mounted=""
prefix=""
cleanup() {
    if [ -n "$mounted" ]; then umount "$mounted" 2>/dev/null || true; fi
    if [ -n "$prefix" ]; then WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# ---------------------------------------------------------------- Linux
linux=e00view-$version-linux-x86
root=$tmp/root
mkdir -p "$root/data" "$root/out" "$root/proc"
tar -C "$root" -xzf "$dist/$linux.tar.gz" || { echo "FAIL: cannot unpack $linux.tar.gz" >&2; exit 1; }
cp "$repo/tests/fixtures/e00view_polygons.e00" "$repo/tests/fixtures/projected/utm-nad27.e00" \
   "$repo/tests/fixtures/grids/elev.e00" "$root/data/"
if [ -f "$corpus/states-pat.e00" ]; then
    cp "$corpus/states-pat.e00" "$root/data/"
else
    echo "check-dist: no shared corpus at $corpus; the archive runs on the fixtures alone"
fi

# chroot as root; else in a user namespace of our own; else, saying so,
# the nearest thing: an empty environment, and ldd showing that every
# library resolves inside the archive.
if [ "$(id -u)" -eq 0 ]; then
    enter="chroot $root"
    # A system has /proc: the batch's workers start again through it.
    if mount -t proc proc "$root/proc" 2>/dev/null; then mounted=$root/proc; fi
elif unshare -r true 2>/dev/null; then
    enter="unshare -r chroot $root"
else
    enter=""
    echo "check-dist: neither root nor user namespaces here: no chroot; running in an empty environment instead"
fi
# Each run is bounded, so that a hang fails the check rather than stalls it.
limit="timeout ${E00_DIST_RUN_SECONDS:-300}"
run() {
    if [ -n "$enter" ]; then
        $limit $enter "/$linux/bin/e00view" "$@"
    else
        (cd "$root" && $limit env -i LD_LIBRARY_PATH= "$root/$linux/bin/e00view" "$@")
    fi
}
here() {
    if [ -n "$enter" ]; then echo "$1"; else echo "$root$1"; fi
}
if [ -z "$enter" ]; then
    outside=$(env -i "$root/$linux/lib/ld-linux.so.2" --inhibit-cache \
              --library-path "$root/$linux/lib/e00view:$root/$linux/lib" --list "$root/$linux/lib/e00view/e00view" |
              grep "=>" | grep -v "$root/$linux/lib" || true)
    [ -z "$outside" ] || fail "libraries resolve outside the archive: $outside"
fi

echo "check-dist: $linux in $(if [ -n "$enter" ]; then echo "a chroot holding only:"; else echo "$root:"; fi) $(ls "$root" | tr '\n' ' ')"
run --version > "$tmp/version.txt" 2>&1 || fail "e00view --version failed in the chroot: $(cat "$tmp/version.txt")"
cat "$tmp/version.txt"
[ "$(head -n 1 "$tmp/version.txt")" = "e00view $version" ] || fail "--version does not begin 'e00view $version'"
grep -q "^PROJ .*, database $(here "/$linux")/share/proj/proj.db " "$tmp/version.txt" ||
    fail "the archive's PROJ does not read the archive's proj.db"

compare() {   # compare WHAT OUT_IN_CHROOT ARGS...: the same bytes from the build's e00view
    what=$1
    out=$2
    shift 2
    if ! run "$@" -o "$(here "/out/$out")" > "$tmp/run.txt" 2>&1; then
        fail "$what failed in the chroot: $(cat "$tmp/run.txt")"
        return
    fi
    cat "$tmp/run.txt"
    local_args=""
    for a in "$@"; do
        case "$a" in /data/*) local_args="$local_args $root$a" ;; *) local_args="$local_args $a" ;; esac
    done
    # shellcheck disable=SC2086
    "$build/bin/e00view" $local_args -o "$tmp/$out" > /dev/null 2>&1
    cmp -s "$root/out/$out" "$tmp/$out" || fail "$what: the archive's $out differs from the build's"
}
data=$(here /data)
compare "convert to GeoJSON in longitude/latitude" utm.geojson convert "$data/utm-nad27.e00"
compare "render to PNG" polygons.png render "$data/e00view_polygons.e00"
compare "convert a grid to GeoTIFF" elev.tif convert "$data/elev.e00"
if [ -f "$root/data/states-pat.e00" ]; then
    compare "convert to GeoJSON" states.geojson convert "$data/states-pat.e00"
    run convert "$data/states-pat.e00" -o "$(here /out/states.gpkg)" || fail "convert to GeoPackage failed in the chroot"
fi
# Several files at once: workers, started again through the bundled loader.
if ! run render "$data/e00view_polygons.e00" "$data/utm-nad27.e00" -j 2 -o "$(here /out/pictures/)" > "$tmp/run.txt" 2>&1; then
    fail "render -j 2 failed in the chroot: $(cat "$tmp/run.txt")"
fi
[ -s "$root/out/pictures/utm-nad27.png" ] || fail "render -j 2 wrote no out/pictures/utm-nad27.png"
if [ -n "$mounted" ]; then umount "$mounted" && mounted=""; fi
for f in LICENSES/README.txt LICENSES/libproj25.copyright LICENSES/libsqlite3-0.copyright LICENSES/libtiff6.copyright \
         LICENSES/libc6.copyright share/man/man1/e00view.1 README.md BUILD.txt; do
    [ -s "$root/$linux/$f" ] || fail "$linux.tar.gz lacks $f"
done

# ---------------------------------------------------------------- Windows
windows=e00view-$version-windows-x86
mkdir -p "$tmp/win"
(cd "$tmp/win" && unzip -q "$dist/$windows.zip") || { fail "cannot unpack $windows.zip"; }
for f in e00view.exe e00flt.dll README.md BUILD.txt LICENSES/README.txt; do
    [ -s "$tmp/win/$windows/$f" ] || fail "$windows.zip lacks $f"
done
if ! command -v wine >/dev/null 2>&1; then
    fail "Wine is not installed: the Windows archive cannot be run (make deps installs it)"
else
    prefix=$tmp/wineprefix
    export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    cp "$repo/tests/fixtures/e00view_polygons.e00" "$tmp/win/"
    cd "$tmp/win"
    if $limit wine "$windows/e00view.exe" --version > version.txt 2> wine.err; then
        tr -d '\r' < version.txt
        tr -d '\r' < version.txt | grep -q "^e00view $version\$" || fail "e00view.exe --version does not say e00view $version"
        # BUILD.txt says what --version says, and whether proj.db came along.
        tr -d '\r' < "$windows/BUILD.txt" | grep -v '^without proj.db' > build.txt
        tr -d '\r' < version.txt | sed 's/, database .*proj\.db /, database proj.db beside e00view.exe /' |
            cmp -s - build.txt || fail "BUILD.txt is not what e00view.exe --version says"
        tr -d '\r' < version.txt | grep -q "^PROJ .*, database .*e00view-$version-windows-x86.proj\.db " ||
            fail "e00view.exe does not read the proj.db beside it"
        if [ -f "$windows/proj.db" ] && grep -q "without proj.db" "$windows/BUILD.txt"; then
            fail "BUILD.txt says there is no proj.db, and there is"
        fi
        $limit wine "$windows/e00view.exe" render e00view_polygons.e00 -o polygons.png || fail "e00view.exe render failed"
        "$build/bin/e00view" render e00view_polygons.e00 -o linux.png >/dev/null
        cmp -s polygons.png linux.png || fail "e00view.exe's picture differs from the Linux build's"
        echo "check-dist: $windows.zip ran under Wine in the fresh prefix $prefix"
    else
        fail "e00view.exe did not run under Wine: $(tail -n 3 wine.err)"
    fi
    cd "$repo"
fi

if [ "$failures" -ne 0 ]; then
    echo "check-dist: $failures failure(s)" >&2
    exit 1
fi
echo "check-dist: both archives ran, the Linux one on its own loader and libraries"
