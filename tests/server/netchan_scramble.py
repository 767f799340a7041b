#!/usr/bin/python3
"""An independent scrambler for the server channel's messages, used to check
the engine's own. Each input line is "start key text-hex data-hex"; each
output line is the scrambled data in hex. Scrambling is its own inverse."""
import sys


def scramble(data, start, key, text):
    out = bytearray(data)
    pos = 0
    for i in range(start, len(out)):
        if pos >= len(text):
            pos = 0
        if text:
            c = text[pos]
            pos += 1
        else:
            c = 0
        if c >= 128 or c == ord('%'):
            c = ord('.')
        key ^= (c << (i % 2)) & 0xFF
        out[i] ^= key
    return bytes(out)


def main():
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        start, key = int(fields[0]), int(fields[1]) & 0xFF
        text = bytes.fromhex(fields[2]) if fields[2] != '-' else b''
        data = bytes.fromhex(fields[3]) if len(fields) > 3 and fields[3] != '-' else b''
        print(scramble(data, start, key, text).hex() or '-')
    return 0


if __name__ == '__main__':
    sys.exit(main())
