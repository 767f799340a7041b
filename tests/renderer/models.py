#!/usr/bin/python3
"""Independent models of what the renderer computes, for its tests: image
decoding through PIL, fixtures written by PIL, the upload's resampling and
mip steps, the gamma table, the cinematic quad's bilinear picture, the level
shot's box filter, JPEG quality and the noise tables. Written from the
formats and rules, not from the engine's code."""
import math
import sys

import numpy as np
from PIL import Image


def decode(path, out):
    """PIL's decoding of an image file as RGBA rows, top row first."""
    im = Image.open(path).convert("RGBA")
    open(out, "wb").write(im.tobytes())
    print(im.size[0], im.size[1])


def fixtures(folder):
    """Small pictures PIL writes in each format the renderer reads."""
    rng = np.random.default_rng(7)
    rgb = Image.fromarray(rng.integers(0, 256, (3, 5, 3), dtype=np.uint8), "RGB")
    rgba = Image.fromarray(rng.integers(0, 256, (4, 6, 4), dtype=np.uint8), "RGBA")
    grey = Image.fromarray(rng.integers(0, 256, (3, 7), dtype=np.uint8), "L")
    pal = rgb.convert("P", palette=Image.ADAPTIVE, colors=16)
    # runs worth compressing, so the RLE packets cross rows
    flat = np.zeros((4, 5, 3), dtype=np.uint8)
    flat[:, :, 0] = 200
    flat[2:, 3:, 1] = 90
    rgb.save(folder + "/rgb.tga")
    rgba.save(folder + "/rgba.tga")
    grey.save(folder + "/grey.tga")
    Image.fromarray(flat, "RGB").save(folder + "/rle.tga", compression="tga_rle")
    rgb.save(folder + "/rgb.bmp")
    pal.save(folder + "/pal.bmp")
    pal.save(folder + "/pal.pcx")
    Image.fromarray(rng.integers(0, 256, (16, 24, 3), dtype=np.uint8), "RGB").save(folder + "/rgb.jpg", quality=90)
    grey.save(folder + "/grey.jpg")


def resample(inw, inh, outw, outh, src, out):
    """The fixed-point four-sample resampling of uploads."""
    pix = np.frombuffer(open(src, "rb").read(), dtype=np.uint8).reshape(inh, inw, 4).astype(np.int64)
    step = inw * 65536 // outw
    q = step // 4
    c1 = [(q + j * step) >> 16 for j in range(outw)]
    c2 = [(3 * q + j * step) >> 16 for j in range(outw)]
    res = np.zeros((outh, outw, 4), dtype=np.uint8)
    for i in range(outh):
        r1 = int((i + 0.25) * inh / outh)
        r2 = int((i + 0.75) * inh / outh)
        for j in range(outw):
            s = pix[r1, c1[j]] + pix[r1, c2[j]] + pix[r2, c1[j]] + pix[r2, c2[j]]
            res[i, j] = s >> 2
    open(out, "wb").write(res.tobytes())


def mip(w, h, src, out):
    """One mipmapping step."""
    pix = np.frombuffer(open(src, "rb").read(), dtype=np.uint8).reshape(h, w, 4).astype(np.int64)
    if w == 1 and h == 1:
        res = pix
    elif w == 1 or h == 1:
        line = pix.reshape(-1, 4)
        res = (line[0::2] + line[1::2]) >> 1
    else:
        res = (pix[0::2, 0::2] + pix[0::2, 1::2] + pix[1::2, 0::2] + pix[1::2, 1::2]) >> 2
    open(out, "wb").write(res.astype(np.uint8).tobytes())


def gamma(g, shift):
    g = float(g)
    table = []
    for i in range(256):
        v = i if g == 1.0 else int(255 * (i / 255.0) ** (1.0 / g) + 0.5)
        table.append(min(255, max(0, v << int(shift))))
    print(" ".join(map(str, table)))


