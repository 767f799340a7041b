#!/usr/bin/python3
"""Dumps a mono WAV file's samples as 16-bit little-endian values.

    wav_samples.py IN.wav OUT.bin

Read with Python's wave module; 8-bit samples (unsigned) become
byte x 256 - 32768, the 16-bit range the sound system stores.
"""
import sys
import wave

import numpy as np

with wave.open(sys.argv[1], "rb") as w:
    width, raw = w.getsampwidth(), w.readframes(w.getnframes())
if width == 2:
    out = np.frombuffer(raw, dtype="<i2")
else:
    out = (np.frombuffer(raw, dtype=np.uint8).astype(np.int32) * 256 - 32768).astype("<i2")
with open(sys.argv[2], "wb") as f:
    f.write(out.tobytes())
