#!/usr/bin/python3
"""Prints the 162-direction table of the wire as C rows.

The directions are the vertices of a geodesic sphere: each face of an
icosahedron split into 16 triangles (points (i*A + j*B + k*C) / 4 with
i + j + k = 4), pushed out to unit length. Four rows are fixed by the
protocol (indices 0, 1, 2 and 5); the rest follow in order of falling z,
then rising azimuth, so the order is reproducible from this script alone.
"""
import itertools
import math

a = 1.0 / math.sqrt(1.0 + ((1.0 + math.sqrt(5.0)) / 2.0) ** 2)
b = a * (1.0 + math.sqrt(5.0)) / 2.0
verts = []
for s1 in (-1, 1):
    for s2 in (-1, 1):
        verts += [(s1 * a, 0.0, s2 * b), (0.0, s1 * b, s2 * a), (s1 * b, s2 * a, 0.0)]

def dist(p, q):
    return math.sqrt(sum((x - y) ** 2 for x, y in zip(p, q)))

edge = 2 * a
faces = [f for f in itertools.combinations(range(12), 3)
         if all(abs(dist(verts[i], verts[j]) - edge) < 1e-9 for i, j in itertools.combinations(f, 2))]
assert len(faces) == 20

points = {}
for f in faces:
    A, B, C = (verts[i] for i in f)
    for i in range(5):
        for j in range(5 - i):
            k = 4 - i - j
            p = [(i * A[n] + j * B[n] + k * C[n]) / 4.0 for n in range(3)]
            l = math.sqrt(sum(x * x for x in p))
            p = tuple(x / l for x in p)
            points[tuple(round(x, 9) for x in p)] = p
pts = list(points.values())
assert len(pts) == 162

fixed = {0: (-0.525731, 0.0, 0.850651), 1: (-0.442863, 0.238856, 0.864188),
         2: (-0.295242, 0.0, 0.955423), 5: (0.0, 0.0, 1.0)}
table = [None] * 162
for idx, want in fixed.items():
    best = min(pts, key=lambda p: dist(p, want))
    assert dist(best, want) < 1e-5
    table[idx] = best
    pts.remove(best)
pts.sort(key=lambda p: (-round(p[2], 6), round(math.atan2(p[1], p[0]), 6)))
it = iter(pts)
table = [t if t is not None else next(it) for t in table]

for i, p in enumerate(table):
    print("    {%.6ff, %.6ff, %.6ff},  // %d" % (p[0] + 0.0, p[1] + 0.0, p[2] + 0.0, i))
