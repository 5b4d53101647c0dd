#!/bin/sh
# Runs the fuzz targets of a fuzz build side by side for SECONDS each and
# prints their executions and speed. A crash, a leak the targets check for,
# a timeout or running out of memory fails the run; the input that did it is
# left in BUILD/fuzz-work/TARGET/ (crash-*, timeout-*, oom-*), to become a
# regression fixture.
#
#   fuzz/run.sh BUILD SECONDS [TARGET...]
#
# FUZZ_CORES (default: one per target) is how many processes run at once,
# shared out evenly among the targets; the processes of one target share its
# corpus and take up each other's finds as they go. FUZZ_KEEP_GOING=1, for
# long runs, starts a process again after a finding, so that one fault does
# not end a target's run; the run still fails, with every finding listed.
#
# New inputs the fuzzer finds are kept in BUILD/fuzz-work/TARGET/corpus, so
# a later run goes on from there. The seeds stay as they are: for the E00
# targets fuzz/corpus/e00, every export under tests/fixtures and the
# coverages of ../shared/corpus (or E00_CORPUS_DIR) up to 1 MiB, of which
# libFuzzer reads the first -max_len bytes; for the decompressor
# fuzz/corpus/decomp and the compressed fixtures; for the PRJ reader the
# PRJ sections of fuzz/corpus/prj; the PNG encoder's rasters start from
# nothing.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD SECONDS [TARGET...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
# Every target the build has, unless some are named.
targets=${*:-$(cd "$build/bin" && ls fuzz_* 2>/dev/null | tr '\n' ' ')}
if [ -z "$targets" ]; then
    echo "fuzz: no fuzz targets in $build/bin" >&2
    exit 1
fi
case $seconds in
    ''|*[!0-9]*|0) echo "fuzz: SECONDS must be a whole number above 0" >&2; exit 2 ;;
esac
count=$(echo $targets | wc -w)
cores=${FUZZ_CORES:-$count}
for target in $targets; do
    if [ ! -x "$build/bin/$target" ]; then
        echo "fuzz: $build/bin/$target is not built" >&2
        exit 1
    fi
done

# Allocations that cannot be had answer null, as in any 32-bit process,
# instead of stopping the run: the kernel passes the null on to the filter.
# A header that claims millions of points asks for a block of that size;
# beyond 256 MiB the answer is null at once, since the sanitizer would spend
# a quarter second marking such a block and no input of 8 KiB fills it.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=256:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

# The fixtures and corpus files as seeds, linked under names of their own.
seeds=$build/fuzz-work/seeds
rm -rf "$seeds"
mkdir -p "$seeds/e00" "$seeds/decomp"
(cd "$root/tests/fixtures" && find . -name '*.e00') | while read -r file; do
    name=$(echo "${file#./}" | tr / -)
    case $file in
        ./compressed/*) ln -s "$root/tests/fixtures/$file" "$seeds/decomp/$name" ;;
    esac
    ln -s "$root/tests/fixtures/$file" "$seeds/e00/$name"
done
corpus=${E00_CORPUS_DIR:-$root/../shared/corpus}
if [ -d "$corpus" ]; then
    find "$corpus" -maxdepth 1 -name '*.e00' -size -1025k | while read -r file; do
        ln -s "$file" "$seeds/e00/corpus-$(basename "$file")"
    done
else
    echo "fuzz: no corpus at $corpus; the fixtures are the seeds"
fi
mkdir -p "$seeds/none"

# Process k of all (counting from 0) goes to target k mod count.
deadline=$(($(date +%s) + seconds))
pids=""
k=0
while [ "$k" -lt "$cores" ] || [ "$k" -lt "$count" ]; do
    i=0
    for target in $targets; do
        if [ $((k % count)) -eq "$i" ]; then break; fi
        i=$((i + 1))
    done
    case $target in
        fuzz_decomp) seeded="$here/corpus/decomp $seeds/decomp" ;;
        fuzz_png) seeded="$seeds/none" ;;
        fuzz_prj) seeded="$here/corpus/prj" ;;
        *) seeded="$here/corpus/e00 $seeds/e00" ;;
    esac
    work=$build/fuzz-work/$target
    process=$((k / count))
    if [ "$process" -eq 0 ]; then rm -f "$work"/log.* "$work"/status.*; fi
    mkdir -p "$work/corpus"
    # Up to 2 GiB a block (the kernel's limit), never more than 2 GiB resident.
    # With FUZZ_KEEP_GOING=1 a process that stopped at a finding starts
    # again for the time left: log.P.R and status.P.R are its runs.
    (
        cd "$work"
        run=0
        while :; do
            left=$((deadline - $(date +%s)))
            if [ "$left" -le 0 ]; then break; fi
            status=0
            "$build/bin/$target" -max_total_time="$left" -timeout=20 -rss_limit_mb=2048 \
                -malloc_limit_mb=2048 -max_len=8192 -dict="$here/e00.dict" -print_final_stats=1 \
                -artifact_prefix="$work/" corpus $seeded >"$work/log.$process.$run" 2>&1 || status=$?
            echo "$status" >"$work/status.$process.$run"
            if [ "$status" = 0 ] || [ "${FUZZ_KEEP_GOING:-0}" != 1 ]; then break; fi
            run=$((run + 1))
        done
    ) &
    pids="$pids $!"
    k=$((k + 1))
done
for pid in $pids; do wait "$pid" || true; done

failed=0
total=0
for target in $targets; do
    work=$build/fuzz-work/$target
    runs=0
    findings=0
    rm -f "$work/findings"
    for log in "$work"/log.*; do
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        runs=$((runs + ${n:-0}))
        status=$(cat "$work/status.${log#"$work"/log.}" 2>/dev/null || echo 1)
        if [ "$status" != 0 ]; then
            findings=$((findings + 1))
            # The first stop in full, the others by the line that says what stopped them.
            if [ "$findings" = 1 ]; then
                echo "fuzz: $target stopped (status $status); the end of its log ($log):" >&2
                tail -n 40 "$log" >&2
            fi
            what=$(grep -m 1 -E '^(fuzz check failed: |SUMMARY: |==[0-9]+== ERROR: libFuzzer: (timeout|out-of-memory))' "$log" || true)
            echo "${what:-status $status}" >>"$work/findings"
        fi
    done
    total=$((total + runs))
    processes=$(ls "$work"/log.*.0 | wc -l)
    units=$(ls "$work/corpus" | wc -l)
    echo "fuzz: $target: $runs executions in ${seconds} s on $processes processes, $((runs / seconds)) per second, corpus of $units inputs, $findings findings"
    if [ "$findings" -gt 0 ]; then
        echo "fuzz: $target: its findings, by what stopped the run:" >&2
        sort "$work/findings" | uniq -c >&2
        ls "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-* 2>/dev/null >&2 || true
        failed=1
    fi
done
echo "fuzz: $total executions in all"
exit $failed
