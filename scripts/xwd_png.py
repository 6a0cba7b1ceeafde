#!/usr/bin/env python3
"""Crops an X window dump (XWD, as Xvfb -fbdir keeps its screen) to a
rectangle and writes it as PNG: xwd_png.py SCREEN.xwd X Y W H OUT.png"""
import struct
import sys
import zlib


def main():
    source, x, y, w, h, out = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
    data = open(source, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header, width, height = fields[0], fields[4], fields[5]
    byte_order, bits, line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    if bits != 32:
        sys.exit(f"{source}: {bits} bits a pixel; 32 expected (Xvfb -screen 0 WxHx24)")
    pixels = data[header + 12 * ncolors:]
    rows = []
    for row in range(y, min(y + h, height)):
        start = row * line + 4 * x
        raw = pixels[start:start + 4 * min(w, width - x)]
        out_row = bytearray(b"\0")
        for i in range(0, len(raw), 4):
            b, g, r = (raw[i], raw[i + 1], raw[i + 2]) if byte_order == 0 else (raw[i + 3], raw[i + 2], raw[i + 1])
            out_row += bytes((r, g, b))
        rows.append(bytes(out_row))
    width_out = (len(rows[0]) - 1) // 3

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width_out, len(rows), 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    open(out, "wb").write(png)


main()
