# Reads a TIKI setup stream on its own: the bit-stream message layout (low
# bits of a value raw, then its whole bytes, low byte first, each coded with
# the fixed Huffman code, bits least significant first within a byte) and
# the opcode table. The Huffman code is given as a table of codes, one
# "symbol bits" line per byte value, the bits root first.
#
#   setup_stream.py codes.txt stream.bin  ->  one line per operation
import struct
import sys

codes = {}
for line in open(sys.argv[1]):
    sym, bits = line.split()
    codes[bits] = int(sym)
data = open(sys.argv[2], 'rb').read()
limit = len(data) * 8
pos = 0


def bit():
    global pos
    b = (data[pos >> 3] >> (pos & 7)) & 1 if pos < limit else 0
    pos += 1
    return b


def byte():
    path = ''
    while path not in codes:
        path += str(bit())
        if len(path) > 32:
            raise SystemExit('no code for ' + path)
    return codes[path]


def past_end():
    return (pos >> 3) + 1 > len(data)


def u32():
    v = 0
    for i in range(4):
        v |= byte() << (8 * i)
    return v


def f32():
    return '%.9g' % struct.unpack('<f', struct.pack('<I', u32()))[0]


def text():
    out = bytearray()
    while True:
        c = byte()
        if past_end() or c == 0:
            break
        out.append(c)
    return out.decode('latin-1')


FLOAT1 = {0, 1, 2, 6, 9}
FLOAT3 = {4, 5}
TEXT = {3, 7, 10, 11, 12}
while True:
    op = byte()
    if past_end():
        break
    line = str(op)
    if op in FLOAT1:
        line += ' ' + f32()
    elif op in FLOAT3:
        line += ''.join(' ' + f32() for _ in range(3))
    elif op == 8:
        v = u32()
        line += ' ' + str(v - (1 << 32) if v & 0x80000000 else v)
    elif op in TEXT:
        line += ' ' + text()
    print(line)
