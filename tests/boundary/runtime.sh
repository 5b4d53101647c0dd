#!/bin/sh
# Fails unless the module runs in a host without the C++ runtime: it needs no
# library but the two kernels and the C library (and, in a sanitized build,
# the sanitizers' own runtimes), takes no symbol from libstdc++, libgcc_s or
# their ABI (exceptions, RTTI, unwinding), and has no thread-local storage.
# Usage: runtime.sh MODULE [sanitized]
set -u
READELF=${READELF:-readelf}
NM=${NM:-nm}
if [ $# -lt 1 ]; then
    echo "usage: runtime.sh MODULE [sanitized]" >&2
    exit 2
fi
module=$1
allowed='libZandrel\.so|libOrvessa\.so|libc\.so\.6|libm\.so\.6'
[ "${2:-}" = sanitized ] && allowed="$allowed|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+|libtsan\.so\.[0-9]+"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

dynamic=$("$READELF" -dW "$module" 2>/dev/null) || { echo "FAIL: $READELF cannot read $module" >&2; exit 1; }
needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
for kernel in libZandrel.so libOrvessa.so; do
    echo "$needed" | grep -qx "$kernel" || fail "$module does not need $kernel"
done
extra=$(echo "$needed" | grep -vxE "$allowed" | tr '\n' ' ')
[ -z "$extra" ] || fail "$module needs $extra(allowed: the kernels and the C library)"

# Versioned references name their library; the unversioned ABI names catch
# a runtime linked in some other way. The C library's weak __cxa_finalize
# (the module's own unloading) is no C++ runtime.
runtime=$("$NM" -D --undefined-only "$module" | awk '{print $NF}' \
          | grep -E '@(GLIBCXX|CXXABI|GCC)_|^(__cxa_|__gxx_|_Unwind_|_ZT[VIS]|_ZSt|_Znw|_Zna|_ZdlP|_ZdaP)' \
          | grep -vE '^__cxa_finalize(@GLIBC_.*)?$' | tr '\n' ' ')
[ -z "$runtime" ] || fail "$module takes from the C++ runtime: $runtime"

if "$READELF" -lW "$module" | grep -qE '^ +TLS '; then
    fail "$module has thread-local storage"
fi

[ "$failures" -eq 0 ] || exit 1
echo "runtime: $module needs $(echo $needed)"
