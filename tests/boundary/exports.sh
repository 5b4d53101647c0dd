#!/bin/sh
# Fails unless the module's defined dynamic symbols are exactly the four
# entry points (the linker's own section markers aside).
module="$1"
found=$(nm -D --defined-only "$module" | awk '{print $3}' \
        | grep -v -x -e _init -e _fini -e _edata -e _end -e __bss_start | sort | tr '\n' ' ')
expected="fltFreeData fltInfo fltLoad fltSave "
if [ "$found" != "$expected" ]; then
    echo "exports of $module: '$found', expected '$expected'" >&2
    exit 1
fi
