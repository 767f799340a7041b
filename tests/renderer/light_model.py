"""Independent model of entity lighting from a light grid.

Usage: light_model.py GRIDFILE ox oy oz ix iy iz bx by bz px py pz ambientScale directedScale
GRIDFILE holds 8 bytes per cell (x fastest): ambient rgb, directed rgb,
longitude, latitude. Prints the ambient, directed and direction vectors.
"""
import math
import sys


def table(index):
    """The engine's 1024-entry sine table, which spans a turn over 1023 steps."""
    return math.sin((index & 1023) * 2 * math.pi / 1023)


def main():
    data = open(sys.argv[1], "rb").read()
    origin = [float(a) for a in sys.argv[2:5]]
    inv = [float(a) for a in sys.argv[5:8]]
    bounds = [int(a) for a in sys.argv[8:11]]
    point = [float(a) for a in sys.argv[11:14]]
    ambient_scale, directed_scale = float(sys.argv[14]), float(sys.argv[15])

    base, frac = [], []
    for i in range(3):
        v = (point[i] - origin[i]) * inv[i]
        c = math.floor(v)
        frac.append(v - c)
        base.append(min(max(c, 0), bounds[i] - 1))

    ambient, directed, direction, total = [0.0] * 3, [0.0] * 3, [0.0] * 3, 0.0
    for corner in range(8):
        pos, weight = [], 1.0
        for i in range(3):
            up = (corner >> i) & 1
            pos.append(min(base[i] + up, bounds[i] - 1))
            weight *= frac[i] if up else 1.0 - frac[i]
        at = 8 * (pos[0] + bounds[0] * (pos[1] + bounds[1] * pos[2]))
        cell = data[at:at + 8]
        if cell[0] + cell[1] + cell[2] == 0:
            continue
        total += weight
        lon, lat = cell[6] * 4, cell[7] * 4
        for i in range(3):
            ambient[i] += weight * cell[i]
            directed[i] += weight * cell[3 + i]
        d = (table(lat + 256) * table(lon), table(lat) * table(lon), table(lon + 256))
        for i in range(3):
            direction[i] += weight * d[i]
    if 0 < total < 0.99:
        ambient = [a / total for a in ambient]
        directed = [a / total for a in directed]
    ambient = [a * ambient_scale for a in ambient]
    directed = [a * directed_scale for a in directed]
    length = math.sqrt(sum(a * a for a in direction))
    if length:
        direction = [a / length for a in direction]
    print(" ".join("%.6f" % v for v in ambient + directed + direction))


main()
