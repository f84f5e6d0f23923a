"""Draws the six faces of the dusk sky that examples/skybox/ reads as a cube map.

Each face is named for its axis (px, nx, py, ny, pz, nz) and drawn as a cube map is read: seen
from the cube's centre, its first row towards +Y for the four side faces, towards -Z for +Y and
+Z for -Y. The sun sets towards +Z; stars come out above it.

    python3 scripts/lib/skybox_faces.py examples/skybox 256
"""

import math
import sys
from pathlib import Path

from PIL import Image

# The ray through (s, t) in -1..1 of each face, t growing down the rows.
FACES = {
    "px": lambda s, t: (1.0, -t, -s),
    "nx": lambda s, t: (-1.0, -t, s),
    "py": lambda s, t: (s, 1.0, t),
    "ny": lambda s, t: (s, -1.0, -t),
    "pz": lambda s, t: (s, -t, 1.0),
    "nz": lambda s, t: (-s, -t, -1.0),
}

SUN = (0.0, 0.06, 1.0)


def normalize(v):
    length = math.sqrt(sum(c * c for c in v))
    return tuple(c / length for c in v)


def mix(a, b, k):
    return tuple(x + (y - x) * k for x, y in zip(a, b))


def hash3(x, y, z, k):
    h = math.sin(x * 127.1 + y * 311.7 + z * 74.7 + k * 19.19) * 43758.5453
    return h - math.floor(h)


def star(d):
    # A sparse, fixed field: some cells of a grid around the sky hold a star, placed at random
    # in the cell.
    cells = 70.0
    p = tuple(c * cells for c in d)
    cell = tuple(math.floor(c) for c in p)
    if hash3(*cell, 0) < 0.85:
        return 0.0
    centre = tuple(c + 0.2 + 0.6 * hash3(*cell, k) for k, c in enumerate(cell, 1))
    distance = math.sqrt(sum((a - b) ** 2 for a, b in zip(p, centre)))
    return max(0.0, 1.0 - distance / 0.22) * (0.4 + 0.6 * hash3(*cell, 9))


def sky(d):
    sun = normalize(SUN)
    toward_sun = max(0.0, sum(a * b for a, b in zip(d, sun)))
    y = d[1]
    if y >= 0.0:
        height = y ** 0.45
        colour = mix((255.0, 146.0, 92.0), (92.0, 78.0, 150.0), min(1.0, height * 1.6))
        colour = mix(colour, (16.0, 18.0, 48.0), max(0.0, height * 1.4 - 0.4))
        # The glow around the setting sun, warmer close to it.
        glow = toward_sun ** 24 * 0.5 + toward_sun ** 300 * 0.8 + toward_sun ** 3000 * 4.0
        colour = tuple(c + g for c, g in zip(colour, (255.0 * glow, 170.0 * glow, 90.0 * glow)))
        s = star(d) * max(0.0, height - 0.25) * 255.0
        colour = tuple(c + s for c in colour)
    else:
        depth = (-y) ** 0.5
        colour = mix((70.0, 44.0, 60.0), (12.0, 10.0, 24.0), depth)
        shine = toward_sun ** 30 * (1.0 - depth) * 160.0
        colour = (colour[0] + shine, colour[1] + shine * 0.6, colour[2] + shine * 0.3)
    return tuple(max(0, min(255, round(c))) for c in colour)


def main():
    folder = Path(sys.argv[1])
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    for name, ray in FACES.items():
        face = Image.new("RGB", (size, size))
        pixels = face.load()
        for row in range(size):
            t = (row + 0.5) / size * 2.0 - 1.0
            for column in range(size):
                s = (column + 0.5) / size * 2.0 - 1.0
                pixels[column, row] = sky(normalize(ray(s, t)))
        face.save(folder / f"sky_{name}.png", optimize=True)


if __name__ == "__main__":
    main()
