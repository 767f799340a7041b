#!/usr/bin/python3
"""The stencil values a shadow volume leaves, worked out without GL, for
the scene of test_shadows.cpp (kept in step with it by hand):

  eye space, the eye at the origin looking along -z, y up; projection
  fov x 90, y by tan 0.75, near 4; a floor y = -60 drawn first (depth);
  a cube x in [-30, 30], y in [10, 50], z in [-140, -100], light straight
  down (light direction (0, 1, 0)), extruded 512 units.

The engine's triangles turn clockwise seen from outside, so the cube's
light-facing triangles ((B - A) x (C - A) . light > 0) are its bottom
ones; their outer edges are the silhouette. Each edge (i -> j) becomes
the quad i, i', j, j' (i' = i - 512 light). The first pass counts up on
the quads turned to the viewer (counter-clockwise on screen) in front of
the floor, the second down on the others, clamped at 0.

  shadow_model.py samples WIDTH HEIGHT STEP

prints "x y value" (GL window pixels, origin bottom left) for pixel
centres on a STEP grid whose value does not change within 1.5 pixels
(edges left out), one a line.
"""
import sys

TAN_X, TAN_Y = 1.0, 0.75
FLOOR_Y = -60.0
CUBE = ((-30.0, 30.0), (10.0, 50.0), (-140.0, -100.0))
LIGHT = (0.0, 1.0, 0.0)
EXTRUDE = 512.0


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def walls():
    """The silhouette quads as (i, i', j, j'), in the bottom face's order."""
    (x0, x1), (y0, _), (z0, z1) = CUBE
    # the bottom square, its light-facing winding: (B - A) x (C - A) along +y
    square = [(x0, y0, z0), (x0, y0, z1), (x1, y0, z1), (x1, y0, z0)]
    a, b, c = square[0], square[1], square[2]
    assert dot(cross(sub(b, a), sub(c, a)), LIGHT) > 0
    out = []
    for k in range(4):
        i, j = square[k], square[(k + 1) % 4]
        down = tuple(v - l * EXTRUDE for v, l in zip(i, LIGHT))
        down_j = tuple(v - l * EXTRUDE for v, l in zip(j, LIGHT))
        out.append((i, down, j, down_j))
    return out


WALLS = walls()


def hit_quad(ray, quad):
    """Distance along the ray to the quad (a planar rectangle), or None."""
    i, di, j, _ = quad
    n = cross(sub(di, i), sub(j, i))
    denom = dot(n, ray)
    if abs(denom) < 1e-12:
        return None, n
    t = dot(n, i) / denom
    if t <= 0:
        return None, n
    p = tuple(r * t for r in ray)
    e1, e2 = sub(di, i), sub(j, i)
    u = dot(sub(p, i), e1) / dot(e1, e1)
    v = dot(sub(p, i), e2) / dot(e2, e2)
    if 0 <= u <= 1 and 0 <= v <= 1:
        return t, n
    return None, n


def stencil(px, py, width, height):
    ray = ((px / (width / 2) - 1) * TAN_X, (py / (height / 2) - 1) * TAN_Y, -1.0)
    floor = FLOOR_Y / ray[1] if ray[1] < 0 else float("inf")
    up = down = 0
    for quad in WALLS:
        t, n = hit_quad(ray, quad)
        if t is None or t >= floor:
            continue
        # turned to the viewer: its normal points back along the ray
        if dot(n, ray) < 0:
            up += 1
        else:
            down += 1
    return max(0, up - down)


def main():
    if len(sys.argv) != 5 or sys.argv[1] != "samples":
        sys.exit(__doc__)
    width, height, step = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    for y in range(step // 2, height, step):
        for x in range(step // 2, width, step):
            cx, cy = x + 0.5, y + 0.5
            value = stencil(cx, cy, width, height)
            around = [stencil(cx + dx, cy + dy, width, height) for dx, dy in ((1.5, 0), (-1.5, 0), (0, 1.5), (0, -1.5))]
            if all(v == value for v in around):
                print(x, y, value)


if __name__ == "__main__":
    main()
