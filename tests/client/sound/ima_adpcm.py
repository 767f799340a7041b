#!/usr/bin/python3
"""An IMA ADPCM decoder written apart from the engine's, to check it.

usage: ima_adpcm.py CODES_FILE COUNT SAMPLE INDEX
Decodes COUNT 4-bit codes (two per byte, the first in the high nibble) from
the state (SAMPLE, INDEX) and prints the decoded samples, one per line."""
import sys

STEPS = [
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45,
    50, 55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230,
    253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963,
    1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327,
    3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442,
    11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794,
    32767,
]
ADJUST = [-1, -1, -1, -1, 2, 4, 6, 8]


def decode(codes, count, sample, index):
    out = []
    for i in range(count):
        byte = codes[i // 2]
        code = (byte >> 4) if i % 2 == 0 else (byte & 15)
        step = STEPS[index]
        diff = step >> 3
        if code & 4:
            diff += step
        if code & 2:
            diff += step >> 1
        if code & 1:
            diff += step >> 2
        sample = sample - diff if code & 8 else sample + diff
        sample = max(-32768, min(32767, sample))
        index = max(0, min(88, index + ADJUST[code & 7]))
        out.append(sample)
    return out


def main():
    with open(sys.argv[1], 'rb') as f:
        codes = f.read()
    for s in decode(codes, int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])):
        print(s)


if __name__ == '__main__':
    main()
