#!/bin/sh
# pip install ./python offline into a fresh virtual environment (with the
# system's site packages: Debian's geopandas, pyproj, tifffile), then the
# reader's suite with that environment's Python, on the build's e00view.
# Usage: check-python.sh PYTHON3 BUILD SECONDS
set -u
if [ $# -ne 3 ]; then
    echo "usage: check-python.sh PYTHON3 BUILD SECONDS" >&2
    exit 2
fi
repo=$(cd "$(dirname "$0")/../.." && pwd)
python=$1
build=$(cd "$2" && pwd)
seconds=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if ! "$python" -c "import geopandas, pyproj, tifffile" 2>"$tmp/import.err"; then
    echo "FAIL: $python lacks the reader's stack: $(tail -n 1 "$tmp/import.err")" >&2
    echo "      install Debian's python3-geopandas and python3-tifffile (make deps does)" >&2
    exit 1
fi
"$python" -m venv --system-site-packages "$tmp/venv" || { echo "FAIL: $python -m venv failed (python3-venv)" >&2; exit 1; }
# From a copy: setuptools leaves build/ and *.egg-info in the tree it builds.
cp -R "$repo/python" "$tmp/source"
if ! "$tmp/venv/bin/pip" install --quiet --no-build-isolation --no-index "$tmp/source" >"$tmp/pip.log" 2>&1; then
    cat "$tmp/pip.log" >&2
    echo "FAIL: pip install --no-build-isolation --no-index ./python did not succeed" >&2
    exit 1
fi
cd "$tmp"
where=$("$tmp/venv/bin/python" -c "import e00view; print(e00view.__file__)")
case "$where" in
    "$tmp/venv/"*) echo "check-python: e00view installed by pip at $where" ;;
    *) echo "FAIL: the suite would import e00view from $where, not from the install" >&2; exit 1 ;;
esac
E00VIEW=$build/bin/e00view E00GRIDGEN=$build/bin/e00gridgen E00_FIXTURES_DIR=$repo/tests/fixtures \
E00_CORPUS_DIR=${E00_CORPUS_DIR:-$repo/../shared/corpus} \
    timeout "$seconds" "$tmp/venv/bin/python" -W ignore::DeprecationWarning -m unittest discover -s "$repo/python/tests" -v
