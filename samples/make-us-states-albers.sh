#!/bin/sh
# Writes samples/us-states-albers.e00 again from the us-atlas npm package
# (states-albers-10m.json). Not part of the build: the E00 it writes is
# committed. Needs npm, python3 and topo2e00.py (TOPO2E00, by default
# ../shared/tools/topo2e00.py beside the repository).
#
# The TopoJSON is projected into a 975 x 610 frame whose y grows downwards,
# as on a screen; y is turned round (610 - y) so that north is up in the
# coverage, as a GIS expects of projected coordinates. topo2e00.py's PRJ
# section says longitude/latitude degrees, which this projection is not,
# so that section is left out.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
topo2e00=${TOPO2E00:-$here/../../shared/tools/topo2e00.py}
[ -f "$topo2e00" ] || { echo "make-us-states-albers: no $topo2e00 (set TOPO2E00)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/us-atlas_XXXXXX")
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent us-atlas@3.0.1 >/dev/null && tar xzf us-atlas-3.0.1.tgz)
python3 - "$work/package/states-albers-10m.json" "$work/states.json" <<'EOF'
import json, sys
topo = json.load(open(sys.argv[1]))
frame_height = 610
sx, sy = topo["transform"]["scale"]
tx, ty = topo["transform"]["translate"]
topo["transform"] = {"scale": [sx, -sy], "translate": [tx, frame_height - ty]}
topo.pop("bbox", None)
json.dump(topo, open(sys.argv[2], "w"))
EOF
python3 "$topo2e00" "$work/states.json" states "$work/raw.e00" --pat
# Drop the PRJ section (from its keyword line to its EOP line).
awk '/^PRJ  /{skip=1} !skip{print} /^EOP$/{skip=0}' "$work/raw.e00" >"$work/us-states-albers.e00"
mv "$work/us-states-albers.e00" "$here/us-states-albers.e00"
echo "wrote $here/us-states-albers.e00"
