#!/usr/bin/env python3
"""Draws the browser plugins' logos into resources/images/: music-logo-128.png, the row picture
of the music-library plugin (a pair of beamed notes on a round badge in the default skin's
accent colours, transparent around it), and for each streaming service a plain name tile: the
service's name in our own block letters, white on a dark rounded tile (never a service's mark).
Run from the source root; needs only the Python standard library."""
from png_file import write_png

SIZE = 128
SAMPLES = 4   # sub-pixels per side, for smooth edges


def png(path, pixels):
    write_png(path, pixels, 4)


def inside_ellipse(x, y, cx, cy, rx, ry, tilt):
    # A note head: an ellipse turned by tilt (a slope, not an angle, to keep it simple).
    dx, dy = x - cx, y - cy
    u = (dx + tilt * dy) / rx
    v = (dy - tilt * dx) / ry
    return u * u + v * v <= 1.0


def note_shape(x, y):
    """True where the two beamed notes cover the point (coordinates 0..128)."""
    if inside_ellipse(x, y, 44, 88, 13, 9, 0.35) or inside_ellipse(x, y, 84, 80, 13, 9, 0.35):
        return True
    if 52 <= x <= 58 and 34 <= y <= 88:      # left stem
        return True
    if 92 <= x <= 98 and 26 <= y <= 80:      # right stem
        return True
    # The beam joining the stem tops, slanting up to the right.
    top = 34 - (x - 52) * 8 / 46
    return 52 <= x <= 98 and top <= y <= top + 11


def colour_at(x, y):
    """Premultiplied-free RGBA of one sub-pixel."""
    cx = cy = SIZE / 2
    r2 = (x - cx) ** 2 + (y - cy) ** 2
    if r2 > 60 ** 2:
        return (0, 0, 0, 0)
    if note_shape(x, y):
        return (245, 245, 250, 255)
    if r2 > 56 ** 2:                          # the badge's rim
        return (255, 140, 40, 255)
    shade = 40 + int(30 * y / SIZE)
    return (shade, shade, shade + 10, 255)


def draw():
    pixels = []
    step = 1.0 / SAMPLES
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            total = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = colour_at(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            alpha = total[3]
            if alpha == 0:
                row += [0, 0, 0, 0]
            else:
                row += [total[0] // alpha, total[1] // alpha, total[2] // alpha, alpha // (SAMPLES * SAMPLES)]
        pixels.append(row)
    return pixels


# Our block letters, 5 x 7 cells each ("#" filled).
LETTERS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
}

# The name tiles: file name and the text on the tile.
NAME_TILES = [
    ("tidal-logo-w.png", "TIDAL"),
    ("karaokenetlogo.png", "SHOP"),
    ("kcp-logo.png", "KCP"),
    ("ptlogo.png", "PTK"),
    ("soundcloud-logo-w.png", "SOUNDCLOUD"),
    ("musicworx-logo.png", "MUSICWORX"),
    ("logo-beatport-128.png", "BEATPORT"),
    ("logo-beatsource-128.png", "BEATSOURCE"),
    ("bpmsupreme-logo.png", "BPMSUPREME"),
]
TILE_WIDTH, TILE_HEIGHT, CELL = 128, 40, 4


def name_tile(text):
    """A dark rounded tile with text centred in white letters (smaller when a name is long)."""
    cell = CELL if len(text) * 6 * CELL - CELL <= TILE_WIDTH - 8 else 2
    text_width = len(text) * 6 * cell - cell
    left = (TILE_WIDTH - text_width) // 2
    top = (TILE_HEIGHT - 7 * cell) // 2
    radius = 8
    pixels = []
    for y in range(TILE_HEIGHT):
        row = []
        for x in range(TILE_WIDTH):
            # Rounded corners: outside the corner circles stays transparent.
            cx = min(max(x, radius), TILE_WIDTH - 1 - radius)
            cy = min(max(y, radius), TILE_HEIGHT - 1 - radius)
            if (x - cx) ** 2 + (y - cy) ** 2 > radius ** 2:
                row += [0, 0, 0, 0]
                continue
            colour = [30, 32, 40, 255]
            column, line = (x - left) // cell, (y - top) // cell
            if x >= left and y >= top and line < 7 and column // 6 < len(text) and column % 6 < 5:
                if LETTERS[text[column // 6]][line][column % 6] == "#":
                    colour = [245, 245, 250, 255]
            row += colour
        pixels.append(row)
    return pixels


if __name__ == "__main__":
    png("resources/images/music-logo-128.png", draw())
    for file_name, text in NAME_TILES:
        png("resources/images/" + file_name, name_tile(text))
