#!/usr/bin/python3
"""The generated terrain field as a level camera should see it, worked out
without the renderer: the field's heights at full detail (samples 64 units
apart over x, y in [-1024, 1024], a cell's ground bilinear between its four
samples), a ray through every pixel centre (640 x 480, fov 90 x 73.74) from
the camera (pitch 0, yaw in degrees, y to the left), marched until it
passes below the ground or leaves the field. A pixel whose ray hits shows
the ground colour, one that misses the clear colour.

  terrain_picture.py silhouette <x y z yaw> <shot.tga> <column>...
      prints, for each column, the first (topmost) ground row predicted
      and the first row of the shot not within 8 of the clear colour (-1
      for none)
  terrain_picture.py predict <x y z yaw> <r g b> <shot.tga> <expected.png> <actual.png>
      writes both pictures with a two-pixel band around every edge
      between ground and clear blacked out in each, and prints the number
      of masked pixels
"""
import math
import sys

import numpy as np
from PIL import Image

from picture_view import HEIGHT, WIDTH, edge_band, slopes, write_masked

CLEAR = (255, 0, 127)
SAMPLES = 33  # 4 patches of 8 cells, shared borders


def field_height(X, Y):
    """The field's ground, in units, at sample (X, Y)."""
    if X <= 8:
        h = 0
    elif X >= 24:
        h = 384
    else:
        h = 24 * (X - 8)
    d2 = (X - 26) ** 2 + (Y - 8) ** 2
    if d2 < 16:
        h += 64 - 4 * d2
    if (X < 8 or (X > 24 and Y > 24)) and Y % 4 == 2:
        h += 16
    return h


GRID = np.array([[field_height(X, Y) for X in range(SAMPLES)] for Y in range(SAMPLES)], dtype=np.float64)


def ground(x, y):
    """Bilinear ground at world points; nan outside the field."""
    u = (x + 1024.0) / 64.0
    v = (y + 1024.0) / 64.0
    inside = (u >= 0) & (u <= SAMPLES - 1) & (v >= 0) & (v <= SAMPLES - 1)
    uc = np.clip(u, 0, SAMPLES - 1 - 1e-9)
    vc = np.clip(v, 0, SAMPLES - 1 - 1e-9)
    i = np.floor(uc).astype(int)
    j = np.floor(vc).astype(int)
    fu = uc - i
    fv = vc - j
    h = (GRID[j, i] * (1 - fu) * (1 - fv) + GRID[j, i + 1] * fu * (1 - fv) + GRID[j + 1, i] * (1 - fu) * fv +
         GRID[j + 1, i + 1] * fu * fv)
    return np.where(inside, h, np.nan)


def hits(camera, columns=None):
    """Boolean picture (rows x columns) of the rays that reach the ground."""
    x0, y0, z0, yaw = camera
    a = math.radians(yaw)
    fwd = np.array([math.cos(a), math.sin(a), 0.0])
    left = np.array([-math.sin(a), math.cos(a), 0.0])
    cols = np.arange(WIDTH) if columns is None else np.array(columns)
    sx, sy = slopes(cols, np.arange(HEIGHT))
    dx = fwd[0] + left[0] * sx[None, :] + 0 * sy[:, None]
    dy = fwd[1] + left[1] * sx[None, :] + 0 * sy[:, None]
    dz = 0 * sx[None, :] + sy[:, None]
    shape = dx.shape
    dx, dy, dz = dx.ravel(), dy.ravel(), dz.ravel()
    hit = np.zeros(dx.shape, dtype=bool)
    live = np.arange(dx.size)
    top = GRID.max()
    # march in steps of 2 units of forward distance; a ray is done once it
    # is below the ground, out of the field (the camera is inside it, the
    # field convex) or rising above the highest sample
    for t in np.arange(1.0, 4000.0, 2.0):
        px, py, pz = x0 + dx[live] * t, y0 + dy[live] * t, z0 + dz[live] * t
        h = ground(px, py)
        below = ~np.isnan(h) & (pz <= h)
        hit[live[below]] = True
        done = below | np.isnan(h) | ((pz > top) & (dz[live] >= 0))
        live = live[~done]
        if live.size == 0:
            break
    hit = hit.reshape(shape)
    return hit


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    camera = [float(v) for v in sys.argv[2:6]]
    if sys.argv[1] == "silhouette":
        shot = np.array(Image.open(sys.argv[6]).convert("RGB")).astype(int)
        columns = [int(c) for c in sys.argv[7:]]
        hit = hits(camera, columns)
        for k, c in enumerate(columns):
            where = np.nonzero(hit[:, k])[0]
            ground_rows = np.nonzero(np.abs(shot[:, c, :] - np.array(CLEAR)).max(axis=1) > 8)[0]
            print(int(where[0]) if len(where) else -1, int(ground_rows[0]) if len(ground_rows) else -1)
        return
    if sys.argv[1] != "predict":
        sys.exit(__doc__)
    colour = [int(c) for c in sys.argv[6:9]]
    shot, expected_path, actual_path = sys.argv[9:12]
    hit = hits(camera)
    img = np.zeros((HEIGHT, WIDTH, 3), dtype=np.uint8)
    img[hit] = colour
    img[~hit] = CLEAR
    band = edge_band(hit)
    for _ in range(2):
        grown = band.copy()
        grown[1:, :] |= band[:-1, :]
        grown[:-1, :] |= band[1:, :]
        grown[:, 1:] |= band[:, :-1]
        grown[:, :-1] |= band[:, 1:]
        band = grown
    write_masked(img, shot, band, expected_path, actual_path)


if __name__ == "__main__":
    main()
