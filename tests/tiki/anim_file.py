# Reads a version-14 animation file on its own and prints what it holds,
# one fact a line, the way the engine's loaded record is printed by the
# test that runs this. The body is a bit-stream message: a value of N bits
# is its low N mod 8 bits raw, then its whole bytes, low byte first, each
# coded with the fixed Huffman code, bits least significant first within a
# byte. The code is given as "symbol bits" lines, the bits root first.
#
#   anim_file.py codes.txt file.skc
import struct
import sys

codes = {}
for line in open(sys.argv[1]):
    sym, bits = line.split()
    codes[bits] = int(sym)
raw = open(sys.argv[2], 'rb').read()
ident, version = struct.unpack('<4si', raw[:8])
if ident != b'SKAN' or version != 14:
    raise SystemExit('not a version-14 animation')
data = raw[8:]
limit = len(data) * 8
pos = 0


def bit():
    global pos
    if pos >= limit:
        raise SystemExit('read past the end')
    b = (data[pos >> 3] >> (pos & 7)) & 1
    pos += 1
    return b


def byte():
    path = ''
    while path not in codes:
        path += str(bit())
        if len(path) > 32:
            raise SystemExit('no code for ' + path)
    return codes[path]


def unsigned(n):
    return sum(byte() << (8 * i) for i in range(n))


def short():
    v = unsigned(2)
    return v - 0x10000 if v & 0x8000 else v


def long():
    v = unsigned(4)
    return v - (1 << 32) if v & 0x80000000 else v


def f32():
    return struct.unpack('<f', struct.pack('<I', unsigned(4)))[0]


def text():
    out = bytearray()
    while True:
        c = byte()
        if c == 0:
            return out.decode('latin-1')
        out.append(c)


def g(values):
    return ' '.join('%.9g' % v for v in values)


channels = short()
flags = long()
frametime = f32()
delta = [f32() for _ in range(4)]
frames = long()
bools = [1 if byte() else 0 for _ in range(3)]
print('channels %d flags %d frametime %s delta %s frames %d delta %d upper %d morph %d'
      % (channels, flags, g([frametime]), g(delta), frames, *bools))
names = [text() for _ in range(channels)]
for n in names:
    print('name ' + n)
for i in range(frames):
    print('frame %d %s' % (i, g([f32() for _ in range(11)])))
print('bounds ' + g([f32() for _ in range(6)]))
for c, n in enumerate(names):
    count = short()
    print('keys %d %d' % (c, count))
    values = 4 if n.endswith(' rot') else 3 if n.endswith(' pos') else 1
    for _ in range(count):
        frame = short()
        prev = short()
        print('key %d %d %s' % (frame, prev, g([f32() for _ in range(values)])))
