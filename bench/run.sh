#!/usr/bin/env bash
# The scaling benchmark: tiles a base coverage 1, 4, 16 and 64 times, then
# times on each file fltInfo (parse and build), a raster fltLoad from the
# slot at 1000 x 1000, the floor (bench/floor: a minimal kernel in a module
# of its own serving a reader loop in another the calls the line reader
# makes, one per byte: fltInfo's speed is judged against it, measured in
# the same run), the imaging kernel's one-byte FileRead as the line reader
# calls it (bench/zandrel_read), wc -l (the cost of touching the bytes, for
# context) and, when installed, GDAL's ogrinfo -so on the ARC and PAL
# layers. Prints the tables and the targets' verdicts.
#
#   bench/run.sh [BUILD_DIR]        (make bench builds it in Release first)
#
# Settings from the environment:
#   E00_BENCH_BASE          the base coverage (default: the shared corpus's counties.e00)
#   E00_BENCH_SIZES         tile counts (default "1 4 16 64")
#   E00_BENCH_WORK          where the tiled inputs go (default BUILD_DIR/bench-inputs)
#   E00_BENCH_GDAL          0 leaves ogrinfo out
#   E00_BENCH_GDAL_TIMEOUT  seconds per ogrinfo call (default 600)
#   E00_BENCH_CPU           the processor fltInfo, the floor and the byte read run on
#                           (default the last one this shell may use; "none" leaves
#                           them to the scheduler)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build/bench}
bin=$build/bin
base=${E00_BENCH_BASE:-$root/../shared/corpus/counties.e00}
sizes=${E00_BENCH_SIZES:-1 4 16 64}
work=${E00_BENCH_WORK:-$build/bench-inputs}
gdal_timeout=${E00_BENCH_GDAL_TIMEOUT:-600}
use_gdal=${E00_BENCH_GDAL:-1}

for tool in e00bench e00tile e00floor libe00flt.so; do
    if [ ! -e "$bin/$tool" ]; then
        echo "run.sh: $bin/$tool is missing; build first (make bench)" >&2
        exit 1
    fi
done
if [ ! -r "$base" ]; then
    echo "run.sh: no base coverage at $base (set E00_BENCH_BASE)" >&2
    exit 1
fi
if [ "$use_gdal" = 1 ] && ! command -v ogrinfo >/dev/null 2>&1; then
    echo "run.sh: ogrinfo not installed; GDAL columns left out" >&2
    use_gdal=0
fi
mkdir -p "$work"

# fltInfo and its floor are compared within one run, so they run on the same
# processor: moved between processors, or sharing one with other work, the
# floor alone swung by a third from size to size.
pin=()
placement="left to the scheduler"
cpu=${E00_BENCH_CPU:-}
if [ "$cpu" != none ] && command -v taskset >/dev/null 2>&1; then
    [ -n "$cpu" ] || cpu=$(taskset -cp $$ | sed 's/.*: //' | awk -F'[,-]' '{ print $NF }')
    pin=(taskset -c "$cpu")
    placement="on processor $cpu"
fi

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
# Best of three runs of a command, in seconds.
best_of_3() {
    local best="" start end t
    for _ in 1 2 3; do
        start=$(now)
        "$@" >/dev/null 2>&1
        end=$(now)
        t=$(elapsed "$start" "$end")
        best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
    done
    echo "$best"
}
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }
# The size after n in the list, or nothing.
next_size() {
    local seen=""
    for m in $sizes; do
        if [ -n "$seen" ]; then echo "$m"; return; fi
        [ "$m" = "$1" ] && seen=1
    done
}

# One ogrinfo layer summary: "SECONDS COUNT", "timeout", or "failed".
gdal_layer() {
    local file=$1 layer=$2 start end out status=0
    start=$(now)
    out=$(timeout "$gdal_timeout" ogrinfo -so "$file" "$layer" 2>/dev/null) || status=$?
    end=$(now)
    if [ "$status" = 124 ]; then echo timeout; return; fi
    if [ "$status" != 0 ]; then echo failed; return; fi
    echo "$(elapsed "$start" "$end") $(sed -n 's/^Feature Count: //p' <<<"$out")"
}

