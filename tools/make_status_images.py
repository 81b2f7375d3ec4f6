#!/usr/bin/env python3
"""Draws the pictures of the program's small windows into resources/images/: the status
pictures shown while it loads and saves (loading.png, saving.png, and their double-resolution
variants loading@2x.png, saving@2x.png for screens scaled by 2) and the info window's picture
(info.png). Dark panels in the accent colours of the default skin. Run from the source root;
needs only the Python standard library."""
import math
from png_file import write_png

WIDTH, HEIGHT = 360, 120


def png(path, pixels):
    write_png(path, pixels, 3)


def background(x, y, height):
    shade = 24 + int(18 * y / height)
    return (shade, shade, shade + 6)


def picture(accent, seed, scale=1):
    """A row of level bars; at scale 2 the same picture with twice the pixels each way."""
    width, height = WIDTH * scale, HEIGHT * scale
    margin, bar_width, gap = 20 * scale, 8 * scale, 4 * scale
    bars = (width - 2 * margin) // (bar_width + gap)
    heights = [0.25 + 0.7 * abs(math.sin(seed + n * 0.45) * math.cos(seed * 0.5 + n * 0.17)) for n in range(bars)]
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            colour = background(x, y, height)
            n, offset = divmod(x - margin, bar_width + gap)
            if 0 <= n < bars and offset < bar_width:
                top = height - margin - int(heights[n] * (height - 2 * margin))
                if top <= y < height - margin:
                    fade = 0.55 + 0.45 * (height - margin - y) / (height - 2 * margin)
                    colour = tuple(int(c * fade) for c in accent)
            row.extend(colour)
        pixels.append(row)
    return pixels


def info_picture(accent):
    """An "i" in a ring beside lines of a reference card."""
    width, height = 400, 240
    cx, cy, outer, inner = 80, 120, 52, 44
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            colour = background(x, y, height)
            distance = math.hypot(x - cx, y - cy)
            in_ring = inner <= distance <= outer
            in_dot = math.hypot(x - cx, y - (cy - 22)) <= 7
            in_stem = abs(x - cx) <= 6 and cy - 8 <= y <= cy + 30
            line = (y - 60) // 24
            in_line = 0 <= line < 6 and (y - 60) % 24 < 8 and 160 <= x < 160 + 200 - 28 * (line % 3)
            if in_ring or in_dot or in_stem:
                colour = accent
            elif in_line:
                colour = (200, 205, 212) if line % 2 == 0 else (140, 146, 156)
            row.extend(colour)
        pixels.append(row)
    return pixels


LOADING, SAVING = ((255, 150, 40), 0.3), ((60, 160, 255), 1.7)
png("resources/images/loading.png", picture(*LOADING))
png("resources/images/saving.png", picture(*SAVING))
png("resources/images/loading@2x.png", picture(*LOADING, scale=2))
png("resources/images/saving@2x.png", picture(*SAVING, scale=2))
png("resources/images/info.png", info_picture((26, 158, 219)))
