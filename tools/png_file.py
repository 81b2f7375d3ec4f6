"""Writes 8-bit PNG files with the Python standard library alone, for the picture generators."""
import struct
import zlib


def write_png(path, pixels, channels):
    """pixels: rows of bytes, channels 3 (R, G, B) or 4 (R, G, B, A) to a pixel."""
    height, width = len(pixels), len(pixels[0]) // channels
    rows = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    colour_type = 6 if channels == 4 else 2
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                  chunk(b"IEND", b""))