declare -A info load rss rssbase rssfreed kpeak bytes arcs paths wc floor byteread gdal_arc gdal_pal
gdal_skip_arc="" gdal_skip_pal=""
first=""
for n in $sizes; do
    input=$work/$(basename "$base" .e00)-x$n.e00
    if [ ! -s "$input" ] || [ "$input" -ot "$base" ] || [ "$input" -ot "$bin/e00tile" ] \
        || [ ! -s "$input.counts" ]; then
        echo "generating ${n}x ..." >&2
        "$bin/e00tile" "$base" "$n" "$input" >"$input.counts"
    fi
    counts=$(cat "$input.counts")
    echo "timing ${n}x ($(field "$counts" bytes) bytes) ..." >&2
    # The floor before and after fltInfo, the better of the two: a burst of
    # other work during one of them is not taken for the floor.
    floor_before=$(field "$(${pin[@]+"${pin[@]}"} "$bin/e00floor" "$input" 5)" floor_mb_s)
    result=$(${pin[@]+"${pin[@]}"} "$bin/e00bench" --size 1000 "$input")
    info[$n]=$(field "$result" info_s)
    load[$n]=$(field "$result" load_s)
    rss[$n]=$(field "$result" rss_peak_kb)
    rssbase[$n]=$(field "$result" rss_base_kb)
    rssfreed[$n]=$(field "$result" rss_freed_kb)
    kpeak[$n]=$(field "$result" kernel_peak_bytes)
    bytes[$n]=$(field "$result" bytes)
    paths[$n]=$(field "$result" paths)
    arcs[$n]=$(field "$counts" arcs)
    wc[$n]=$(best_of_3 wc -l "$input")
    floor_after=$(field "$(${pin[@]+"${pin[@]}"} "$bin/e00floor" "$input" 5)" floor_mb_s)
    floor[$n]=$(awk -v a="$floor_before" -v b="$floor_after" 'BEGIN { print (a > b) ? a : b }')
    byteread[$n]=-
    if [ -x "$bin/zandrel_read" ]; then
        byteread[$n]=$(${pin[@]+"${pin[@]}"} "$bin/zandrel_read" "$input" 3 | sed -n 's/.*best \([0-9.]*\) MB\/s.*/\1/p')
    fi

    if [ "$use_gdal" = 1 ]; then
        for layer in ARC PAL; do
            skip_var=gdal_skip_${layer,,}
            if [ -n "${!skip_var}" ]; then
                result_text=${!skip_var}
            else
                echo "  ogrinfo -so ${layer} (timeout ${gdal_timeout} s) ..." >&2
                result_text=$(gdal_layer "$input" "$layer")
                case "$result_text" in
                timeout) result_text="> ${gdal_timeout} s (timed out)" ;;
                failed) result_text="failed" ;;
                esac
                # Larger inputs are left out once even linear growth from
                # this size would pass the timeout.
                case "$result_text" in
                ">"*) printf -v "$skip_var" '%s' "> ${gdal_timeout} s (not run after a timeout)" ;;
                [0-9]*)
                    next=$(next_size "$n")
                    projected=$(awk -v s="${result_text%% *}" -v n="$n" -v x="$next" \
                        'BEGIN { if (x != "") printf "%.0f", s * x / n }')
                    if [ -n "$projected" ] && [ "$projected" -gt "$gdal_timeout" ]; then
                        printf -v "$skip_var" '%s' "> ${gdal_timeout} s (not run: linear growth from ${n}x gives ${projected} s)"
                    fi
                    ;;
                esac
            fi
            if [ "$layer" = ARC ]; then gdal_arc[$n]=$result_text; else gdal_pal[$n]=$result_text; fi
        done
    fi
    [ -z "$first" ] && first=$n
done

mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# fltInfo's bytes per second as a share of the floor's at one size.
speed_vs_floor() {
    awk -v b="${bytes[$1]}" -v t="${info[$1]}" -v f="${floor[$1]}" 'BEGIN { printf "%.2f", b / t / 1e6 / f }'
}
# The time factor per doubling of the input between two sizes.
per_doubling() {
    awk -v t1="$1" -v t0="$2" -v n1="$3" -v n0="$4" \
        'BEGIN { printf "%.2f", exp(log(t1 / t0) / (log(n1 / n0) / log(2))) }'
}

echo
echo "Base: $base; raster loads at 1000 x 1000, 24 bits; times are the best of several rounds."
# Other work on the machine shows in the times: say how busy it was.
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end of the run; fltInfo, the floor and the byte read $placement."
echo
echo "| size | file MB | arcs | paths | fltInfo s | MB/s | arcs/s | vs 1x | per doubling | fltLoad s | vs 1x | per doubling | peak RSS MB | RSS / file | kernel blocks peak MB |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
previous=""
worst_info=0 worst_load=0
for n in $sizes; do
    i=${info[$n]} l=${load[$n]}
    if [ -n "$previous" ]; then
        di=$(per_doubling "$i" "${info[$previous]}" "$n" "$previous")
        dl=$(per_doubling "$l" "${load[$previous]}" "$n" "$previous")
        worst_info=$(awk -v a="$worst_info" -v b="$di" 'BEGIN { print (b > a) ? b : a }')
        worst_load=$(awk -v a="$worst_load" -v b="$dl" 'BEGIN { print (b > a) ? b : a }')
    else
        di="-" dl="-"
    fi
    printf '| %sx | %s | %s | %s | %.3f | %.1f | %.0f | %s | %s | %.3f | %s | %s | %.1f | %s | %.1f |\n' \
        "$n" "$(mb "${bytes[$n]}")" "${arcs[$n]}" "${paths[$n]}" "$i" \
        "$(awk -v b="${bytes[$n]}" -v t="$i" 'BEGIN { print b / t / 1e6 }')" \
        "$(awk -v a="${arcs[$n]}" -v t="$i" 'BEGIN { print a / t }')" \
        "$(ratio "$i" "${info[$first]}")" "$di" "$l" "$(ratio "$l" "${load[$first]}")" "$dl" \
        "$(awk -v k="${rss[$n]}" 'BEGIN { print k / 1024 }')" \
        "$(awk -v k="${rss[$n]}" -v b="${bytes[$n]}" 'BEGIN { printf "%.2f", k * 1024 / b }')" \
        "$(awk -v b="${kpeak[$n]}" 'BEGIN { print b / 1048576 }')"
    previous=$n
