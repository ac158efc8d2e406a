#!/usr/bin/env python3
"""Writes TLED.bmp, the LED's lamp picture: 15 x 15 pixels, 4 bits a pixel, uncompressed,
with the standard 16-colour palette. Pixels of index A (lime) are the lamp's face, which
the LED repaints in its own colour.

Run from anywhere: python3 resources/make_tled.py
"""
import os
import struct

# Row 0 is the top row; one palette index a pixel.
ROWS = [
    "888881100088888",
    "888100000000888",
    "88110AAAAA01088",
    "8110AA88AAA0108",
    "800AFFAAAAAA008",
    "10AAFAAAAAAAA00",
    "10A8AAAAAAAAA00",
    "00A8AAAAAAAAA00",
    "00AAAAAAAAAAA00",
    "00AAAAAAAAAAA00",
    "800AAAAAAAAA008",
    "8010AAAAAAA0018",
    "88010AAAAA00188",
    "888000000001888",
    "888880000088888",
]

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0x80, 0x80, 0x80),
    (0xC0, 0xC0, 0xC0), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]


def bitmap() -> bytes:
    width, height = len(ROWS[0]), len(ROWS)
    assert all(len(r) == width for r in ROWS)
    row_bytes = ((width * 4 + 31) // 32) * 4  # rows are padded to whole 32-bit words
    pixels = b""
    for row in reversed(ROWS):  # bottom-up, as the format stores them
        nibbles = [int(c, 16) for c in row] + [0] * (row_bytes * 2 - width)
        pixels += bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, len(nibbles), 2))
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(pixels), 2835, 2835,
                       16, 0)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + palette + pixels


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "TLED.bmp")
    with open(out, "wb") as f:
        f.write(bitmap())
