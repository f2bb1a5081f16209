#!/usr/bin/env python3
"""Compares two PNG pictures of talvor-panel pixel for pixel.

Usage: compare-pictures.py EXPECTED.png ACTUAL.png [--panel PANEL.cfg] [--label NAME]

Reads the 8-bit RGB and RGBA pictures that talvor-panel writes (no other
library needed). With --panel, a differing pixel is named by the gauge of
the panel's main window whose box holds it (pictures at scale 1). Prints the
differences and exits 1 if any.
"""

import argparse
import re
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"compare-pictures: {path}: not a PNG file")
    pos, chunks, header = 8, [], None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise SystemExit(f"compare-pictures: {path}: only 8-bit RGB(A), non-interlaced pictures are read")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride):
            a = row[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + a) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + b) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(row))
        previous = row
    return width, height, channels, rows


def panel_boxes(path):
    """(name, x, y, w, h) of each gauge line of the panel's [Window00] with a size."""
    boxes, section = [], None
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.split("//")[0].strip()
        if line.startswith("["):
            section = line.lower()
        elif section == "[window00]" and re.match(r"gauge\d+\s*=", line, re.I):
            target, *numbers = line.split("=", 1)[1].split(",")
            values = [int(n) for n in numbers if n.strip().lstrip("-").isdigit()]
            if len(values) >= 4:
                boxes.append((target.split("!")[-1].strip(), *values[:4]))
    return boxes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("expected")
    parser.add_argument("actual")
    parser.add_argument("--panel")
    parser.add_argument("--label", default="")
    args = parser.parse_args()
    label = f"{args.label}: " if args.label else ""
    if open(args.expected, "rb").read() == open(args.actual, "rb").read():
        print(f"compare-pictures: {label}the two files are identical")
        return 0
    (w1, h1, c1, a), (w2, h2, c2, b) = read_png(args.expected), read_png(args.actual)
    if (w1, h1, c1) != (w2, h2, c2):
        print(f"compare-pictures: {label}{w1}x{h1} ({c1} channels) vs {w2}x{h2} ({c2} channels)", file=sys.stderr)
        return 1
    boxes = panel_boxes(args.panel) if args.panel else []
    differing, per_gauge, first = 0, {}, {}
    for y in range(h1):
        if a[y] == b[y]:
            continue
        for x in range(w1):
            if a[y][x * c1:(x + 1) * c1] != b[y][x * c1:(x + 1) * c1]:
                differing += 1
                where = next((n for n, bx, by, bw, bh in boxes if bx <= x < bx + bw and by <= y < by + bh),
                             "the panel's background")
                per_gauge[where] = per_gauge.get(where, 0) + 1
                first.setdefault(where, (x, y, a[y][x * c1:(x + 1) * c1].hex(), b[y][x * c1:(x + 1) * c1].hex()))
    if differing:
        for where, count in per_gauge.items():
            x, y, e, g = first[where]
            print(f"compare-pictures: {label}{where}: {count} pixels differ, the first at ({x}, {y}): "
                  f"{e} vs {g}", file=sys.stderr)
        return 1
    print(f"compare-pictures: {label}all {w1}x{h1} pixels are identical")
    return 0


if __name__ == "__main__":
    sys.exit(main())
