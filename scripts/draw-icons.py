#!/usr/bin/env python3
"""Draws the applications' bundled icons (PNG, plus the player's scalable icon as SVG).

The pictures are simple geometric shapes, drawn with 4x4 supersampling and written with zlib, so the
script needs nothing beyond the standard library. The icons are committed; run this again only after
changing a drawing:

    python3 scripts/draw-icons.py [OUTPUT_FOLDER]      (default: apps/common/icons)

Action icons are named after the freedesktop theme icon they stand in for; the program icon after the
program.
"""

import math
import os
import struct
import sys
import zlib

SUPERSAMPLE = 4
INK = (60, 65, 80, 255)
RED = (200, 40, 40, 255)


# --- shapes: each answers whether the point (x, y) in the unit square (y downwards) is inside ---------


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result

    return inside


def rounded_rect(x0, y0, x1, y1, radius=0.0):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius

    return inside


def circle(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def arc(cx, cy, inner, outer, start_deg, end_deg):
    """A ring between two radii, limited to the angles start..end (degrees, 0 = right, clockwise)."""

    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if d2 < inner * inner or d2 > outer * outer:
            return False
        angle = math.degrees(math.atan2(y - cy, x - cx))
        return start_deg <= angle <= end_deg

    return inside


def stroke(x0, y0, x1, y1, half_width):
    """A line with round ends."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half_width * half_width

    return inside


# --- raster ------------------------------------------------------------------------------------------


def render(size, layers):
    """layers: (shape, colour) pairs painted in order; colour is an RGBA tuple or a function of (x, y)."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    sample = [0.0, 0.0, 0.0, 0.0]  # premultiplied, each layer painted over the ones before
                    for shape, paint in layers:
                        if shape(x, y):
                            colour = paint(x, y) if callable(paint) else paint
                            a = colour[3] / 255.0
                            sample = [colour[i] * a + sample[i] * (1 - a) for i in range(3)] + [
                                a + sample[3] * (1 - a)
                            ]
                    for i in range(4):
                        acc[i] += sample[i]
            count = n * n
            alpha = acc[3] / count
            if alpha > 0:
                rgb = [round(acc[i] / acc[3]) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row += bytes(rgb + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def write_png(path, size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


# --- the drawings --------------------------------------------------------------------------------------


def speaker():
    return [
        (rounded_rect(0.10, 0.38, 0.28, 0.62, 0.02), INK),
        (polygon([(0.27, 0.38), (0.50, 0.18), (0.50, 0.82), (0.27, 0.62)]), INK),
    ]


def program_background(x, y):
    # Teal at the top left to indigo at the bottom right.
    t = max(0.0, min(1.0, (x + y) / 2))
    top, bottom = (32, 170, 180), (70, 60, 160)
    return tuple(round(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)


def corner(x, y, dx, dy):
    """One bracket of the full-screen sign: the corner at (x, y), arms towards dx, dy."""
    arm, width = 0.26, 0.09
    xs = sorted((x, x + dx * arm))
    ys = sorted((y, y + dy * width))
    horizontal = rounded_rect(xs[0], ys[0], xs[1], ys[1], 0.02)
    xs = sorted((x, x + dx * width))
    ys = sorted((y, y + dy * arm))
    vertical = rounded_rect(xs[0], ys[0], xs[1], ys[1], 0.02)
    return [(horizontal, INK), (vertical, INK)]


DRAWINGS = {
    "media-playback-start": (32, [(polygon([(0.26, 0.16), (0.26, 0.84), (0.84, 0.50)]), INK)]),
    "media-playback-pause": (
        32,
        [(rounded_rect(0.22, 0.16, 0.41, 0.84, 0.03), INK), (rounded_rect(0.59, 0.16, 0.78, 0.84, 0.03), INK)],
    ),
    "media-playback-stop": (32, [(rounded_rect(0.20, 0.20, 0.80, 0.80, 0.05), INK)]),
    "document-open": (
        32,
        [
            (polygon([(0.06, 0.20), (0.36, 0.20), (0.44, 0.28), (0.90, 0.28), (0.90, 0.84), (0.06, 0.84)]),
             (200, 140, 40, 255)),
            (polygon([(0.18, 0.42), (0.98, 0.42), (0.88, 0.84), (0.06, 0.84)]), (240, 190, 80, 255)),
        ],
    ),
    "camera-photo": (
        32,
        [
            (polygon([(0.34, 0.20), (0.66, 0.20), (0.72, 0.32), (0.28, 0.32)]), INK),
            (rounded_rect(0.06, 0.30, 0.94, 0.82, 0.06), INK),
            (circle(0.50, 0.56, 0.20), (235, 235, 240, 255)),
            (circle(0.50, 0.56, 0.12), (70, 110, 170, 255)),
            (circle(0.82, 0.40, 0.04), (235, 235, 240, 255)),
        ],
    ),
    "audio-volume-high": (
        32,
        speaker() + [(arc(0.50, 0.50, 0.12, 0.19, -50, 50), INK), (arc(0.50, 0.50, 0.27, 0.34, -50, 50), INK)],
    ),
    "audio-volume-muted": (
        32,
        speaker() + [(stroke(0.62, 0.36, 0.88, 0.64, 0.055), RED), (stroke(0.62, 0.64, 0.88, 0.36, 0.055), RED)],
    ),
    "view-fullscreen": (
        32,
        corner(0.10, 0.10, 1, 1) + corner(0.90, 0.10, -1, 1) + corner(0.10, 0.90, 1, -1) + corner(0.90, 0.90, -1, -1),
    ),
    "lumivane": (
        256,
        [
            (rounded_rect(0.04, 0.04, 0.96, 0.96, 0.18), program_background),
            (circle(0.50, 0.50, 0.34), (255, 255, 255, 60)),
            (polygon([(0.38, 0.28), (0.38, 0.72), (0.74, 0.50)]), (255, 255, 255, 255)),
        ],
    ),
}

# The program icon as SVG, the same drawing (installed as the scalable icon).
PROGRAM_SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="back" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#20aab4"/>
      <stop offset="1" stop-color="#463ca0"/>
    </linearGradient>
  </defs>
  <rect x="10.24" y="10.24" width="235.52" height="235.52" rx="46.08" fill="url(#back)"/>
  <circle cx="128" cy="128" r="87.04" fill="#ffffff" fill-opacity="0.235"/>
  <polygon points="97.28,71.68 97.28,184.32 189.44,128" fill="#ffffff"/>
</svg>
"""


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "apps", "common", "icons")
    os.makedirs(folder, exist_ok=True)
    for name, (size, layers) in DRAWINGS.items():
        write_png(os.path.join(folder, name + ".png"), size, render(size, layers))
    with open(os.path.join(folder, "lumivane.svg"), "w", encoding="utf-8") as out:
        out.write(PROGRAM_SVG)


if __name__ == "__main__":
    main()
