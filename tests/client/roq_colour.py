#!/usr/bin/python3
"""RoQ codebook colours by the conversion's rule, for a lattice of inputs.

    roq_colour.py OUT.bin

For every luma value and every fifth chroma pair (U, V), in that order
(V fastest, then U, then Y), writes the bytes R, G, B, 255: with
t = 2c - 255 for each byte value c, the terms are luma c*64 + c//4, red
from V int(t*45.364 + 32), green from U int(-11.51248*t), green from V
int(32 - t*23.35248) and blue from U int(t*57.204 + 32) (truncated toward
zero); each channel is (luma + its terms) >> 6, clamped to 0..255.
"""
import sys

import numpy as np

c = np.arange(256)
t = 2.0 * c - 255.0
yy = c * 64 + (c >> 2)
vr = np.trunc(t * 45.364 + 32).astype(np.int64)
ug = np.trunc(-11.51248 * t).astype(np.int64)
vg = np.trunc(32 - t * 23.35248).astype(np.int64)
ub = np.trunc(t * 57.204 + 32).astype(np.int64)
chroma = np.arange(0, 256, 5)
Y, U, V = np.meshgrid(c, chroma, chroma, indexing="ij")
r = np.clip((yy[Y] + vr[V]) >> 6, 0, 255)
g = np.clip((yy[Y] + ug[U] + vg[V]) >> 6, 0, 255)
b = np.clip((yy[Y] + ub[U]) >> 6, 0, 255)
out = np.stack([r, g, b, np.full_like(r, 255)], axis=-1).astype(np.uint8)
open(sys.argv[1], "wb").write(out.tobytes())
