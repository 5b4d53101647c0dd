#!/usr/bin/env python3
"""Tells whether two GeoJSON files e00view wrote in longitude/latitude hold
the same features: the same text but for the positions' numbers (in
"coordinates" and "bbox"), which may differ by at most TOLERANCE degrees.
PROJ's arithmetic reaches the C library's sin, cos and atan2, and glibc's
and the Windows runtime's round some of their last bits differently.

Usage: same_geojson.py LINUX.geojson WINDOWS.geojson
Exit status 0 when they match (printing how many positions differed and by
how much at most), 1 with the first difference, 2 when a file cannot be
read."""
import json
import sys

# About a tenth of a millimetre on the ground: far below any survey, far above
# the last bits (a double's last bit at 180 degrees is 2.8e-14).
TOLERANCE = 1e-9


class Differ(Exception):
    pass


def compare(a, b, where, in_position, seen):
    number = (int, float)
    if in_position and isinstance(a, number) and isinstance(b, number) \
            and not isinstance(a, bool) and not isinstance(b, bool):
        if a != b:
            seen["differing"] += 1
            seen["largest"] = max(seen["largest"], abs(a - b))
            if abs(a - b) > TOLERANCE:
                raise Differ("%s: %r and %r, %.3g degrees apart" % (where, a, b, abs(a - b)))
        return
    if type(a) is not type(b):
        raise Differ("%s: %r and %r" % (where, a, b))
    if isinstance(a, dict):
        if list(a) != list(b):
            raise Differ("%s: members %s and %s" % (where, list(a), list(b)))
        for key in a:
            compare(a[key], b[key], where + "." + key, in_position or key in ("coordinates", "bbox"), seen)
    elif isinstance(a, list):
        if len(a) != len(b):
            raise Differ("%s: %d and %d items" % (where, len(a), len(b)))
        for i, (x, y) in enumerate(zip(a, b)):
            compare(x, y, "%s[%d]" % (where, i), in_position, seen)
    elif a != b:
        raise Differ("%s: %r and %r" % (where, a, b))


def documents(path):
    """A file of one document, or of one feature collection a line."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    try:
        return [json.loads(text)]
    except ValueError:
        pass
    decoder = json.JSONDecoder()
    docs, at = [], 0
    while at < len(text):
        while at < len(text) and text[at].isspace():
            at += 1
        if at == len(text):
            break
        doc, at = decoder.raw_decode(text, at)
        docs.append(doc)
    return docs


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        a, b = documents(sys.argv[1]), documents(sys.argv[2])
    except (OSError, ValueError) as e:
        print("cannot read: %s" % e)
        return 2
    seen = {"differing": 0, "largest": 0.0}
    try:
        if len(a) != len(b):
            raise Differ("%d and %d documents" % (len(a), len(b)))
        for i, (x, y) in enumerate(zip(a, b)):
            compare(x, y, "document %d" % (i + 1), False, seen)
    except Differ as e:
        print(e)
        return 1
    print("%d positions' numbers differ, by %.3g degrees at most" % (seen["differing"], seen["largest"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
