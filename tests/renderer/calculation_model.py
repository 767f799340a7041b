#!/usr/bin/python3
"""Independent model of the shader calculations for the renderer's tests:
the five wave tables, wave evaluation, the wave colour, the texture
coordinate modifications and generators, written from their formulas in
32-bit floats as the renderer keeps them; and the PIL-drawn reference of
the 2D acceptance picture.

Each argument is one case, "kind:n1,n2,...", answered by one output line."""
import math
import sys

import numpy as np

f32 = np.float32


def tables():
    sin = [f32(math.sin(math.radians(i * 360.0 / 1023))) for i in range(1024)]
    square = [f32(1.0 if i < 512 else -1.0) for i in range(1024)]
    saw = [f32(i / 1024.0) for i in range(1024)]
    inv = [f32(1.0 - i / 1024.0) for i in range(1024)]
    tri = [f32(0)] * 1024
    for i in range(1024):
        if i < 256:
            tri[i] = f32(i / 256.0)
        elif i < 512:
            tri[i] = f32(1 - tri[i - 256])
        else:
            tri[i] = f32(-tri[i - 512])
    return {1: sin, 2: square, 3: tri, 4: saw, 5: inv}


T = tables()


def index(x):
    return int(f32(f32(x) * f32(1024))) & 1023


def wave(func, base, amp, phase, freq, t):
    table = T[int(func)]
    x = f32(f32(t) * f32(freq)) + f32(phase)
    return f32(table[index(x)] * f32(amp) + f32(base))


def rgbwave(func, base, amp, phase, freq, t, light):
    v = f32(wave(func, base, amp, phase, freq, t) * f32(light))
    v = min(max(v, 0.0), 1.0)
    b = int(f32(v) * f32(255))
    return "%d %d %d 255" % (b, b, b)


def alphawave(func, base, amp, phase, freq, t):
    v = min(max(wave(func, base, amp, phase, freq, t), 0.0), 1.0)
    return "%d" % int(f32(v) * f32(255))


def scroll(ss, st, t, s0, t0):
    ds = f32(f32(ss) * f32(t))
    dt = f32(f32(st) * f32(t))
    ds = f32(ds - f32(math.floor(ds)))
    dt = f32(dt - f32(math.floor(dt)))
    return f32(f32(s0) + ds), f32(f32(t0) + dt)


def transform(m00, m01, m10, m11, t0, t1, s, t):
    s, t = f32(s), f32(t)
    return (f32(f32(s * f32(m00)) + f32(t * f32(m10)) + f32(t0)),
            f32(f32(s * f32(m01)) + f32(t * f32(m11)) + f32(t1)))


def rotate(speed, time, s, t):
    idx = int(f32(f32(f32(-f32(speed)) * f32(time)) * f32(1024.0 / 360.0)))
    sn, cs = T[1][idx & 1023], T[1][(idx + 256) & 1023]
    half = f32(0.5)
    return transform(cs, sn, -sn, cs, half - half * cs + half * sn, half - half * sn - half * cs, s, t)


def stretch(func, base, amp, phase, freq, time, s, t):
    w = wave(func, base, amp, phase, freq, time)
    if abs(w) < 1e-6:
        return f32(s), f32(t)
    p = f32(f32(1) / w)
    half = f32(0.5)
    return transform(p, 0, 0, p, half - half * p, half - half * p, s, t)


def turb(amp, phase, freq, time, x, y, z, s, t):
    now = f32(f32(phase) + f32(f32(time) * f32(freq)))
    k = f32(1.0 / 128) * f32(0.125)
    a = T[1][index(f32(f32(f32(x) + f32(z)) * k) + now)]
    b = T[1][index(f32(f32(y) * k) + now)]
    return f32(f32(s) + a * f32(amp)), f32(f32(t) + b * f32(amp))


def environment(vx, vy, vz, nx, ny, nz, ex, ey, ez):
    v = np.array([ex - vx, ey - vy, ez - vz], dtype=np.float64)
    v /= np.linalg.norm(v)
    n = np.array([nx, ny, nz], dtype=np.float64)
    r = 2 * np.dot(n, v) * n - v
    return 0.5 + r[1] * 0.5, 0.5 - r[2] * 0.5


def pair(p):
    return "%.6f %.6f" % (float(p[0]), float(p[1]))


def acceptance(out):
    """The acceptance picture: black 640 x 480, a 64 x 64 four-quadrant
    picture stretched to (32, 32, 128, 128), a box of (0, 0, 1, 0.5) over
    (200, 40, 100, 100) blended onto black, and "AB" from the block font at
    (320, 200) with glyphs 16 wide and 32 high."""
    from PIL import Image, ImageDraw
    im = Image.new("RGB", (640, 480), (0, 0, 0))
    d = ImageDraw.Draw(im)
    quads = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    for qy in range(2):
        for qx in range(2):
            x0, y0 = 32 + qx * 64, 32 + qy * 64
            d.rectangle([x0, y0, x0 + 63, y0 + 63], fill=quads[qy * 2 + qx])
    d.rectangle([200, 40, 299, 139], fill=(0, 0, 127))
    d.rectangle([320, 200, 335, 231], fill=GLYPH_COLOURS["A"])
    d.rectangle([336, 200, 351, 231], fill=GLYPH_COLOURS["B"])
    im.save(out)
    return "written"


# The block font's glyph colours, as the test's font fixture paints them.
GLYPH_COLOURS = {"A": (255, 128, 0), "B": (0, 200, 255)}

# Where filtering may blend two colours in the acceptance picture: the
# outlines of the picture, its quadrants, the box and the glyphs, each as
# (x0, y0, x1, y1) with its inner dividing lines.
EDGES = [((32, 32, 160, 160), [96], [96]), ((200, 40, 300, 140), [], []), ((320, 200, 352, 232), [336], [])]


def mask(src, out):
    """A copy of the picture with a band of 2 pixels about every edge of
    the shapes painted black, so only their insides and the background are
    compared."""
    from PIL import Image, ImageDraw
    im = Image.open(src).convert("RGB")
    d = ImageDraw.Draw(im)
    black = (0, 0, 0)
    for (x0, y0, x1, y1), columns, rows in EDGES:
        for x in [x0, x1] + columns:
            d.rectangle([x - 2, y0 - 2, x + 1, y1 + 1], fill=black)
        for y in [y0, y1] + rows:
            d.rectangle([x0 - 2, y - 2, x1 + 1, y + 1], fill=black)
    im.save(out)
    return "masked"


CASES = {
    "wave": lambda a: "%.6f" % float(wave(*a)),
    "rgbwave": lambda a: rgbwave(*a),
    "alphawave": lambda a: alphawave(*a),
    "scroll": lambda a: pair(scroll(*a)),
    "scale": lambda a: pair((f32(a[2]) * f32(a[0]), f32(a[3]) * f32(a[1]))),
    "transform": lambda a: pair(transform(*a)),
    "rotate": lambda a: pair(rotate(*a)),
    "stretch": lambda a: pair(stretch(*a)),
    "turb": lambda a: pair(turb(*a)),
    "environment": lambda a: pair(environment(*a)),
}

if __name__ == "__main__":
    if sys.argv[1] == "acceptance":
        print(acceptance(sys.argv[2]))
        sys.exit(0)
    if sys.argv[1] == "mask":
        print(mask(sys.argv[2], sys.argv[3]))
        sys.exit(0)
    for case in sys.argv[1:]:
        kind, _, numbers = case.partition(":")
        args = [float(v) for v in numbers.split(",")] if numbers else []
        print(CASES[kind](args))
