#!/bin/sh
# Runs the fuzz targets of a fuzz build side by side for SECONDS each and
# prints their executions and speed. A crash, a leak the targets check for,
# a timeout or running out of memory fails the run; the input that did it is
# left in BUILD/fuzz-work/TARGET/ (crash-*, timeout-*, oom-*), to become a
# regression fixture.
#
#   fuzz/run.sh BUILD SECONDS [TARGET...]     (targets: fuzz_info fuzz_raster fuzz_decomp fuzz_infotables)
#
# New inputs the fuzzer finds are kept in BUILD/fuzz-work/TARGET/corpus, so
# a later run goes on from there; the seed corpus in fuzz/corpus stays as it is.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD SECONDS [TARGET...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
# Every target the build has, unless some are named.
targets=${*:-$(cd "$build/bin" && ls fuzz_* 2>/dev/null | tr '\n' ' ')}
if [ -z "$targets" ]; then
    echo "fuzz: no fuzz targets in $build/bin" >&2
    exit 1
fi

# Allocations that cannot be had answer null, as in any 32-bit process,
# instead of stopping the run: the kernel passes the null on to the filter.
# A header that claims millions of points asks for a block of that size;
# beyond 256 MiB the answer is null at once, since the sanitizer would spend
# a quarter second marking such a block and no input of 8 KiB fills it.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=256:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

pids=""
for target in $targets; do
    binary=$build/bin/$target
    if [ ! -x "$binary" ]; then
        echo "fuzz: $binary is not built" >&2
        exit 1
    fi
    case $target in
        fuzz_decomp) seeds=$here/corpus/decomp ;;
        *) seeds=$here/corpus/e00 ;;
    esac
    work=$build/fuzz-work/$target
    mkdir -p "$work/corpus"
    # Up to 2 GiB a block (the kernel's limit), never more than 2 GiB resident.
    (cd "$work" && "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -malloc_limit_mb=2048 -max_len=8192 -dict="$here/e00.dict" -print_final_stats=1 \
        -artifact_prefix="$work/" corpus "$seeds" >"$work/log" 2>&1; echo $? >"$work/status") &
    pids="$pids $!"
done
for pid in $pids; do wait "$pid" || true; done

failed=0
for target in $targets; do
    work=$build/fuzz-work/$target
    status=$(cat "$work/status" 2>/dev/null || echo 1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -n 1)
    units=$(ls "$work/corpus" | wc -l)
    echo "fuzz: $target: ${runs:-?} executions in ${seconds} s, ${speed:-?} per second, corpus of $units inputs"
    if [ "$status" != 0 ]; then
        echo "fuzz: $target failed (status $status); the end of its log ($work/log):" >&2
        tail -n 40 "$work/log" >&2
        ls "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-* 2>/dev/null >&2 || true
        failed=1
    fi
done
exit $failed
