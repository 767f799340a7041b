#!/usr/bin/python3
"""Reads a 640 x 480 screenshot (TGA) of the client program after a shot
with sv_deeptracedebug set, and checks the shot's debug drawing is on it:
yellow (255, 255, 0) lines, the cross where the shot stopped straight
ahead. The view sits at the eye the shot leaves from, so the trace runs
along the view's own axis and shows as no more than the point at the
screen's centre (320, 240): the cross is centred there, its horizontal arm
at least 6 pixels wide either side, its vertical arm through column 320 as
long as the horizontal one (both 16 units at the same depth, square
pixels), and nothing yellow lies outside the cross.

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
    # The vertical arm: the yellow run down the middle columns through the arm.
    middle = yellow[:, 317:323].any(axis=1)
    top = bottom = arm_row
    while top > 0 and middle[top - 1]:
        top -= 1
    while bottom < len(middle) - 1 and middle[bottom + 1]:
        bottom += 1
    if abs((top + bottom) / 2.0 - arm_row) > 3:
        print('FAIL the vertical arm (rows %d..%d) is not centred on the arm at row %d' % (top, bottom, arm_row))
        return 1
    if abs(arm_row - 239.5) > 3 or abs((top + bottom) / 2.0 - 239.5) > 3:
        print('FAIL the cross is centred on row %d, not the screen centre' % arm_row)
        return 1
    width, height = right - left + 1, bottom - top + 1
    if abs(height - width) > max(4, 0.2 * width):
        print('FAIL the vertical arm is %d pixels long, the horizontal %d' % (height, width))
        return 1
    # The trace itself and the arm along the view fall on the centre: no
    # yellow beyond the cross's box (its lines are 3 pixels wide).
    outside = yellow.copy()
    outside[max(0, top - 2):bottom + 3, max(0, left - 2):right + 3] = False
    if outside.any():
        r, c = np.argwhere(outside)[0]
        print('FAIL %d yellow pixels outside the cross, the first at row %d column %d' %
              (int(outside.sum()), r, c))
        return 1
    print('ok cross at row %d, columns %d..%d, rows %d..%d; %d yellow pixels' % (arm_row, left, right, top, bottom, count))
    return 0


if __name__ == '__main__':
    sys.exit(main())
