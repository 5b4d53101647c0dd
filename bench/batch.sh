#!/usr/bin/env bash
# The batch benchmark: e00view render of many coverages with -j 1 against
# -j N. The inputs are tiles of the corpus coverages (1, 2 and 4 copies of
# each, by bench/e00tile), repeated under distinct names up to the count.
# Every -j N run must write the same bytes as the -j 1 run. Prints the
# wall time, the CPU time and the speed-up per worker count, each the best
# of a few runs, since other work on the machine shows in the times.
#
#   bench/batch.sh [BUILD_DIR]      (make bench-batch builds it in Release first)
#
# Settings from the environment:
#   E00_BATCH_FILES   how many coverages (default 200)
#   E00_BATCH_JOBS    worker counts (default "1 2 4 8" and the number of cores)
#   E00_BATCH_WIDTH   raster width (default 1000)
#   E00_BATCH_ROUNDS  runs per worker count, the fastest counts (default 3)
#   E00_BATCH_CORPUS  where the base coverages are (default the shared corpus)
#   E00_BATCH_WORK    where the inputs and pictures go (default BUILD_DIR/batch-work)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build/bench}
bin=$build/bin
count=${E00_BATCH_FILES:-200}
cores=$(nproc)
jobs_list=${E00_BATCH_JOBS:-$(printf '%s\n' 1 2 4 8 "$cores" | awk -v c="$cores" '$1 <= c && !seen[$1]++' | tr '\n' ' ')}
width=${E00_BATCH_WIDTH:-1000}
rounds=${E00_BATCH_ROUNDS:-3}
corpus=${E00_BATCH_CORPUS:-$root/../shared/corpus}
work=${E00_BATCH_WORK:-$build/batch-work}

for tool in e00view e00tile libe00flt.so; do
    if [ ! -e "$bin/$tool" ]; then
        echo "batch.sh: $bin/$tool is missing; build first (make bench-batch)" >&2
        exit 1
    fi
done
bases=()
for name in counties states states-dp test; do
    [ -r "$corpus/$name.e00" ] && bases+=("$corpus/$name.e00")
done
if [ ${#bases[@]} -eq 0 ]; then
    echo "batch.sh: no corpus coverages in $corpus (set E00_BATCH_CORPUS)" >&2
    exit 1
fi

# The distinct tilings, made once; the inputs are links to them.
tiles=$work/tiles
inputs=$work/inputs
mkdir -p "$tiles"
kinds=()
for base in "${bases[@]}"; do
    for n in 1 2 4; do
        tile=$tiles/$(basename "$base" .e00)-x$n.e00
        if [ ! -s "$tile" ] || [ "$tile" -ot "$base" ] || [ "$tile" -ot "$bin/e00tile" ]; then
            echo "generating $(basename "$tile") ..." >&2
            "$bin/e00tile" "$base" "$n" "$tile" >/dev/null
        fi
        kinds+=("$tile")
    done
done
rm -rf "$inputs"
mkdir -p "$inputs"
files=()
total_bytes=0
for ((i = 0; i < count; ++i)); do
    tile=${kinds[$((i % ${#kinds[@]}))]}
    input=$(printf '%s/coverage-%03d.e00' "$inputs" "$i")
    ln "$tile" "$input" 2>/dev/null || cp "$tile" "$input"
    files+=("$input")
    total_bytes=$((total_bytes + $(stat -c %s "$tile")))
done

# Seconds of wall time and of CPU time (user + system) of one render run.
render() {
    local out=$1 jobs=$2 start end cpu
    rm -rf "$out"
    start=$(date +%s.%N)
    cpu=$( { TIMEFORMAT='%U %S'; time "$bin/e00view" render -j "$jobs" --width "$width" \
        -o "$out/" "${files[@]}" >/dev/null; } 2>&1 | tail -n 1)
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v c="$cpu" 'BEGIN { split(c, t, " "); printf "%.3f %.3f", b - a, t[1] + t[2] }'
}

declare -A wall cpu
for jobs in $jobs_list; do
    echo "rendering $count files with -j $jobs ($rounds runs) ..." >&2
    for ((r = 0; r < rounds; ++r)); do
        read -r w c <<<"$(render "$work/out-j$jobs" "$jobs")"
        if [ -z "${wall[$jobs]:-}" ] || awk -v a="$w" -v b="${wall[$jobs]}" 'BEGIN { exit !(a < b) }'; then
            wall[$jobs]=$w
            cpu[$jobs]=$c
        fi
    done
    if [ "$jobs" != 1 ] && [ -d "$work/out-j1" ]; then
        if ! diff -rq "$work/out-j1" "$work/out-j$jobs" >/dev/null; then
            echo "batch.sh: -j $jobs wrote other bytes than -j 1" >&2
            diff -rq "$work/out-j1" "$work/out-j$jobs" | head -n 5 >&2
            exit 1
        fi
    fi
done

base_jobs=${jobs_list%% *}
echo
echo "Batch: $count coverages ($(awk -v b="$total_bytes" 'BEGIN { printf "%.0f", b / 1e6 }') MB; tiles 1, 2 and 4 of $(for b in "${bases[@]}"; do basename "$b" .e00; done | tr '\n' ' ' | sed 's/ $//')), e00view render --width $width."
echo "Machine: $cores cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end of the run; best of $rounds runs each."
echo
echo "| -j | wall s | files/s | speed-up | per worker | CPU s | CPU / CPU at -j $base_jobs |"
echo "|---|---|---|---|---|---|---|"
for jobs in $jobs_list; do
    awk -v j="$jobs" -v w="${wall[$jobs]}" -v c="${cpu[$jobs]}" -v w1="${wall[$base_jobs]}" \
        -v c1="${cpu[$base_jobs]}" -v n="$count" -v bj="$base_jobs" \
        'BEGIN { s = w1 / w; printf "| %d | %.2f | %.1f | %.2f | %.2f | %.2f | %.2f |\n", j, w, n / w, s, s * bj / j, c, c / c1 }'
done
echo
echo "Every -j run wrote the same bytes as -j $base_jobs."

# The targets, for the largest worker count: the speed-up and the CPU time
# it costs. Other work on the machine lowers the first and raises the second.
top_jobs=$(tr ' ' '\n' <<<"$jobs_list" | grep . | tail -n 1)
speed=$(awk -v a="${wall[$base_jobs]}" -v b="${wall[$top_jobs]}" 'BEGIN { printf "%.2f", a / b }')
cpu_share=$(awk -v a="${cpu[$top_jobs]}" -v b="${cpu[$base_jobs]}" 'BEGIN { printf "%.2f", a / b }')
verdict() { awk -v ok="$1" 'BEGIN { print ok ? "met" : "NOT met" }'; }
echo
echo "Targets (at -j $top_jobs on $cores cores):"
echo "- at least 12 times -j $base_jobs's speed with 15 workers on 15 cores: ${speed}x: $(if [ "$top_jobs" -ge 15 ]; then verdict "$(awk -v s="$speed" 'BEGIN { print (s >= 12) }')"; else echo "not measured (fewer workers)"; fi)"
echo "- CPU time at most 1.2 times -j $base_jobs's: ${cpu_share}x: $(verdict "$(awk -v s="$cpu_share" 'BEGIN { print (s <= 1.2) }')")"
