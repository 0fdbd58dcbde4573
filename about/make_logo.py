#!/usr/bin/env python3
"""Draws the maker's logo, about/logo.bmp: 73 by 58 pixels, 256-colour palette.

A six-armed ice crystal on a winter-night disc above the word mark's bar.
Run it again after changing the drawing: python3 about/make_logo.py
"""
import math
import os
import struct

WIDTH, HEIGHT = 73, 58
SAMPLES = 4  # per axis, for smooth edges


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


NIGHT = (16, 32, 96)
DUSK = (70, 130, 200)
ICE = (255, 255, 255)
FROST = (180, 220, 250)
GREY = (239, 239, 239)  # the default window background around the emblem
NAVY = (0, 0, 128)

CX, CY, R = 36.5, 26.0, 25.0


def crystal(x, y):
    """Coverage of the ice crystal at (x, y): arms, side branches and the hub."""
    dx, dy = x - CX, y - CY
    r = math.hypot(dx, dy)
    if r > 21.0:
        return 0.0
    a = math.atan2(dy, dx)
    best = 0.0
    for k in range(6):
        t = a - k * math.pi / 3
        along = r * math.cos(t)
        across = abs(r * math.sin(t))
        if along < 0:
            continue
        if across < 1.3 and along < 20.5:
            best = 1.0
        for at, length in ((9.0, 5.5), (14.5, 4.0)):
            # a branch leaves the arm at 60 degrees on each side
            bx, by = along - at, across
            u = bx * 0.5 + by * 0.866
            v = abs(-bx * 0.866 + by * 0.5)
            if 0 <= u < length and v < 0.9:
                best = 1.0
    if r < 3.2:
        best = 1.0
    return best


def colour_at(x, y):
    if y >= 52.0:  # the bar under the disc
        return NAVY if 6 <= x < 67 and y < 56.0 else GREY
    d = math.hypot(x - CX, y - CY)
    if d > R:
        return GREY
    sky = mix(DUSK, NIGHT, min(1.0, (CY + R - y) / (2 * R)) ** 0.8)
    if d > R - 1.5:
        sky = mix(sky, FROST, 0.6)
    c = crystal(x, y)
    return mix(sky, mix(FROST, ICE, 1 - d / R), c) if c else sky


def render():
    pixels = []
    for py in range(HEIGHT):
        row = []
        for px in range(WIDTH):
            acc = [0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    for i in range(3):
                        acc[i] += c[i]
            row.append(tuple(round(v / SAMPLES**2) for v in acc))
        pixels.append(row)
    return pixels


def palette_of(pixels, size=256, rounds=8):
    """At most 256 colours by k-means over the image's colours, first colours fixed."""
    counts = {}
    for row in pixels:
        for c in row:
            counts[c] = counts.get(c, 0) + 1
    colours = sorted(counts, key=lambda c: -counts[c])
    if len(colours) <= size:
        return colours + [(0, 0, 0)] * (size - len(colours))
    centres = [list(c) for c in colours[:size]]
    for _ in range(rounds):
        sums = [[0, 0, 0, 0] for _ in centres]
        for c in colours:
            n = counts[c]
            i = min(range(size), key=lambda j: sum((c[k] - centres[j][k]) ** 2 for k in range(3)))
            s = sums[i]
            s[0] += c[0] * n
            s[1] += c[1] * n
            s[2] += c[2] * n
            s[3] += n
        for i, s in enumerate(sums):
            if s[3]:
                centres[i] = [s[0] / s[3], s[1] / s[3], s[2] / s[3]]
    return [tuple(round(v) for v in c) for c in centres]


def write_bmp(path, pixels, palette):
    index = {}

    def nearest(c):
        if c not in index:
            index[c] = min(range(len(palette)),
                           key=lambda j: sum((c[k] - palette[j][k]) ** 2 for k in range(3)))
        return index[c]

    stride = (WIDTH + 3) & ~3
    image = bytearray()
    for row in reversed(pixels):  # bottom-up
        line = bytes(nearest(c) for c in row)
        image += line + b"\0" * (stride - WIDTH)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(image), 3780, 3780, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + table + image)


if __name__ == "__main__":
    pixels = render()
    write_bmp(os.path.join(os.path.dirname(os.path.abspath(__file__)), "logo.bmp"), pixels,
              palette_of(pixels))
