#!/bin/sh
# Reads the export and import tables of the Windows modules and checks what a
# host and the kernels rely on:
#  - e00flt.dll exports exactly fltInfo, fltLoad, fltSave and fltFreeData,
#    undecorated;
#  - it imports every function of Zandrel.dll and Orvessa.dll by ordinal, each
#    one an ordinal the kernel exports, and SetRect from USER32.dll;
#  - each kernel exports what its .def file lists: the NONAME entries at their
#    ordinals and without a name, the others by name, nothing more;
#  - no module needs the compiler's runtime DLLs;
#  - the filter carries no runtime of its own either, since a host loads it
#    into its process: besides the kernels and SetRect it imports only the
#    few msvcrt functions the compiler calls for memory and strings, nothing
#    from KERNEL32 (threads, TLS, exception handlers come with a runtime),
#    has no TLS callbacks and no static constructors (it has no C startup to
#    run them), and weighs at most 64 KB without debug information.
# Usage: check-tables.sh BINDIR ZANDREL.def ORVESSA.def
set -u
OBJDUMP=${OBJDUMP:-i686-w64-mingw32-objdump}
OBJCOPY=${OBJCOPY:-i686-w64-mingw32-objcopy}
NM=${NM:-i686-w64-mingw32-nm}
# What the filter may take from msvcrt.dll, and its largest size.
FILTER_CRT_FUNCTIONS="memcmp memcpy memmove memset strlen"
FILTER_MAX_BYTES=65536
if [ $# -ne 3 ]; then
    echo "usage: check-tables.sh BINDIR ZANDREL.def ORVESSA.def" >&2
    exit 2
fi
bin=$1
zandrel_def=$2
orvessa_def=$3
failures=0
checks=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() {
    checks=$((checks + 1))
}

dump() {
    "$OBJDUMP" -p "$1" 2>/dev/null
}

# Names in the export name table, sorted.
export_names() {
    dump "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
                     on && NF == 0 { on = 0 }
                     on { print $NF }' | sort
}

# Ordinals with an address in the export address table.
export_ordinals() {
    dump "$1" | awk '/^Export Address Table -- Ordinal Base/ { on = 1; next }
                     on && NF == 0 { on = 0 }
                     on && match($0, /\+base\[ *[0-9]+\]/) {
                         s = substr($0, RSTART, RLENGTH); gsub(/[^0-9]/, "", s); print s + 0 }' | sort -n
}

# The imports from one DLL: "ordinal N" or "name NAME" per entry. An entry
# whose thunk has the top bit set (0x80000000) is an import by ordinal.
imports_from() {
    dump "$1" | awk -v dll="$2" '
        /^\tDLL Name: / { cur = $3; next }
        NF == 0 { cur = "" }
        cur == dll && $1 ~ /^[0-9a-f]+$/ {
            if (length($1) == 8 && substr($1, 1, 1) ~ /[89a-f]/) print "ordinal " $2
            else print "name " $3
        }'
}

imported_dlls() {
    dump "$1" | awk '/^\tDLL Name: / { print $3 }'
}

# The little-endian 32-bit word at a virtual address, in hex.
dword_at() {
    "$OBJDUMP" -s --start-address="$2" --stop-address=$(($2 + 4)) "$1" 2>/dev/null |
        awk 'NF >= 2 && $1 ~ /^[0-9a-f]+$/ { w = $2 }
             END { if (length(w) == 8) print substr(w, 7, 2) substr(w, 5, 2) substr(w, 3, 2) substr(w, 1, 2) }'
}

# The TLS callbacks' addresses, one a line, or nothing without a TLS directory.
tls_callbacks() {
    base=$(dump "$1" | awk '/^ImageBase/ { print $2 }')
    rva=$(dump "$1" | awk '/Thread Storage Directory/ { print $3 }')
    [ -n "$rva" ] && [ $((0x$rva)) -ne 0 ] || return 0
    # AddressOfCallBacks is the directory's fourth word; its array ends with 0.
    list=$(dword_at "$1" $((0x$base + 0x$rva + 12)))
    [ -n "$list" ] && [ $((0x$list)) -ne 0 ] || return 0
    i=0
    while [ "$i" -lt 16 ]; do
        entry=$(dword_at "$1" $((0x$list + 4 * i)))
        [ -n "$entry" ] && [ $((0x$entry)) -ne 0 ] || return 0
        echo "$entry"
        i=$((i + 1))
    done
}

# The .def file's entries: "NAME ORDINAL noname|named", NAME without its @N.
def_entries() {
    awk 'toupper($1) == "EXPORTS" { on = 1; next }
         on && $1 !~ /^;/ && NF >= 2 {
             name = $1; sub(/@[0-9]+$/, "", name)
             ord = $2; sub(/^@/, "", ord)
             print name, ord, (toupper($3) == "NONAME" ? "noname" : "named")
         }' "$1"
}

for module in e00flt.dll Zandrel.dll Orvessa.dll; do
    if [ ! -f "$bin/$module" ]; then
        fail "$bin/$module is missing"
    elif ! dump "$bin/$module" | grep -q 'There is an export table'; then
        fail "$module: $OBJDUMP finds no export table"
    fi
done
[ "$failures" -eq 0 ] || { echo "check-tables: $failures failed"; exit 1; }

# The filter's exports.
expected="fltFreeData fltInfo fltLoad fltSave"
actual=$(export_names "$bin/e00flt.dll" | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" = "$expected" ]; then pass; else
    fail "e00flt.dll exports '$actual', expected exactly '$expected'"
fi
count=$(export_ordinals "$bin/e00flt.dll" | wc -l)
if [ "$count" -eq 4 ]; then pass; else
    fail "e00flt.dll has $count entries in its export address table, expected 4 (no unnamed exports)"
fi

# The kernels against their .def files, then the filter's imports from them.
check_kernel() {
    dll=$1
    def=$2
    names=$(export_names "$bin/$dll")
    ordinals=$(export_ordinals "$bin/$dll")
    expected_names=$(def_entries "$def" | awk '$3 == "named" { print $1 }' | sort)
    if [ "$names" = "$expected_names" ]; then pass; else
        fail "$dll exports by name: $(echo $names); its .def lists: $(echo $expected_names)"
    fi
    def_entries "$def" | {
        missing=""
        while read -r name ord kind; do
            echo "$ordinals" | grep -qx "$ord" || missing="$missing $name@$ord"
        done
        [ -z "$missing" ] || { echo "FAIL: $dll lacks the ordinals of:$missing"; exit 1; }
    } && pass || failures=$((failures + 1))

    imports=$(imports_from "$bin/e00flt.dll" "$dll")
    if [ -z "$imports" ]; then
        fail "e00flt.dll imports nothing from $dll"
        return
    fi
    named=$(echo "$imports" | awk '$1 == "name" { print $2 }')
    if [ -z "$named" ]; then pass; else
        fail "e00flt.dll imports from $dll by name: $(echo $named)"
    fi
    noname=$(def_entries "$def" | awk '$3 == "noname" { print $2 }')
    unknown=""
    for ord in $(echo "$imports" | awk '$1 == "ordinal" { print $2 }'); do
        echo "$noname" | grep -qx "$ord" || unknown="$unknown $ord"
    done
    if [ -z "$unknown" ]; then pass; else
        fail "e00flt.dll imports ordinals of $dll that are no kernel operation:$unknown"
    fi
}
check_kernel Zandrel.dll "$zandrel_def"
check_kernel Orvessa.dll "$orvessa_def"

# The real SetRect.
if imports_from "$bin/e00flt.dll" USER32.dll | grep -qx 'name SetRect'; then pass; else
    fail "e00flt.dll does not import SetRect from USER32.dll"
fi

# No runtime inside the filter.
filter=$bin/e00flt.dll
others=$(imported_dlls "$filter" | grep -vixE 'Zandrel\.dll|Orvessa\.dll|USER32\.dll|msvcrt\.dll' | tr '\n' ' ')
if [ -z "$others" ]; then pass; else
    fail "e00flt.dll imports from $others(only the kernels, USER32.dll and msvcrt.dll)"
fi
user32=$(imports_from "$filter" USER32.dll | grep -vx 'name SetRect' | tr '\n' ' ')
if [ -z "$user32" ]; then pass; else
    fail "e00flt.dll imports from USER32.dll more than SetRect: $user32"
fi
crt=$(imports_from "$filter" msvcrt.dll | awk -v allowed="$FILTER_CRT_FUNCTIONS" '
        BEGIN { n = split(allowed, a, " "); for (i = 1; i <= n; i++) ok[a[i]] = 1 }
        !($1 == "name" && ($2 in ok)) { printf "%s ", $2 }')
if [ -z "$crt" ]; then pass; else
    fail "e00flt.dll imports from msvcrt.dll more than $FILTER_CRT_FUNCTIONS: $crt"
fi
callbacks=$(tls_callbacks "$filter" | tr '\n' ' ')
if [ -z "$callbacks" ]; then pass; else
    fail "e00flt.dll has TLS callbacks at $callbacks"
fi
# The linker's constructor list: its -1 marker, the constructors, then 0.
ctors=$("$NM" "$filter" 2>/dev/null | awk '$3 == "___CTOR_LIST__" { c = $1 } $3 == "___DTOR_LIST__" { d = $1 }
                                          END { if (c != "" && d != "") print c, d }')
if [ -z "$ctors" ]; then
    fail "$NM finds no constructor list in e00flt.dll"
elif [ $((0x${ctors#* } - 0x${ctors% *})) -eq 8 ]; then pass; else
    fail "e00flt.dll has static constructors, which nothing runs without the C startup"
fi
stripped=$(mktemp) || exit 1
if "$OBJCOPY" --strip-debug "$filter" "$stripped"; then
    bytes=$(wc -c <"$stripped")
    if [ "$bytes" -le "$FILTER_MAX_BYTES" ]; then pass; else
        fail "e00flt.dll weighs $bytes bytes without debug information, more than $FILTER_MAX_BYTES"
    fi
else
    fail "$OBJCOPY cannot strip e00flt.dll"
fi
rm -f "$stripped"

# Every module and program runs without the compiler's runtime beside it.
for file in "$bin"/*.dll "$bin"/*.exe; do
    [ -f "$file" ] || continue
    runtime=$(imported_dlls "$file" | grep -iE '^(libstdc\+\+|libgcc|libwinpthread)' | tr '\n' ' ')
    if [ -z "$runtime" ]; then pass; else
        fail "$(basename "$file") needs the compiler's runtime: $runtime"
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "check-tables: $failures failed, $checks passed"
    exit 1
fi
echo "check-tables: $checks passed, 0 failed"
