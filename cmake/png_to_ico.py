#!/usr/bin/env python3
"""Wraps PNG pictures into one .ico file (PNG entries, as Windows reads them
since Vista), so a Windows program carries its icon for the desktop.

    png_to_ico.py OUT.ico IN.png [IN.png ...]
"""
import struct
import sys


def png_size(data, name):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"{name}: not a PNG picture")
    width, height = struct.unpack(">II", data[16:24])
    if not (1 <= width <= 256 and 1 <= height <= 256):
        sys.exit(f"{name}: {width}x{height} is larger than an icon may be (256x256)")
    return width, height


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    out, inputs = argv[1], argv[2:]
    pictures = []
    for name in inputs:
        with open(name, "rb") as f:
            data = f.read()
        pictures.append((png_size(data, name), data))
    offset = 6 + 16 * len(pictures)
    head = struct.pack("<HHH", 0, 1, len(pictures))
    body = b""
    for (width, height), data in pictures:
        # 256 is written as 0; planes 1, 32 bits a pixel.
        head += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    with open(out, "wb") as f:
        f.write(head + body)


if __name__ == "__main__":
    main(sys.argv)
