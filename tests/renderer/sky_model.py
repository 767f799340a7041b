"""Independent model of the sky box's side tables and cloud coordinates.

Usage:
  sky_model.py clouds HEIGHT        per side, row t, column s of the 9 x 9
                                    grid: "side t s u v p"
  sky_model.py vector S T SIDE ZFAR the box point of side coordinates (S, T)
  sky_model.py side X Y Z           the side a direction from the viewer
                                    falls on and its box image suffix
  sky_model.py picture X Y Z PITCH YAW SHOT EXPECTED ACTUAL
                                    the sky room (the box room under an
                                    open roof) from that camera, 640 x 480,
                                    fov 90 x 73.74: every pixel's ray meets
                                    the first of the room's planes; the
                                    roof shows the box side of the ray's
                                    direction. Writes both pictures with a
                                    one-pixel band at every colour edge
                                    blacked out and prints the band's size.
"""
import math
import sys

ST_TO_VEC = [(3, -1, 2), (-3, 1, 2), (1, 3, 2), (-1, -3, 2), (-2, -1, 3), (2, -1, -3)]
SIDE_IMAGE = [0, 2, 1, 3, 4, 5]
SUFFIXES = ["rt", "bk", "lf", "ft", "up", "dn"]
RADIUS = 4096.0


def pick(v, k):
    return v[k - 1] if k > 0 else -v[-k - 1]


def side_vector(s, t, side, zfar):
    size = zfar / 1.75
    b = (s * size, t * size, size)
    return [pick(b, k) for k in ST_TO_VEC[side]]


def clouds(height):
    h = height if height != 0 else 512.0
    r = RADIUS
    for side in range(6):
        for t in range(9):
            for s in range(9):
                x, y, z = side_vector((s - 4) / 4.0, (t - 4) / 4.0, side, 1024.0)
                # where the ray from the viewer meets the sphere of radius R
                # centred R below it, raised by the cloud height
                a = x * x + y * y + z * z
                b = 2 * z * r
                c = -(2 * r * h + h * h)
                p = (-b + math.sqrt(b * b - 4 * a * c)) / (2 * a)
                q = [x * p, y * p, z * p + r]
                n = math.sqrt(sum(e * e for e in q))
                q = [e / n for e in q]
                u = math.acos(max(-1.0, min(1.0, q[0])))
                v = math.acos(max(-1.0, min(1.0, q[1])))
                print(side, t, s, "%.9g %.9g %.9g" % (u, v, p))


def side_of(d):
    ax, ay, az = (abs(e) for e in d)
    if ax > ay and ax > az:
        side = 1 if d[0] < 0 else 0
    elif ay > ax and ay > az:
        side = 3 if d[1] < 0 else 2
    else:
        side = 5 if d[2] < 0 else 4
    return side, SUFFIXES[SIDE_IMAGE[side]]


SKY_COLOURS = {  # the generator's box images
    "rt": (230, 60, 60), "bk": (60, 230, 60), "lf": (60, 60, 230),
    "ft": (230, 230, 60), "up": (60, 230, 230), "dn": (230, 60, 230),
}
ROOM_COLOURS = {"east": (200, 200, 40), "wall": (160, 40, 40), "floor": (40, 160, 40)}
HALF, HEIGHT = 256.0, 256.0


def view_axes(pitch, yaw):
    p, y = math.radians(pitch), math.radians(yaw)
    forward = (math.cos(p) * math.cos(y), math.cos(p) * math.sin(y), -math.sin(p))
    left = (-math.sin(y), math.cos(y), 0.0)
    up = (math.sin(p) * math.cos(y), math.sin(p) * math.sin(y), math.cos(p))
    return forward, left, up


def room_label(eye, d):
    hits = []
    for axis, name_lo, name_hi, lo, hi in ((0, "wall", "east", -HALF, HALF), (1, "wall", "wall", -HALF, HALF),
                                           (2, "floor", "roof", 0.0, HEIGHT)):
        if d[axis] > 0:
            hits.append(((hi - eye[axis]) / d[axis], name_hi))
        elif d[axis] < 0:
            hits.append(((lo - eye[axis]) / d[axis], name_lo))
    name = min(hits)[1]
    if name == "roof":
        return "sky " + side_of(d)[1]
    return name


def label_colour(label):
    if label.startswith("sky "):
        return SKY_COLOURS[label[4:]]
    return ROOM_COLOURS[label]


def picture(eye, pitch, yaw, shot, expected_path, actual_path):
    import numpy as np
    from picture_view import HEIGHT, WIDTH, edge_band, slopes, write_masked
    forward, left, up = view_axes(pitch, yaw)
    labels = []
    img = np.zeros((HEIGHT, WIDTH, 3), dtype=np.uint8)
    for py in range(HEIGHT):
        row = []
        for px in range(WIDTH):
            a, b = slopes(px, py)
            d = [forward[k] + a * left[k] + b * up[k] for k in range(3)]
            label = room_label(eye, d)
            row.append(label)
            img[py, px] = label_colour(label)
        labels.append(row)
    write_masked(img, shot, edge_band(labels), expected_path, actual_path)


def main():
    mode = sys.argv[1]
    if mode == "clouds":
        clouds(float(sys.argv[2]))
    elif mode == "vector":
        s, t, side, zfar = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
        print("%.9g %.9g %.9g" % tuple(side_vector(s, t, side, zfar)))
    elif mode == "side":
        side, suffix = side_of([float(e) for e in sys.argv[2:5]])
        print(side, suffix)
    elif mode == "picture":
        x, y, z, pitch, yaw = (float(e) for e in sys.argv[2:7])
        picture((x, y, z), pitch, yaw, *sys.argv[7:10])
    else:
        sys.exit("unknown mode " + mode)


main()
