#!/usr/bin/env python3
"""Tells whether a browser's screenshot of e00view's SVG shows the picture of
e00view's PNG render. The browser smooths edges and draws markers round, so
pixels are compared by kind (background or drawn) and every red marker pixel
of the PNG must have red near it in the screenshot.

Usage: compare_shot.py RENDER.png SCREENSHOT.png
Exit status 0 when they agree, 1 with what differs, 2 when a file cannot be
read."""
import struct
import sys
import zlib

MIN_AGREEMENT = 0.98   # edge pixels of a smoothed outline may go either way
MARKER_REACH = 2       # pixels between a square marker's corner and the circle


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    """Width, height and rows of (r, g, b): 8-bit RGB, RGBA or palette."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    pos, idat, palette = 8, b"", []
    width = height = depth = colour = None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if interlace or depth != 8 or colour not in (2, 3, 6):
                raise ValueError("%s: only 8-bit, non-interlaced RGB, RGBA or palette" % path)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    step = {2: 3, 3: 1, 6: 4}[colour]
    stride = width * step
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            predictor = (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]
            line[i] = (line[i] + predictor) & 0xFF
        previous = line
        if colour == 3:
            rows.append([palette[i] for i in line])
        else:
            rows.append([tuple(line[step * x:step * x + 3]) for x in range(width)])
    return width, height, rows


def drawn(pixel):
    return sum(pixel) > 96


def red(pixel):
    r, g, b = pixel
    return r > 160 and r > 2 * g and r > 2 * b


def main():
    if len(sys.argv) != 3:
        print("usage: compare_shot.py RENDER.png SCREENSHOT.png", file=sys.stderr)
        return 2
    try:
        w, h, render = read_png(sys.argv[1])
        sw, sh, shot = read_png(sys.argv[2])
    except (OSError, ValueError, KeyError, struct.error, zlib.error, IndexError) as error:
        print("cannot compare: %s" % error)
        return 2
    if (w, h) != (sw, sh):
        print("FAIL: sizes differ: %dx%d rendered, %dx%d in the browser" % (w, h, sw, sh))
        return 1
    same = sum(drawn(a) == drawn(b) for ra, rb in zip(render, shot) for a, b in zip(ra, rb))
    agreement = same / float(w * h)
    markers = [(x, y) for y in range(h) for x in range(w) if render[y][x] == (255, 0, 0)]
    missed = [(x, y) for x, y in markers
              if not any(red(shot[yy][xx])
                         for yy in range(max(0, y - MARKER_REACH), min(h, y + MARKER_REACH + 1))
                         for xx in range(max(0, x - MARKER_REACH), min(w, x + MARKER_REACH + 1)))]
    print("compare_shot: %dx%d, %.2f %% of pixels agree on background or drawn, "
          "%d marker pixels, %d without red near them in the browser"
          % (w, h, 100 * agreement, len(markers), len(missed)))
    if agreement < MIN_AGREEMENT or not markers or missed:
        print("FAIL: the browser shows another picture" + (" (first miss at %d, %d)" % missed[0] if missed else ""))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