done

echo
if [ "$use_gdal" = 1 ]; then
    echo "| size | floor MB/s | fltInfo / floor | one-byte FileRead MB/s | RSS after fltFreeData - before MB | wc -l s | wc -l MB/s | ogrinfo ARC s (features) | ogrinfo PAL s (features) | ogrinfo PAL / fltInfo |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
else
    echo "| size | floor MB/s | fltInfo / floor | one-byte FileRead MB/s | RSS after fltFreeData - before MB | wc -l s | wc -l MB/s |"
    echo "|---|---|---|---|---|---|---|"
fi
for n in $sizes; do
    line=$(printf '| %sx | %s | %s | %s | %.1f | %.4f | %.0f |' "$n" "${floor[$n]}" \
        "$(speed_vs_floor "$n")" "${byteread[$n]}" \
        "$(awk -v a="${rssfreed[$n]}" -v b="${rssbase[$n]}" 'BEGIN { print (a - b) / 1024 }')" \
        "${wc[$n]}" "$(awk -v b="${bytes[$n]}" -v t="${wc[$n]}" 'BEGIN { print b / t / 1e6 }')")
    if [ "$use_gdal" = 1 ]; then
        pal=${gdal_pal[$n]}
        vs="-"
        case "$pal" in [0-9]*) vs="$(awk -v g="${pal%% *}" -v t="${info[$n]}" 'BEGIN { printf "%.0f", g / t }')x" ;; esac
        fmt() { case "$1" in [0-9]*) printf '%.2f (%s)' "${1%% *}" "${1#* }" ;; *) printf '%s' "$1" ;; esac; }
        line="$line $(fmt "${gdal_arc[$n]}") | $(fmt "$pal") | $vs |"
    fi
    echo "$line"
done

echo
last=$(set -- $sizes; eval echo "\${$#}")
verdict() { awk -v ok="$1" 'BEGIN { print ok ? "met" : "NOT met" }'; }
echo "Targets:"
echo "- doubling the input costs at most 2.2x the time: fltInfo worst ${worst_info}x, fltLoad worst ${worst_load}x per doubling: $(verdict "$(awk -v a="$worst_info" -v b="$worst_load" 'BEGIN { print (a <= 2.2 && b <= 2.2) }')")"
if [ "$use_gdal" = 1 ]; then
    pal=${gdal_pal[$first]}
    case "$pal" in
    [0-9]*)
        speed=$(awk -v g="${pal%% *}" -v t="${info[$first]}" 'BEGIN { printf "%.0f", g / t }')
        echo "- fltInfo at ${first}x at least 1000x faster than ogrinfo's PAL count: ${speed}x: $(verdict "$(awk -v s="$speed" 'BEGIN { print (s >= 1000) }')")"
        ;;
    ">"*)
        bound=$(awk -v g="$gdal_timeout" -v t="${info[$first]}" 'BEGIN { printf "%.0f", g / t }')
        echo "- fltInfo at ${first}x at least 1000x faster than ogrinfo's PAL count: more than ${bound}x (ogrinfo timed out)"
        ;;
    *) echo "- fltInfo against ogrinfo's PAL count: ogrinfo $pal" ;;
    esac
fi
# fltInfo at the two largest sizes against the floor.
large=$(tr ' ' '\n' <<<"$sizes" | grep . | tail -n 2 | tr '\n' ' ')
worst_floor="" shares=""
for n in $large; do
    share=$(speed_vs_floor "$n")
    shares="${shares:+$shares, }${n}x ${share}"
    worst_floor=$(awk -v a="$worst_floor" -v b="$share" 'BEGIN { print (a == "" || b < a) ? b : a }')
done
echo "- fltInfo at least half the floor's bytes per second at the largest sizes: ${shares} of it: $(verdict "$(awk -v s="$worst_floor" 'BEGIN { print (s >= 0.5) }')")"
peak_share=$(awk -v k="${rss[$last]}" -v b="${bytes[$last]}" 'BEGIN { printf "%.2f", k * 1024 / b }')
echo "- peak memory of fltInfo at ${last}x at most 1.6 times the file: ${peak_share}: $(verdict "$(awk -v s="$peak_share" 'BEGIN { print (s <= 1.6) }')")"
left=$(awk -v a="${rssfreed[$last]}" -v b="${rssbase[$last]}" 'BEGIN { printf "%.1f", (a - b) / 1024 }')
echo "- resident memory after fltFreeData at ${last}x within 20 MB of before: ${left} MB more: $(verdict "$(awk -v s="$left" 'BEGIN { print (s <= 20) }')")"
echo "- (context) fltInfo at ${last}x is $(ratio "${info[$last]}" "${wc[$last]}")x slower than wc -l"
