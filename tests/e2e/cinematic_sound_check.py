#!/usr/bin/python3
"""Checks what SDL's disk audio driver wrote (raw s16le, stereo, 22050 Hz)
while the client played a cinematic with a 440 Hz tone: sox's rough
frequency of the left channel is within 5% of 440 Hz once a high-pass
filter has taken out the slow drift of RoQ's DPCM, the strongest
frequency of the sounding part is 440 Hz within 1%, and, given a length,
the sounding part lasts that long within 0.15 s (the sound of a cinematic
plays once, whole, neither cut short nor stretched).

usage: cinematic_sound_check.py OUTPUT.raw [SECONDS]
Exits 1 on a mismatch."""
import subprocess
import sys

import numpy as np

RATE = 22050


def main():
    raw = sys.argv[1]
    stat = subprocess.run(['/usr/bin/sox', '-t', 'raw', '-r', str(RATE), '-e', 'signed', '-b', '16', '-c', '2', raw,
                           '-n', 'remix', '1', 'highpass', '100', 'stat'], capture_output=True, text=True)
    freq = None
    for line in stat.stderr.splitlines():
        if line.startswith('Rough') and 'frequency' in line:
            freq = float(line.split(':')[1])
    out = np.fromfile(raw, dtype='<i2')
    out = out[: len(out) // 2 * 2].reshape(-1, 2)
    loud = np.nonzero(np.any(np.abs(out.astype(np.int32)) > 64, axis=1))[0]
    span = (loud[-1] - loud[0] + 1) / RATE if len(loud) else 0.0
    peak = 0.0
    if len(loud):
        left = out[loud[0]:loud[-1] + 1, 0].astype(np.float64)
        spectrum = np.abs(np.fft.rfft(left * np.hanning(len(left))))
        peak = float(np.argmax(spectrum)) * RATE / len(left)
    print(f'rough frequency {freq} Hz, peak {peak:.1f} Hz, sounding for {span:.3f} s of {len(out) / RATE:.3f} s')
    if freq is None or abs(freq - 440) > 22 or abs(peak - 440) > 4.4:
        return 1
    if len(sys.argv) > 2 and abs(span - float(sys.argv[2])) > 0.15:
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
