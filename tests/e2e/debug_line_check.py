#!/usr/bin/python3
"""Reads a 640 x 480 screenshot (TGA) of the client program after a shot
with sv_deeptracedebug set, and checks the shot's debug drawing is on it:
yellow (255, 255, 0) lines, the cross where the shot stopped straight
ahead, so centred on column 320, with a horizontal arm at least 6 pixels
wide either side, and the trace above it running down column 320.

    debug_line_check.py <shot.tga> drawn|none

"none": the same view shows no yellow at all. Prints "ok ..." and exits 0,
or "FAIL ..." and exits 1.
"""
import sys

import numpy as np
from PIL import Image


def main():
    path, mode = sys.argv[1], sys.argv[2]
    rgb = np.asarray(Image.open(path).convert('RGB')).astype(int)
    if rgb.shape != (480, 640, 3):
        print('FAIL size %r' % (rgb.shape,))
        return 1
    yellow = (rgb[:, :, 0] >= 235) & (rgb[:, :, 1] >= 235) & (rgb[:, :, 2] <= 40)
    count = int(yellow.sum())
    if mode == 'none':
        if count:
            print('FAIL %d yellow pixels without the debug cvar' % count)
            return 1
        print('ok no yellow')
        return 0
    if count < 20:
        print('FAIL only %d yellow pixels' % count)
        return 1
    rows, cols = np.nonzero(yellow)
    # The widest yellow row is the cross's horizontal arm.
    widths = {r: (cols[rows == r].min(), cols[rows == r].max()) for r in set(rows.tolist())}
    arm_row = max(widths, key=lambda r: widths[r][1] - widths[r][0])
    left, right = widths[arm_row]
    centre = (left + right) / 2.0
    if abs(centre - 319.5) > 3:
        print('FAIL the arm is centred on column %.1f' % centre)
        return 1
    if right - left < 12:
        print('FAIL the arm is %d pixels wide' % (right - left + 1))
        return 1
    # The trace comes down to the cross along the middle column.
    above = yellow[:arm_row, 317:323].any(axis=1)
    if above.sum() < 10:
        print('FAIL only %d rows of the trace above the cross' % int(above.sum()))
        return 1
    print('ok cross at row %d, columns %d..%d; %d yellow pixels' % (arm_row, left, right, count))
    return 0


if __name__ == '__main__':
    sys.exit(main())
