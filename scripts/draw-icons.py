#!/usr/bin/env python3
"""Draws the small icons of the web pages (www/images/*.png) from shapes.

Usage: scripts/draw-icons.py [OUT_DIR]   (default: www/images)
Pure standard library: each icon is a coverage function over the unit square,
sampled 4x4 per pixel for smooth edges, written as an RGBA PNG.
"""
import math
import os
import struct
import sys
import zlib

SIZE = 24
SUB = 4


def png(path, pixels):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def hexrgb(h):
    return tuple(int(h[i:i + 2], 16) for i in (1, 3, 5))


def render(layers):
    """layers: list of (colour, inside(x, y) -> bool), painted in order."""
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r = g = b = a = 0.0
            for sy in range(SUB):
                for sx in range(SUB):
                    x = (px + (sx + 0.5) / SUB) / SIZE
                    y = (py + (sy + 0.5) / SUB) / SIZE
                    colour = None
                    for c, inside in layers:
                        if inside(x, y):
                            colour = c
                    if colour is not None:
                        cr, cg, cb = hexrgb(colour)
                        r, g, b, a = r + cr, g + cg, b + cb, a + 1
            n = SUB * SUB
            if a:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def circle(cx, cy, rad):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad


def rrect(x0, y0, x1, y1, rad):
    def inside(x, y):
        dx = max(x0 + rad - x, 0, x - (x1 - rad))
        dy = max(y0 + rad - y, 0, y - (y1 - rad))
        return x0 <= x <= x1 and y0 <= y <= y1 and dx * dx + dy * dy <= rad * rad
    return inside


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def gear(cx, cy, outer, inner, teeth, hole):
    def inside(x, y):
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy)
        if d < hole:
            return False
        ang = math.atan2(dy, dx)
        tooth = math.cos(teeth * ang) > -0.1
        return d <= (outer if tooth else inner)
    return inside


BLUE, LIGHT, DARK = "#2b4a6b", "#9cc3e6", "#1a2f45"
ICONS = {
    # A camera: body, viewfinder bump, lens with a glint.
    "cam.png": [
        (BLUE, rrect(0.08, 0.30, 0.92, 0.84, 0.10)),
        (BLUE, rrect(0.30, 0.18, 0.58, 0.34, 0.04)),
        (LIGHT, circle(0.50, 0.57, 0.19)),
        (DARK, circle(0.50, 0.57, 0.11)),
        ("#ffffff", circle(0.45, 0.52, 0.035)),
        ("#f0b429", circle(0.80, 0.40, 0.04)),
    ],
    # A person: head and shoulders.
    "user.png": [
        (BLUE, circle(0.50, 0.32, 0.19)),
        (BLUE, lambda x, y: y >= 0.58 and y <= 0.94 and ((x - 0.5) / 0.38) ** 2 + ((y - 0.94) / 0.40) ** 2 <= 1),
    ],
    # Switched on: a green pill with its knob on the right.
    "on.png": [
        ("#2f9e44", rrect(0.04, 0.26, 0.96, 0.74, 0.24)),
        ("#ffffff", circle(0.72, 0.50, 0.18)),
    ],
    # Switched off: a grey pill with its knob on the left.
    "off.png": [
        ("#9aa3ad", rrect(0.04, 0.26, 0.96, 0.74, 0.24)),
        ("#ffffff", circle(0.28, 0.50, 0.18)),
    ],
    # Settings: a gear wheel.
    "settings.png": [
        ("#58616b", gear(0.50, 0.50, 0.46, 0.34, 8, 0.14)),
    ],
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "www", "images")
    os.makedirs(out, exist_ok=True)
    for name, layers in ICONS.items():
        png(os.path.join(out, name), render(layers))


if __name__ == "__main__":
    main()
