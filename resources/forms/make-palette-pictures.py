#!/usr/bin/env python3
"""Draws the palette strip's backgrounds and button states, at 1x and 2x, as PNG files beside this
script. Run it again after changing a colour; the output is the same every time."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(name, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(len(a)))


def background(scale):
    # A calm vertical gradient; the bottom row is what fills the rest of a taller strip.
    h = 96 * scale
    top, bottom = (246, 248, 251, 255), (226, 231, 238, 255)
    write_png("PaletteBackground%s.png" % ("@2x" if scale > 1 else ""), 8 * scale, h,
              lambda x, y: mix(top, bottom, y / (h - 1)))


def group(scale):
    # A light panel with a separator band of 3 (6) pixels at its right.
    w, h = 32 * scale, 96 * scale
    band = 3 * scale
    top, bottom = (252, 253, 255, 255), (236, 240, 246, 255)
    def px(x, y):
        if x >= w - band:
            i = x - (w - band)
            if i == band // 3:
                return (190, 198, 210, 255)
            if i == 2 * band // 3:
                return (255, 255, 255, 255)
            return (0, 0, 0, 0)
        return mix(top, bottom, y / (h - 1))
    write_png("PaletteGroup%s.png" % ("@2x" if scale > 1 else ""), w, h, px)


def button(name, scale, border, top, bottom):
    # A rounded box: a border of one (two) pixels, a gradient inside, transparent corners.
    s = 12 * scale
    b = scale
    def px(x, y):
        corner = (x < b and y < b) or (x >= s - b and y < b) or (x < b and y >= s - b) or (x >= s - b and y >= s - b)
        if corner:
            return (0, 0, 0, 0)
        if x < b or y < b or x >= s - b or y >= s - b:
            return border
        return mix(top, bottom, (y - b) / (s - 2 * b - 1))
    write_png("%s%s.png" % (name, "@2x" if scale > 1 else ""), s, s, px)


for scale in (1, 2):
    background(scale)
    group(scale)
    button("PaletteButtonHot", scale, (122, 160, 214, 255), (240, 246, 255, 255), (212, 226, 247, 255))
    button("PaletteButtonPressed", scale, (88, 124, 184, 255), (190, 208, 236, 255), (214, 228, 248, 255))
