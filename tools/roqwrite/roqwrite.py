#!/usr/bin/python3
"""Writes small RoQ files for the tests and fuzz seeds: what ffmpeg's
encoder never writes (still, hang and packet chunks, a frame rate of 0, a
codebook of 256 4x4 cells, every quad code, motion at the frame's edge and
in a frame four times wider than high), each beside the frames it must
decode to, drawn here from the file's own blocks.

  roqwrite.py OUTDIR     writes OUTDIR/<name>.roq and OUTDIR/<name>.rgba

A .rgba file holds every decoded frame in order, xsize x ysize pixels of
bytes R, G, B, 255. Every number in a RoQ file is little-endian.
"""
import os
import struct
import sys

# ------------------------------------------------------------- colour


def rgba(y, u, v):
    def clamp(x):
        return 0 if x < 0 else 255 if x > 255 else x
    yt = y * 64 + (y >> 2)
    tu, tv = 2.0 * u - 255, 2.0 * v - 255
    r = clamp((yt + int(tv * 45.364 + 32)) >> 6)
    g = clamp((yt + int(-11.51248 * tu) + int(32 - tv * 23.35248)) >> 6)
    b = clamp((yt + int(tu * 57.204 + 32)) >> 6)
    return bytes((r, g, b, 255))

# ------------------------------------------------------------- file


class Roq:
    def __init__(self, fps=30):
        self.out = bytearray(struct.pack('<HIH', 0x1084, 0xffffffff, fps))
        self.frames = []
        self.cells2 = [[bytes(4)] * 4 for _ in range(256)]
        self.cells4 = [[bytes(4)] * 16 for _ in range(256)]
        self.buf = None

    def chunk(self, cid, body=b'', arg=0):
        size = len(body)
        self.out += struct.pack('<HHBBH', cid, size & 0xffff, size >> 16, 0, arg) + bytes(body)

    def info(self, w, h):
        self.w, self.h = w, h
        self.buf = [[bytes(4)] * (w * h), [bytes(4)] * (w * h)]
        self.chunk(0x1001, struct.pack('<4H', w, h, 8, 4))

    def codebook(self, cells2, cells4, arg):
        body = bytearray()
        for i, (ys, u, v) in enumerate(cells2):
            body += bytes(ys) + bytes((u, v))
            self.cells2[i] = [rgba(y, u, v) for y in ys]
        for i, q in enumerate(cells4):
            body += bytes(q)
            px = [None] * 16
            for quad in range(4):
                ox, oy = (quad & 1) * 2, (quad >> 1) * 2
                for k in range(4):
                    px[(oy + (k >> 1)) * 4 + ox + (k & 1)] = self.cells2[q[quad]][k]
            self.cells4[i] = px
        self.chunk(0x1002, body, arg)

    def frame(self, blocks, mx=0, my=0):
        """blocks: per 8x8 block in decoding order, (code, data) where code 3
        holds four (code, data) 4x4 blocks; data is a byte or four bytes."""
        n = len(self.frames)
        dst, src = self.buf[n & 1], self.buf[(n & 1) ^ 1]
        codes, body = [], bytearray()
        # Code words hold 8 codes and come before the data they cover:
        # gather (code, data bytes) in reading order, then pack.
        stream = []
        w = self.w
        positions = []
        for by in range(0, self.h, 16):
            for bx in range(0, w, 16):
                for q in range(4):
                    positions.append((bx + (q & 1) * 8, by + (q >> 1) * 8))
        doubled = 2 if w == 4 * self.h else 1

        def put(x, y, pixel):
            dst[y * w + x] = pixel

        def motion(x, y, size, m):
            sx = x + (8 - (m >> 4) - mx) * doubled
            sy = y + (8 - (m & 15) - my) * doubled
            if sx < 0 or sy < 0 or sx > w - size or sy > self.h - size:
                return
            for r in range(size):
                for c in range(size):
                    put(x + c, y + r, src[(sy + r) * w + sx + c])

        for (x, y), (code, data) in zip(positions, blocks):
            stream.append((code, [] if code in (0, 3) else [data]))
            if code == 1:
                motion(x, y, 8, data)
            elif code == 2:
                for r in range(8):
                    for c in range(8):
                        put(x + c, y + r, self.cells4[data][(r >> 1) * 4 + (c >> 1)])
            elif code == 3:
                for k, (c4, d4) in enumerate(data):
                    x4, y4 = x + (k & 1) * 4, y + (k >> 1) * 4
                    stream.append((c4, [] if c4 == 0 else list(d4) if c4 == 3 else [d4]))
                    if c4 == 1:
                        motion(x4, y4, 4, d4)
                    elif c4 == 2:
                        for r in range(4):
                            for c in range(4):
                                put(x4 + c, y4 + r, self.cells4[d4][r * 4 + c])
                    elif c4 == 3:
                        for j, cell in enumerate(d4):
                            x2, y2 = x4 + (j & 1) * 2, y4 + (j >> 1) * 2
                            for p in range(4):
                                put(x2 + (p & 1), y2 + (p >> 1), self.cells2[cell][p])
        for i in range(0, len(stream), 8):
            group = stream[i:i + 8]
            word = 0
            for k in range(8):
                word = (word << 2) | (group[k][0] if k < len(group) else 0)
            body += struct.pack('<H', word)
            for _, data in group:
                body += bytes(data)
        if n == 0:
            self.buf[1] = list(dst)
        self.frames.append(b''.join(dst))
        self.chunk(0x1011, body, ((mx & 0xff) << 8) | (my & 0xff))

    def write(self, outdir, name):
        with open(os.path.join(outdir, name + '.roq'), 'wb') as f:
            f.write(self.out)
        with open(os.path.join(outdir, name + '.rgba'), 'wb') as f:
            f.write(b''.join(self.frames))

