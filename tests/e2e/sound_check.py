#!/usr/bin/python3
"""Checks what the client wrote through SDL's disk audio driver (raw s16le,
stereo, 22050 Hz) against the WAV that was played: one burst of the WAV's
length, found by cross-correlation, equal on both channels to the WAV's
samples times the given scale within one step, and silence around it.

usage: sound_check.py OUTPUT.raw SOUND.wav SCALE
Prints "onset N length N error E" and exits 1 on a mismatch."""
import sys
import wave

import numpy as np


def main():
    raw, wav_path, scale = sys.argv[1], sys.argv[2], float(sys.argv[3])
    out = np.fromfile(raw, dtype='<i2')
    out = out[: len(out) // 2 * 2].reshape(-1, 2).astype(np.float64)
    with wave.open(wav_path, 'rb') as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            sys.exit('the WAV must be 16-bit mono')
        src = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float64)
    if len(out) < len(src):
        print(f'output of {len(out)} frames is shorter than the sound ({len(src)})')
        return 1
    corr = np.correlate(out[:, 0], src, mode='valid')
    onset = int(np.argmax(corr))
    expect = src * scale
    err = 0.0
    for ch in (0, 1):
        err = max(err, float(np.max(np.abs(out[onset:onset + len(src), ch] - expect))))
    loud = np.nonzero(np.any(out != 0, axis=1))[0]
    first, last = int(loud[0]), int(loud[-1])
    length = last - first + 1
    print(f'onset {onset} length {length} error {err:.2f}')
    ok = err <= 1.01 and abs(length - len(src)) <= 1 and abs(first - onset) <= 1
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
