#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as a .ico: 16, 24, 32 and 48 pixels as 32-bit
bitmaps and a 256-pixel PNG image. Usage: make_icon.py OUT.ico"""
import struct
import sys
import zlib


def pixel(x, y, size):
    # A rounded tile in deep teal with a light "V": readable at 16 pixels.
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    r = 0.18
    dx = max(r - u, 0, u - (1 - r))
    dy = max(r - v, 0, v - (1 - r))
    if dx * dx + dy * dy > r * r:
        return (0, 0, 0, 0)
    shade = 1.0 - 0.35 * v
    base = (int(20 * shade), int(110 * shade), int(120 * shade), 255)
    # the V: two strokes meeting at the bottom centre
    cx = abs(u - 0.5)
    line = 0.78 - 1.1 * cx
    if 0.22 < v < 0.85 and abs(v - line) < 0.11 and cx < 0.36:
        return (245, 240, 220, 255)
    return base


def rgba_rows(size):
    return [[pixel(x, y, size) for x in range(size)] for y in range(size)]


def bmp_entry(size):
    rows = rgba_rows(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    and_mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        and_mask += bits
    return header + xor + bytes(and_mask)


def png_entry(size):
    rows = rgba_rows(size)
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    images = [(s, bmp_entry(s)) for s in (16, 24, 32, 48)] + [(256, png_entry(256))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory = b""
    for size, data in images:
        dim = 0 if size == 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + directory + b"".join(d for _, d in images))


if __name__ == "__main__":
    main()
