#!/usr/bin/python3
"""The drawn box room as the camera should see it, worked out without the
renderer: a ray through every pixel centre from (0, 0, 128) along +x
(640 x 480, fov 90 x 73.74) hits the first of the room's planes (x, y in
[-256, 256], z in [0, 256]); the pixel is that surface's flat colour times
the lightmap value / 255.

  world_picture.py predict <lightmap value|grey N> <shot.tga> <expected.png> <actual.png>
  world_picture.py predict cube <lightmap value> <shot.tga> <expected.png> <actual.png>

With "cube", the static-model room: the generator's cube of side 32 at
(128, 0, 128) shows its near face (x = 112) in its map colour, pure red.

Writes both pictures with a one-pixel band at every colour edge of the
expected one blacked out in each, and prints the number of masked pixels.
"""
import sys

import numpy as np

from picture_view import HEIGHT, WIDTH, edge_band, slopes, write_masked

EYE_Z = 128.0
HALF = 256.0
COLOURS = {  # the generator's shader colours
    "east": (200, 200, 40),
    "wall": (160, 40, 40),
    "ceiling": (40, 40, 160),
    "floor": (40, 160, 40),
    "cube": (255, 0, 0),  # its map colours, not lightmapped
}


CUBE = False  # set by "cube": the static-model room
CUBE_NEAR, CUBE_HALF, CUBE_CENTRE_Z = 112.0, 16.0, 128.0


def surface(px, py):
    dy, dz = slopes(px, py)
    hits = [(HALF, "east")]
    if CUBE and abs(CUBE_NEAR * dy) <= CUBE_HALF and abs(EYE_Z + CUBE_NEAR * dz - CUBE_CENTRE_Z) <= CUBE_HALF:
        hits.append((CUBE_NEAR, "cube"))
    if dy != 0:
        hits.append((HALF / abs(dy), "wall"))
    if dz > 0:
        hits.append(((HALF - EYE_Z) / dz, "ceiling"))
    elif dz < 0:
        hits.append((EYE_Z / -dz, "floor"))
    return min(hits)[1]


def expected_picture(mode):
    names = [[surface(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    img = np.zeros((HEIGHT, WIDTH, 3), dtype=np.uint8)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if mode[0] == "grey":
                img[y, x] = (mode[1],) * 3
            else:
                scale = 255 if names[y][x] == "cube" else mode[1]
                img[y, x] = [c * scale // 255 for c in COLOURS[names[y][x]]]
    # the band: pixels whose surface differs from a neighbour's
    return img, edge_band(names)


def main():
    if len(sys.argv) < 2 or sys.argv[1] != "predict":
        sys.exit(__doc__)
    args = sys.argv[2:]
    global CUBE
    if args[0] == "cube":
        CUBE = True
        args = args[1:]
    mode = ("grey", int(args[1])) if args[0] == "grey" else ("colour", int(args[0]))
    shot, expected_path, actual_path = args[-3:]
    img, band = expected_picture(mode)
    write_masked(img, shot, band, expected_path, actual_path)


if __name__ == "__main__":
    main()
