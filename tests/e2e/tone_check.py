#!/usr/bin/python3
"""Checks a steady tone the client wrote through SDL's disk audio driver
(raw s16le, stereo, 22050 Hz): over the first 16384 sounding frames the
FFT peak lies within one bin of HZ and both channels peak at PEAK.

usage: tone_check.py OUTPUT.raw HZ PEAK
Prints the peak frequency and amplitudes; exits 1 on a mismatch."""
import sys

import numpy as np


def main():
    out = np.fromfile(sys.argv[1], dtype='<i2')
    out = out[: len(out) // 2 * 2].reshape(-1, 2).astype(np.float64)
    hz, peak = float(sys.argv[2]), float(sys.argv[3])
    loud = np.nonzero(out[:, 0])[0]
    if len(loud) < 16384:
        print(f'only {len(loud)} sounding frames')
        return 1
    seg = out[loud[0]:loud[0] + 16384]
    spectrum = np.abs(np.fft.rfft(seg[:, 0] * np.hanning(len(seg))))
    bin_hz = 22050 / len(seg)
    found = np.argmax(spectrum) * bin_hz
    amps = np.abs(seg).max(axis=0)
    print(f'peak {found:.2f} Hz (bin {bin_hz:.2f}), amplitudes {amps[0]:.0f} {amps[1]:.0f}')
    ok = abs(found - hz) <= bin_hz and all(abs(a - peak) <= 1 for a in amps)
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
