#!/usr/bin/python3
"""Expected values for the math library tests, from numpy and scipy.

Reads one case per line ("op v1 v2 ...") and writes one line of expected
numbers per case. Conventions of the engine: Euler angles are (pitch, yaw,
roll) in degrees and build the rotation Rz(yaw) Ry(pitch) Rx(roll), whose
columns are forward, left and up; a 4x4 matrix is 16 numbers column-major;
a 3x3 matrix is 9 numbers row-major; a quaternion is x, y, z, w.
"""
import sys

import numpy as np
from scipy import stats
from scipy.optimize import lsq_linear
from scipy.spatial import ConvexHull
from scipy.spatial.transform import Rotation, Slerp


def euler(p, y, r):
    return Rotation.from_euler("ZYX", [y, p, r], degrees=True)


def m4(v):
    return np.array(v, dtype=float).reshape(4, 4).T  # column-major in


def out4(m):
    return m.T.reshape(16)


def angles_of(rot):
    yaw, pitch, roll = rot.as_euler("ZYX", degrees=True)
    return [pitch, yaw, roll]


def op_angvec(v):
    m = euler(*v).as_matrix()
    return list(m[:, 0]) + list(-m[:, 1]) + list(m[:, 2])


def op_axis(v):
    m = euler(*v).as_matrix()
    return list(m.T.reshape(9))  # rows forward, left, up


def op_euler2quat(v):
    return euler(*v).inv().as_quat()


def op_quatfromangles(v):
    return euler(*v).as_quat()


def op_quat2mat(v):
    return Rotation.from_quat(v).as_matrix().reshape(9)


def op_mat2quat(v):
    return Rotation.from_matrix(np.array(v).reshape(3, 3)).as_quat()


def op_quat2angles(v):
    return angles_of(Rotation.from_quat(v))


def op_quatmul(v):
    return (Rotation.from_quat(v[0:4]) * Rotation.from_quat(v[4:8])).as_quat()


def op_quatrotate(v):
    return Rotation.from_quat(v[0:4]).apply(v[4:7])


def op_slerp(v):
    s = Slerp([0.0, 1.0], Rotation.from_quat([v[0:4], v[4:8]]))
    return s([v[8]]).as_quat()[0]


def op_axisangle(v):
    rv = Rotation.from_quat(v).as_rotvec()
    angle = np.linalg.norm(rv)
    return [np.degrees(angle)] + list(rv / angle)


def op_rotatepoint(v):
    d = np.array(v[0:3])
    return Rotation.from_rotvec(d * np.radians(v[6])).apply(v[3:6])


def op_mat3mul(v):
    return (np.array(v[0:9]).reshape(3, 3) @ np.array(v[9:18]).reshape(3, 3)).reshape(9)


def op_vrotate(v):
    return np.array(v[3:12]).reshape(3, 3) @ np.array(v[0:3])


def op_vrotatet(v):
    return np.array(v[3:12]).reshape(3, 3).T @ np.array(v[0:3])


def op_m4inv(v):
    return out4(np.linalg.inv(m4(v)))


def op_m4det(v):
    return [np.linalg.det(m4(v))]


def op_m4mul(v):
    return out4(m4(v[0:16]) @ m4(v[16:32]))


def op_m4angles(v):
    m = np.identity(4)
    m[:3, :3] = euler(*v).as_matrix()
    return out4(m)


def op_m4toangles(v):
    return angles_of(Rotation.from_matrix(m4(v)[:3, :3]))


def op_m4point(v):
    return (m4(v[0:16]) @ np.array(list(v[16:19]) + [1.0]))[:3]


def op_segdist(v):
    p1, p2, q1, q2 = (np.array(v[i:i + 3]) for i in range(0, 12, 3))
    a = np.column_stack([p2 - p1, -(q2 - q1)])
    res = lsq_linear(a, q1 - p1, bounds=(0.0, 1.0), tol=1e-12)
    return [float(np.sum((a @ res.x - (q1 - p1)) ** 2))]


def op_planes(v):
    n = np.array([v[0:3], v[4:7], v[8:11]])
    d = np.array([v[3], v[7], v[11]])
    return np.linalg.solve(n, d)


def op_planefrompoints(v):
    a, b, c = (np.array(v[i:i + 3]) for i in range(0, 9, 3))
    n = np.cross(c - a, b - a)
    n /= np.linalg.norm(n)
    return list(n) + [float(n @ a)]


def corners(mins, maxs):
    return np.array([[(maxs if (i >> k) & 1 else mins)[k] for k in range(3)] for i in range(8)])


def op_boxside(v):
    d = corners(np.array(v[0:3]), np.array(v[3:6])) @ np.array(v[6:9])
    side = 1 if d.max() >= v[9] else 0
    if d.min() < v[9]:
        side |= 2
    return [side]


def op_rotbounds(v):
    c = corners(np.array(v[0:3]), np.array(v[3:6])) @ np.array(v[6:15]).reshape(3, 3)
    return list(c.min(axis=0)) + list(c.max(axis=0))


def op_projplane(v):
    p, n = np.array(v[0:3]), np.array(v[3:6])
    return p - (p @ n) / (n @ n) * n


def op_trinormal(v):
    p0, p1, p2 = (np.array(v[i:i + 3]) for i in range(0, 9, 3))
    n = np.cross(p0 - p1, p0 - p2)
    return n / np.linalg.norm(n)


def op_gaussian(v):
    return [stats.kstest(v, "norm").pvalue]


def op_exponential(v):
    return [stats.kstest(v[1:], "expon", args=(0.0, v[0])).pvalue]


def op_dirtable(v):
    pts = np.array(v).reshape(-1, 3)
    hull = ConvexHull(pts)
    degree = np.zeros(len(pts), dtype=int)
    edges = set()
    for s in hull.simplices:
        for i in range(3):
            e = tuple(sorted((s[i], s[(i + 1) % 3])))
            edges.add(e)
    for a, b in edges:
        degree[a] += 1
        degree[b] += 1
    cos = np.clip(pts @ pts.T, -1.0, 1.0)
    np.fill_diagonal(cos, -1.0)
    nearest = np.degrees(np.arccos(cos.max(axis=1)))
    return [len(hull.vertices), len(hull.simplices), int((degree == 5).sum()), int((degree == 6).sum()),
            nearest.min(), nearest.max()]


def main():
    with open(sys.argv[1]) as f, open(sys.argv[2], "w") as out:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            values = [float(x) for x in parts[1:]]
            result = globals()["op_" + parts[0]](values)
            out.write(" ".join("%.17g" % float(x) for x in result) + "\n")


if __name__ == "__main__":
    main()
