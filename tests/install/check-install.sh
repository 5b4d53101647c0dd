#!/bin/sh
# make install into a staging tree and make uninstall out of it: the files
# where they belong, the installed program running from there (and from a
# copy of the tree elsewhere) on its own modules, not the build's, its
# manual page read by man without a warning, and nothing left after.
# Usage: check-install.sh BUILD
set -u
if [ $# -ne 1 ]; then
    echo "usage: check-install.sh BUILD" >&2
    exit 2
fi
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
make=${MAKE:-make}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
stage=$tmp/stage
prefix=/opt/e00
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# -o build: the build is made already; only the install is under test.
if ! "$make" -s -C "$repo" -o build install BUILD="$build" DESTDIR="$stage" PREFIX="$prefix" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log" >&2
    echo "FAIL: make install did not succeed" >&2
    exit 1
fi

expected="bin/e00view
lib/e00view/libOrvessa.so
lib/e00view/libZandrel.so
lib/e00view/libe00flt.so
share/doc/e00view/README.md
share/man/man1/e00view.1"
found=$(cd "$stage$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$found" = "$expected" ] || fail "installed files differ from the layout:
$found"

# The tree moved elsewhere runs all the same: nothing in it points back at
# the build or at the staging path.
cp -a "$stage$prefix" "$tmp/moved"
fixture=$repo/tests/fixtures/e00view_polygons.e00
version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
for root in "$stage$prefix" "$tmp/moved"; do
    program=$root/bin/e00view
    first=$("$program" --version | head -n 1)
    [ "$first" = "e00view $version" ] || fail "$program --version begins '$first', not 'e00view $version'"
    libraries=$(ldd "$program")
    for kernel in libZandrel.so libOrvessa.so; do
        echo "$libraries" | grep -q "$kernel => $root/bin/../lib/e00view/$kernel" ||
            fail "$program finds $kernel elsewhere than in its tree: $(echo "$libraries" | grep "$kernel")"
    done
    if ! "$program" info "$fixture" >"$tmp/info.txt" 2>"$tmp/info.err"; then
        fail "$program info failed: $(cat "$tmp/info.err")"
    fi
    if ! "$program" convert "$fixture" -o "$tmp/out.gpkg" >/dev/null 2>"$tmp/convert.err"; then
        fail "$program convert to GeoPackage failed: $(cat "$tmp/convert.err")"
    fi
    rm -f "$tmp/out.gpkg"
done
for module in "$stage$prefix/bin/e00view" "$stage$prefix"/lib/e00view/*.so; do
    if readelf -d "$module" | grep -E 'RUNPATH|RPATH' | grep -q "$build"; then
        fail "the installed $(basename "$module")'s run path names the build directory"
    fi
done

page=$stage$prefix/share/man/man1/e00view.1
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns about e00view.1: $warnings"
shown=$(MANWIDTH=80 man -l "$page" 2>&1)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS"; do
    echo "$shown" | grep -q "^$section" || fail "man shows no $section section"
done
echo "$shown" | grep -q -- "--keep-coordinates" || fail "man's OPTIONS lack --keep-coordinates"

if ! "$make" -s -C "$repo" uninstall DESTDIR="$stage" PREFIX="$prefix" >"$tmp/uninstall.log" 2>&1; then
    cat "$tmp/uninstall.log" >&2
    fail "make uninstall did not succeed"
fi
left=$(find "$stage" -mindepth 1)
[ -z "$left" ] || fail "make uninstall left: $left"

if [ "$failures" -ne 0 ]; then
    echo "check-install: $failures failure(s)" >&2
    exit 1
fi
echo "check-install: installed into $stage$prefix, ran there and moved, man page read, uninstalled leaving nothing"
