#!/usr/bin/python3
"""Independent model of the shader-text name hash, for the shader tests.

  shader_models.py hash NAME...   one bucket per name, in order
"""
import sys


def shader_hash(name: bytes) -> int:
    h = 0
    for i, c in enumerate(name):
        if c == ord('.'):
            break
        if ord('A') <= c <= ord('Z'):
            c += 32
        if c == ord('\\'):
            c = ord('/')
        if c >= 128:
            c -= 256  # bytes count as signed
        h += c * (119 + i)
        h = (h + 2**31) % 2**32 - 2**31  # a 32-bit signed sum
    h = h ^ (h >> 10) ^ (h >> 20)  # Python's >> keeps the sign
    return h & 0x1FFF


def main():
    if sys.argv[1] == 'hash':
        for arg in sys.argv[2:]:
            print(shader_hash(bytes.fromhex(arg)))


if __name__ == '__main__':
    main()
