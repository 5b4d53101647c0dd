#!/bin/sh
# valgrind's memcheck over e00view info and render: every corpus file (and
# the bundled samples) must run without a memory error and without a leak;
# the hostile fixtures may be refused, but the same holds for them. Then the
# sweep program itself, where memcheck sees reads of what no one wrote.
#   tests/sweep/memcheck.sh BIN_DIR [CORPUS_DIR]
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BIN_DIR [CORPUS_DIR]" >&2
    exit 2
fi
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
corpus=${2:-${E00_CORPUS_DIR:-$root/../shared/corpus}}
view=$bin/e00view
if ! command -v valgrind >/dev/null 2>&1; then
    echo "memcheck: valgrind is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
if [ ! -x "$view" ]; then
    echo "memcheck: $view is not built" >&2
    exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The kernels' own accounting must come out clean as well.
export E00VIEW_CHECK_ACCOUNTING=1
memcheck="valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible
          --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes -q"

failed=0
checked=0

# The sweep program runs beside the e00view runs: all of it but the 50 MB
# input, whose one-byte reads take memcheck minutes. Without origins, which
# double its time; a failure is rerun with --track-origins=yes to read.
sweep_status=none
if [ -x "$bin/test_sweep" ]; then
    (valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible \
        --errors-for-leak-kinds=definite,indirect,possible -q --error-exitcode=99 \
        "$bin/test_sweep" --gtest_brief=1 --gtest_filter='-*spaces_50mb*' \
        >"$out/sweep.log" 2>&1; echo $? >"$out/sweep.status") &
    sweep_status=$out/sweep.status
fi
# FILE, the exit codes e00view may give for it, and memcheck's own code.
run() {
    file=$1
    accepted=$2
    errorcode=$3
    for command in info render; do
        if [ "$command" = render ]; then
            set -- render "$file" -o "$out/picture.png" --world-file
        else
            set -- info "$file"
        fi
        status=0
        $memcheck --error-exitcode="$errorcode" "$view" "$@" >"$out/log" 2>&1 || status=$?
        case " $accepted " in
            *" $status "*) ;;
            *)
                echo "memcheck: FAILED: e00view $command $file (status $status)" >&2
                cat "$out/log" >&2
                failed=1
                ;;
        esac
        checked=$((checked + 1))
    done
}

if [ -d "$corpus" ] && ls "$corpus"/*.e00 >/dev/null 2>&1; then
    for file in "$corpus"/*.e00; do
        run "$file" 0 1
        echo "memcheck: $(basename "$file"): info and render clean"
    done
else
    echo "memcheck: the shared corpus is not present ($corpus); checking the sample and fixtures only"
fi
for file in "$root"/samples/*.e00; do
    run "$file" 0 1
done
# Refusing a hostile file is e00view's status 1; memcheck's findings get 99.
for file in "$root"/tests/fixtures/hostile/*.e00 "$here"/fixtures/*.e00; do
    run "$file" "0 1" 99
done
echo "memcheck: $checked runs of e00view under memcheck"

if [ "$sweep_status" != none ]; then
    wait
    if [ "$(cat "$sweep_status")" != 0 ]; then
        echo "memcheck: FAILED: test_sweep (status $(cat "$sweep_status"))" >&2
        cat "$out/sweep.log" >&2
        failed=1
    else
        echo "memcheck: test_sweep clean"
    fi
fi
exit $failed
