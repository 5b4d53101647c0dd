#!/bin/sh
# The stress test under valgrind's two thread checkers, helgrind and drd,
# side by side (ThreadSanitizer has no runtime for 32-bit x86). A short run:
# four threads, one round, inputs up to 300 kB (the generated grid, not the
# corpus coverages of states and counties).
# Any report fails the check; each checker's log stays in the build dir.
# Usage: check-threads.sh BUILD_DIR
set -u
if [ $# -ne 1 ]; then
    echo "usage: check-threads.sh BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
program=$build/bin/test_stress
if [ ! -x "$program" ]; then
    echo "check-threads: $program is missing; build first" >&2
    exit 1
fi
if ! command -v valgrind >/dev/null 2>&1; then
    echo "FAIL: valgrind is not installed (make deps installs it)" >&2
    exit 1
fi

export E00_STRESS_THREADS=${E00_STRESS_THREADS:-4}
export E00_STRESS_ROUNDS=${E00_STRESS_ROUNDS:-1}
export E00_STRESS_MAX_BYTES=${E00_STRESS_MAX_BYTES:-300000}

run() {
    tool=$1
    log=$build/threads-$tool.log
    started=$(date +%s)
    valgrind --tool="$tool" --error-exitcode=99 "$program" >"$log" 2>&1
    status=$?
    echo "$tool $status $(($(date +%s) - started))" >"$log.status"
}

run helgrind &
run drd &
wait

failed=0
for tool in helgrind drd; do
    log=$build/threads-$tool.log
    read -r name status seconds <"$log.status" || status=1
    rm -f "$log.status"
    summary=$(grep "ERROR SUMMARY" "$log" | tail -n 1 | sed 's/^==[0-9]*== //')
    if [ "$status" -eq 0 ]; then
        echo "check-threads: $tool clean in ${seconds} s: $summary"
    else
        failed=1
        echo "check-threads: $tool FAILED (exit status $status) in ${seconds} s: $summary; see $log" >&2
        grep -E "Possible data race|Conflicting|FAILED|Failure" "$log" | head -n 20 >&2
    fi
done
exit "$failed"
