#!/bin/sh
# Writes OUT/e00view-VERSION-linux-x86.tar.gz: e00view as make install lays
# it out, with the i386 loader, every library the program and the filter
# module load, and PROJ's database inside, so that it runs on any x86 or
# x86-64 Linux with no i386 package installed. bin/e00view is a static
# launcher that runs the program through the bundled loader (a static
# e00view could not load the filter module: glibc's dlopen in a static
# program needs the very shared glibc it was meant to do without).
# LICENSES/ holds the Debian copyright file of each package bundled.
# Usage: dist-linux.sh BUILD OUT VERSION
set -eu
if [ $# -ne 3 ]; then
    echo "usage: dist-linux.sh BUILD OUT VERSION" >&2
    exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
version=$3
name=e00view-$version-linux-x86
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The install, stripped, into a staging tree.
DESTDIR=$work/stage cmake --install "$build" --prefix /e00view --strip >/dev/null
stage=$work/stage/e00view
root=$work/$name
mkdir -p "$root/bin" "$root/lib/e00view" "$root/share/man/man1" "$root/share/proj" "$root/LICENSES"
cp "$stage/bin/e00view" "$root/lib/e00view/e00view"
cp "$stage"/lib/e00view/*.so "$root/lib/e00view/"
cp "$build/bin/e00view_launcher" "$root/bin/e00view"
strip "$root/bin/e00view"
cp "$stage/share/man/man1/e00view.1" "$root/share/man/man1/"
cp "$repo/README.md" "$root/README.md"

# Every library the loader resolves for the program and the modules, less
# the archive's own (the kernels, already in lib/e00view), and the loader.
packages=""
# note_package FILE WHAT: the package that owns FILE, for the licences.
# Debian lists a file by the path it ships it at, /lib or /usr/lib alike
# after the merge of the two: both are asked.
note_package() {
    owner=""
    for candidate in "$1" "${1#/usr}" "/usr$1"; do
        # "libproj25:i386: /usr/lib/..." or "proj-data: /usr/share/...".
        owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | sed 's/: .*//') || true
        [ -n "$owner" ] && break
    done
    if [ -z "$owner" ]; then
        echo "dist-linux: no Debian package owns $1; its licence cannot be listed" >&2
        exit 1
    fi
    case " $packages " in *" $owner "*) ;; *) packages="$packages $owner" ;; esac
    echo "$owner $2" >> "$work/owners.txt"
}
for module in "$stage/bin/e00view" "$stage"/lib/e00view/*.so; do
    ldd "$module" > "$work/ldd.txt"
    if grep -q "not found" "$work/ldd.txt"; then
        echo "dist-linux: $module lacks a library:" >&2
        grep "not found" "$work/ldd.txt" >&2
        exit 1
    fi
    while read -r soname arrow path rest; do
        if [ "$arrow" != "=>" ]; then
            # The loader: "/lib/ld-linux.so.2 (0x...)".
            case "$soname" in /*ld-linux*) path=$soname; soname=ld-linux.so.2 ;; *) continue ;; esac
        fi
        case "$path" in "$stage"/*) continue ;; esac
        [ -e "$root/lib/$soname" ] && continue
        real=$(readlink -f "$path")
        cp "$real" "$root/lib/$soname"
        chmod 755 "$root/lib/$soname"
        note_package "$real" "lib/$soname"
    done < "$work/ldd.txt"
done
strip --strip-unneeded "$root"/lib/*.so* 2>/dev/null || true

# PROJ's database, the one the bundled PROJ was built for.
database=$("$build/bin/e00view" --version | sed -n 's/^PROJ [^,]*, database \(.*proj\.db\) (.*/\1/p')
if [ -z "$database" ] || [ ! -f "$database" ]; then
    echo "dist-linux: e00view --version names no proj.db to bundle" >&2
    exit 1
fi
cp "$database" "$root/share/proj/proj.db"
note_package "$(readlink -f "$database")" share/proj/proj.db
# Compiled in: fast_float's header; glibc's static part in the launcher.
note_package /usr/include/fast_float/fast_float.h "compiled into lib/e00view/e00view"
note_package "$(readlink -f /usr/lib/i386-linux-gnu/libc.a)" "linked into bin/e00view"

{
    echo "The libraries this archive carries, each from its Debian package, and"
    echo "the licence of each: its Debian copyright file, in this directory."
    echo
    for p in $packages; do
        doc=${p%%:*}
        cp "/usr/share/doc/$doc/copyright" "$root/LICENSES/$doc.copyright"
        echo "$(dpkg-query -W -f='${Package}:${Architecture} ${Version}' "$p"): LICENSES/$doc.copyright"
        sed -n "s|^$p |    |p" "$work/owners.txt"
    done
} > "$root/LICENSES/README.txt"

# What the build has, as the bundled program says it from the archive.
"$root/bin/e00view" --version | sed "s|$work/||" > "$root/BUILD.txt"

tar -C "$work" --owner=0 --group=0 --numeric-owner --sort=name -czf "$out/$name.tar.gz.part" "$name"
mv "$out/$name.tar.gz.part" "$out/$name.tar.gz"
echo "dist-linux: $out/$name.tar.gz ($(du -k "$out/$name.tar.gz" | cut -f1) KiB, $(echo $packages | wc -w) packages' licences)"