# ------------------------------------------------------------- the family


def full_codebook(roq):
    """256 2x2 cells and 256 4x4 cells (argument 0 means 256 of each)."""
    cells2 = [((i, 255 - i, (i * 7) & 255, (i * 13) & 255), (i * 3) & 255, (i * 5) & 255) for i in range(256)]
    cells4 = [(i, (i + 1) & 255, (i + 2) & 255, (i + 3) & 255) for i in range(256)]
    roq.codebook(cells2, cells4, 0)


def every_code(roq, frames):
    """Frames through every code at both levels, cells from all 256."""
    blocks_per_frame = (roq.w // 16) * (roq.h // 16) * 4
    for f in range(frames):
        blocks = []
        for b in range(blocks_per_frame):
            # The first frame draws every block: nothing is left undrawn.
            k = (b + f) % 6 if roq.frames else 2
            cell = (b * 37 + f * 11) & 255
            if k == 0:
                blocks.append((0, None))
            elif k == 1:
                blocks.append((1, (b * 29 + f) & 255))
            elif k == 2:
                blocks.append((2, cell))
            else:
                sub = []
                for j in range(4):
                    c = (j + k + f) % 4
                    sub.append((c, [None, (cell + j) & 255, (cell * 3 + j) & 255,
                                    tuple((cell + j * 4 + z) & 255 for z in range(4))][c]))
                blocks.append((3, sub))
        roq.frame(blocks, mx=(f % 5) - 2, my=2 - (f % 3))


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)

    r = Roq()
    r.info(32, 32)
    full_codebook(r)
    every_code(r, 6)
    r.write(outdir, 'allcodes')

    r = Roq(fps=0)
    r.info(16, 16)
    full_codebook(r)
    every_code(r, 2)
    r.write(outdir, 'fps0')

    # Still, hang and packet chunks among the frames.
    r = Roq()
    r.info(16, 16)
    full_codebook(r)
    every_code(r, 1)
    r.chunk(0x1012, b'\xff\xd8 not decoded')
    r.chunk(0x1013)
    r.chunk(0x1030, arg=2)
    r.chunk(0x1020, bytes(range(0, 256, 9)), 1000)
    every_code(r, 1)
    every_code(r, 1)
    r.write(outdir, 'chunks')

    # Motion at each edge: every nibble pair from each block of a 32x32 frame,
    # sources just inside and just outside.
    r = Roq()
    r.info(32, 32)
    full_codebook(r)
    every_code(r, 2)
    for f in range(16):
        blocks = [(1, ((b * 5 + f) & 15) << 4 | ((f * 3 + b) & 15)) for b in range(16)]
        r.frame(blocks, mx=[0, 7, -8, 1][f % 4], my=[0, -8, 7, -1][f % 4])
    r.write(outdir, 'edge')

    # Four times wider than high: motion is doubled.
    r = Roq()
    r.info(64, 16)
    full_codebook(r)
    every_code(r, 2)
    r.frame([(1, (m * 17) & 255) for m in range(16)])
    r.frame([(3, [(1, 0x44), (1, 0x88), (1, 0x00), (1, 0xcc)])] * 16, mx=1, my=-1)
    r.write(outdir, 'wide')


if __name__ == '__main__':
    main()
