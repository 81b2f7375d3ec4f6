#!/usr/bin/env python3
"""Draws the two status pictures the program shows while it loads and saves
(resources/images/loading.png and saving.png): a dark panel with a row of level bars in
the accent colour. Run from the source root; needs only the Python standard library."""
import math
import struct
import zlib

WIDTH, HEIGHT = 360, 120


def png(path, pixels):
    rows = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def picture(accent, seed):
    pixels = []
    bar_width, gap = 8, 4
    bars = (WIDTH - 40) // (bar_width + gap)
    heights = [0.25 + 0.7 * abs(math.sin(seed + n * 0.45) * math.cos(seed * 0.5 + n * 0.17)) for n in range(bars)]
    for y in range(HEIGHT):
        row = []
        shade = 24 + int(18 * y / HEIGHT)
        for x in range(WIDTH):
            colour = (shade, shade, shade + 6)
            n, offset = divmod(x - 20, bar_width + gap)
            if 0 <= n < bars and offset < bar_width:
                top = HEIGHT - 20 - int(heights[n] * (HEIGHT - 40))
                if top <= y < HEIGHT - 20:
                    fade = 0.55 + 0.45 * (HEIGHT - 20 - y) / (HEIGHT - 40)
                    colour = tuple(int(c * fade) for c in accent)
            row.extend(colour)
        pixels.append(row)
    return pixels


png("resources/images/loading.png", picture((255, 150, 40), 0.3))
png("resources/images/saving.png", picture((60, 160, 255), 1.7))
