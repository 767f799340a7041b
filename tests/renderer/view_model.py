#!/usr/bin/python3
"""The picture a scene script should give, for the renderer's view tests:
the camera at the script's point looking along +x with fov 90 x 73.74 on a
640 x 480 window, points projected by the pinhole rule, sprites as
screen-aligned squares, beams as additive red strips, polygons filled with
their vertex colours interpolated across the screen (they are drawn at
constant depth, where that equals GL's perspective-correct rule). Pixels
within a little of any edge are masked: rasterisation rules differ by
less than that. Written from the rules of projection, not from the
engine's code.

  predict SCRIPT SHOT EXPECTED.png ACTUAL.png   expected picture, masked
                                                pixels copied from the shot
  project X Y Z                                 window x, y (y down)
"""
import math
import sys

import numpy as np
from PIL import Image

W, H = 640, 480
TAN_X = math.tan(math.radians(90 / 2))
TAN_Y = math.tan(math.radians(73.74 / 2))
EDGE = 1.5  # pixels masked either side of an edge


def project(p, camera=(0, 0, 0)):
    x, y, z = (p[i] - camera[i] for i in range(3))
    return (W / 2 * (1 - y / (x * TAN_X)), H / 2 * (1 - z / (x * TAN_Y)))


def parse(path):
    items = []
    camera = (0.0, 0.0, 0.0)
    for line in open(path):
        words = line.split("#")[0].split()
        if not words:
            continue
        if words[0] == "camera":
            camera = tuple(float(w) for w in words[1:4])
        elif words[0] == "sprite":
            items.append(("sprite", [float(w) for w in words[1:6]], words[6]))
        elif words[0] == "beam":
            items.append(("beam", [float(w) for w in words[1:7]], words[7]))
        elif words[0] == "poly":
            n = int(words[2])
            corners = [[float(w) for w in words[3 + 9 * i:12 + 9 * i]] for i in range(n)]
            items.append(("poly", corners, words[1]))
    return camera, items


# The sprite shaders' constant colours, as the test's script gives them.
SPRITE_COLOURS = {"sprites/green": (0, 255, 0)}


def predict(script, shot, expected_path, actual_path):
    camera, items = parse(script)
    colour = np.zeros((H, W, 3), dtype=np.float64)
    depth = np.full((H, W), np.inf)
    mask = np.zeros((H, W), dtype=bool)
    ys, xs = np.mgrid[0:H, 0:W] + 0.5

    def mask_band(inside_distance):
        mask[np.abs(inside_distance) < EDGE] = True

    beams = []
    for kind, v, name in items:
        if kind == "sprite":
            x, y, z, r, rot = v
            assert rot == 0
            cx, cy = project((x, y, z), camera)
            hx = r / ((x - camera[0]) * TAN_X) * W / 2
            hy = r / ((x - camera[0]) * TAN_Y) * H / 2
            d = np.minimum(hx - np.abs(xs - cx), hy - np.abs(ys - cy))
            inside = (d > 0) & (x < depth)
            colour[inside] = SPRITE_COLOURS[name]
            depth[inside] = x
            mask_band(d)
        elif kind == "poly":
            px = [c[0] for c in v]
            assert max(px) == min(px), "polygons of the model stand at one depth"
            screen = [project(c[:3], camera) for c in v]
            for k in range(len(v) - 2):
                tri = [0, k + 1, k + 2]
                (x0, y0), (x1, y1), (x2, y2) = (screen[i] for i in tri)
                area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
                w0 = ((x1 - xs) * (y2 - ys) - (x2 - xs) * (y1 - ys)) / area
                w1 = ((x2 - xs) * (y0 - ys) - (x0 - xs) * (y2 - ys)) / area
                w2 = 1 - w0 - w1
                inside = (w0 > 0) & (w1 > 0) & (w2 > 0) & (px[0] < depth)
                rgb = sum(np.multiply.outer(w, np.array(v[i][5:8])) for w, i in zip((w0, w1, w2), tri))
                colour[inside] = rgb[inside]
                depth[inside] = px[0]
                # distance in pixels to each edge line
                for (ax, ay), (bx, by) in (((x0, y0), (x1, y1)), ((x1, y1), (x2, y2)), ((x2, y2), (x0, y0))):
                    length = math.hypot(bx - ax, by - ay)
                    dist = ((bx - ax) * (ys - ay) - (by - ay) * (xs - ax)) / length
                    near = (np.abs(dist) < EDGE) & (w0 > -0.05) & (w1 > -0.05) & (w2 > -0.05)
                    mask[near] = True
        elif kind == "beam":
            beams.append(v)
    for x1, y1, z1, x2, y2, z2 in beams:
        assert x1 == x2 and z1 == z2, "beams of the model run across the view"
        ax, ay = project((x1, y1, z1), camera)
        bx, by = project((x2, y2, z2), camera)
        # a tube of radius 4: seen from the side between 2 x 4 cos 30 and 8 wide
        outer = 4 / ((x1 - camera[0]) * TAN_Y) * H / 2
        inner = outer * math.cos(math.radians(30))
        lo, hi = min(ax, bx), max(ax, bx)
        # the end rings reach up to 4 units nearer, so the ends may stand
        # out by the difference that makes on the screen
        nx, _ = project((x1 - 4, y1, z1), camera)
        reach = abs(nx - ax)
        along = np.minimum(xs - lo, hi - xs)
        across = np.abs(ys - ay)
        inside = (along > 0) & (across < inner) & (x1 < depth)
        colour[inside, 0] = np.minimum(255, colour[inside, 0] + 255)
        mask[(across >= inner - EDGE) & (across <= outer + EDGE) & (along > -EDGE)] = True
        mask[(along > -reach - EDGE) & (along < EDGE) & (across < outer + EDGE)] = True

    actual = np.asarray(Image.open(shot).convert("RGB")).astype(np.float64)
    expected = np.round(colour)
    expected[mask] = actual[mask]
    Image.fromarray(expected.astype(np.uint8), "RGB").save(expected_path)
    Image.fromarray(actual.astype(np.uint8), "RGB").save(actual_path)
    print(int(mask.sum()))


def main():
    cmd = sys.argv[1]
    if cmd == "predict":
        predict(*sys.argv[2:6])
    elif cmd == "project":
        x, y = project([float(a) for a in sys.argv[2:5]])
        print("%.3f %.3f" % (x, y))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
