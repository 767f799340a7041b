#!/usr/bin/python3
"""Checks the background track the client wrote through SDL's disk audio
driver (raw s16le, stereo, 22050 Hz).

usage: music_check.py OUTPUT.raw INTRO_HZ LOOP_HZ FILE_PEAK
LOOP_HZ 0 means the track plays once: silence must follow the intro.
Each 0.1 s block after the onset is named by its strongest frequency; the
intro's frequency must come first, then (when looping) only the loop's, to
the end, at FILE_PEAK x 42 / 256 once the volume has settled.
Prints the block frequencies and exits 1 on a mismatch."""
import sys

import numpy as np


def main():
    out = np.fromfile(sys.argv[1], dtype='<i2')
    out = out[: len(out) // 2 * 2].reshape(-1, 2).astype(np.float64)
    intro, loop, peak = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    if not np.array_equal(out[:, 0], out[:, 1]):
        print('channels differ')
        return 1
    loud = np.nonzero(out[:, 0])[0]
    if len(loud) == 0:
        print('silence')
        return 1
    block = 2205
    names = []
    for s in range(int(loud[0]), len(out) - block + 1, block):
        seg = out[s:s + block, 0]
        if not seg.any():
            names.append(0)
            continue
        f = np.abs(np.fft.rfft(seg))
        names.append(int(round(np.argmax(f) * 22050 / block)))
    print(' '.join(map(str, names)))
    if not names or abs(names[0] - intro) > 20:
        return 1
    rest = names[1:]
    if loop == 0:
        # The intro, then nothing.
        end = next((i for i, n in enumerate(rest) if n == 0), None)
        if end is None or any(n for n in rest[end:]) or any(abs(n - intro) > 20 for n in rest[:end]):
            return 1
        return 0
    switched = next((i for i, n in enumerate(rest) if abs(n - loop) <= 20), None)
    if switched is None or any(abs(n - loop) > 20 for n in rest[switched:]):
        return 1
    settled = np.abs(out[-4 * block:, 0]).max()
    expect = peak * 42 / 256
    print(f'settled peak {settled:.0f}, expected {expect:.0f}')
    return 0 if abs(settled - expect) <= 2 else 1


if __name__ == '__main__':
    sys.exit(main())
