"""Independent check of subdivided patch grids against the Bezier surface.

Usage: patch_model.py FILE
FILE holds lines of numbers:
  width height                      of the control points
  x y z u v                         per control point, row after row
  gwidth gheight                    of the grid
  x y z u v                         per grid vertex
The control points carry texture coordinates that are linear in the
surface's parameters, so each grid vertex names the parameters (u, v) it
claims to sit at. Prints the largest distance between a grid vertex and
the surface at its parameters, and the number of vertexes checked.
"""
import math
import sys


def bezier(p0, p1, p2, t):
    a, b, c = (1 - t) * (1 - t), 2 * t * (1 - t), t * t
    return [a * p0[i] + b * p1[i] + c * p2[i] for i in range(3)]


def segment(param, count):
    """Which quadratic segment a parameter in [0, 1] lies in, and where."""
    segments = (count - 1) // 2
    x = param * segments
    k = min(max(int(math.floor(x)), 0), segments - 1)
    return k, x - k


def evaluate(ctrl, width, height, u, v):
    ku, tu = segment(u, width)
    kv, tv = segment(v, height)
    rows = []
    for r in range(3):
        row = ctrl[(2 * kv + r) * width + 2 * ku:(2 * kv + r) * width + 2 * ku + 3]
        rows.append(bezier(row[0], row[1], row[2], tu))
    return bezier(rows[0], rows[1], rows[2], tv)


def main():
    numbers = open(sys.argv[1]).read().split()
    pos = 0

    def take(n):
        nonlocal pos
        out = [float(x) for x in numbers[pos:pos + n]]
        pos += n
        return out

    width, height = (int(x) for x in take(2))
    ctrl = [take(5) for _ in range(width * height)]
    gwidth, gheight = (int(x) for x in take(2))
    worst = 0.0
    for _ in range(gwidth * gheight):
        x, y, z, u, v = take(5)
        p = evaluate(ctrl, width, height, u, v)
        worst = max(worst, math.sqrt((p[0] - x) ** 2 + (p[1] - y) ** 2 + (p[2] - z) ** 2))
    print("%.6f %d" % (worst, gwidth * gheight))


if __name__ == "__main__":
    main()
