#!/usr/bin/python3
"""Writes palette.png, the 4x4 picture mosaic.glsl reads: sixteen dusk colours, one per texel,
from deep blue (top-left) to warm amber (bottom-right). Standard library only."""

import struct
import zlib
from pathlib import Path


def colour(i):
    t = i / 15.0
    deep, mauve, amber = (18, 24, 60), (150, 80, 120), (250, 170, 90)
    a, b, s = (deep, mauve, t * 2) if t < 0.5 else (mauve, amber, t * 2 - 1)
    return bytes(round(x + (y - x) * s) for x, y in zip(a, b))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


rows = b"".join(b"\0" + b"".join(colour(y * 4 + x) for x in range(4)) for y in range(4))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
(Path(__file__).resolve().parent / "palette.png").write_bytes(png)