def stretchraw(cols, rows, x, y, w, h, sw, sh, src, out):
    """The cinematic quad: texel centres half a texel in from the quad's
    edges, bilinear filtering, clamped to the edge, row 0 on top."""
    tex = np.frombuffer(open(src, "rb").read(), dtype=np.uint8).reshape(rows, cols, 4)[:, :, :3].astype(np.float64)
    screen = np.zeros((sh, sw, 3))
    s1, s2 = 0.5 / cols, (cols - 0.5) / cols
    t1, t2 = 0.5 / rows, (rows - 0.5) / rows
    for py in range(y, y + h):
        t = t1 + (py + 0.5 - y) / h * (t2 - t1)
        v = t * rows - 0.5
        v0 = math.floor(v)
        fv = v - v0
        ra, rb = min(max(v0, 0), rows - 1), min(max(v0 + 1, 0), rows - 1)
        for px in range(x, x + w):
            s = s1 + (px + 0.5 - x) / w * (s2 - s1)
            u = s * cols - 0.5
            u0 = math.floor(u)
            fu = u - u0
            ca, cb = min(max(u0, 0), cols - 1), min(max(u0 + 1, 0), cols - 1)
            top = tex[ra, ca] * (1 - fu) + tex[ra, cb] * fu
            bottom = tex[rb, ca] * (1 - fu) + tex[rb, cb] * fu
            screen[py, px] = top * (1 - fv) + bottom * fv
    open(out, "wb").write(np.rint(screen).astype(np.uint8).tobytes())


def levelshot(w, h, src, out):
    """128 x 128 box filter over 4 x 3 source pixels, BGR, bottom row first."""
    pix = np.frombuffer(open(src, "rb").read(), dtype=np.uint8).reshape(h, w, 3).astype(np.int64)
    xs, ys = w / 512.0, h / 384.0
    res = bytearray()
    for y in range(128):
        for x in range(128):
            acc = np.zeros(3, dtype=np.int64)
            for j in range(3):
                for i in range(4):
                    acc += pix[int((3 * y + j) * ys), int((4 * x + i) * xs)]
            res += bytes([acc[2] // 12, acc[1] // 12, acc[0] // 12])
    open(out, "wb").write(bytes(res))


def psnr(a, b):
    x = np.asarray(Image.open(a).convert("RGB"), dtype=np.float64)
    y = np.asarray(Image.open(b).convert("RGB"), dtype=np.float64)
    mse = np.mean((x - y) ** 2)
    print("inf" if mse == 0 else "%.2f" % (10 * math.log10(255 * 255 / mse)))


def tga(path):
    """Size and colours of a TGA as PIL reads it."""
    im = Image.open(path).convert("RGB")
    print(im.size[0], im.size[1], len(im.getcolors(1 << 24)))


def noise():
    """The noise tables from the engine's 15-bit generator seeded with 1001,
    and lattice values at a few points."""
    state = 1001
    def nxt():
        nonlocal state
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        return (state >> 16) & 0x7FFF
    table, perm = [], []
    for _ in range(256):
        table.append(np.float32(np.float32(nxt() / 32767.0) * 2 - 1))
        perm.append(int(nxt() / 32767.0 * 255) & 255)
    def p(v):
        return perm[v & 255]
    for (x, y, z, t) in [(0, 0, 0, 0), (1, 2, 3, 4), (255, 17, 99, 3), (-1, -5, 7, 300)]:
        print(x, y, z, t, "%.9g" % table[p(x + p(y + p(z + p(t))))])


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    ints = lambda a: [int(v) for v in a]
    if cmd == "decode":
        decode(*args)
    elif cmd == "fixtures":
        fixtures(*args)
    elif cmd == "resample":
        resample(*ints(args[:4]), *args[4:])
    elif cmd == "mip":
        mip(*ints(args[:2]), *args[2:])
    elif cmd == "gamma":
        gamma(*args)
    elif cmd == "stretchraw":
        stretchraw(*ints(args[:8]), *args[8:])
    elif cmd == "levelshot":
        levelshot(*ints(args[:2]), *args[2:])
    elif cmd == "psnr":
        psnr(*args)
    elif cmd == "tga":
        tga(*args)
    elif cmd == "noise":
        noise()
    else:
        sys.exit("unknown model " + cmd)
