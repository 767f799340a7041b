#!/usr/bin/python3
"""Skinning of a skeletal model surface, read from the skd files themselves,
for the tests of the renderer's skeletal surfaces.

  skin_model.py MESHES MESH SURFACE FACTOR BONES [MORPHS]
  skin_model.py lit-cube X HALF IDENTITYLIGHT

MESHES is the model's skd files, comma-separated, in the model's order; the
model's bones are the meshes' bone names, each name once, first come first
numbered. BONES holds one pose matrix per model bone, separated by ';', each
12 numbers: origin x y z, then the three axis rows. MORPHS is the mesh's
morph weights (0..100) by its own target number, comma-separated.

Prints one line per vertex: position x y z, then normal x y z; then one
line per triangle: its three vertex numbers. A vertex is
sum over its weights of weight x (bone origin + axes applied to the weight's
offset), the axis rows taken as columns; the first weight's offset first
takes sum(morph weight / 100 x morph offset); the position is scaled by
FACTOR; the normal is the first weight's axes applied to the vertex normal.

lit-cube: a cube of half size HALF centred at (X, 0, 0), seen by the view
tests' camera (tests/renderer/view_model.py), lit as an entity of a scene
without a world: ambient (150 + 32) x the identity light, at most the
identity-light byte, with no light direction, so every vertex has the
ambient colour. Prints the window rectangle of its near face (x0 y0 x1 y1)
and that colour.
"""
import struct
import sys

import view_model


def ints(data, at, n):
    return struct.unpack_from('<%di' % n, data, at)


def bone_names(data):
    count, ofs = ints(data, 76, 2)
    names, at = [], ofs
    for _ in range(count):
        names.append(data[at:at + 32].split(b'\0')[0].decode())
        at += ints(data, at + 80, 1)[0]
    return names


def surfaces(data):
    count = ints(data, 72, 1)[0]
    at = ints(data, 84, 1)[0]
    out = []
    for _ in range(count):
        tris, verts = ints(data, at + 68, 2)
        ofs_verts, _, ofs_end = ints(data, at + 84, 3)
        ofs_tris, = ints(data, at + 80, 1)
        out.append((at + ofs_verts, verts, [ints(data, at + ofs_tris + 12 * t, 3) for t in range(tris)]))
        at += ofs_end
    return out


def apply(axis, v):
    return [v[0] * axis[0][k] + v[1] * axis[1][k] + v[2] * axis[2][k] for k in range(3)]


def lit_cube(x, half, identity_light):
    x0, y0 = view_model.project((x - half, half, half))
    x1, y1 = view_model.project((x - half, -half, -half))
    ambient = min(identity_light * 150 + identity_light * 32, int(identity_light * 255))
    print('%f %f %f %f %d' % (x0, y0, x1, y1, int(ambient)))


def main():
    if sys.argv[1] == 'lit-cube':
        lit_cube(*(float(a) for a in sys.argv[2:5]))
        return
    meshes = [open(p, 'rb').read() for p in sys.argv[1].split(',')]
    mesh, surface, factor = int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    bones = []
    for text in sys.argv[5].split(';'):
        v = [float(x) for x in text.split()]
        bones.append((v[0:3], [v[3:6], v[6:9], v[9:12]]))
    morph_weights = [float(x) for x in sys.argv[6].split(',')] if len(sys.argv) > 6 and sys.argv[6] else []

    model_bones = []
    for data in meshes:
        for name in bone_names(data):
            if name not in model_bones:
                model_bones.append(name)
    data = meshes[mesh]
    to_model = [model_bones.index(n) for n in bone_names(data)]

    at, count, triangles = surfaces(data)[surface]
    for _ in range(count):
        normal = struct.unpack_from('<3f', data, at)
        nweights, nmorphs = ints(data, at + 20, 2)
        at += 28
        displacement = [0.0, 0.0, 0.0]
        for _ in range(nmorphs):
            index, = ints(data, at, 1)
            offset = struct.unpack_from('<3f', data, at + 4)
            w = morph_weights[index] if 0 <= index < len(morph_weights) else 0.0
            displacement = [d + w / 100.0 * o for d, o in zip(displacement, offset)]
            at += 16
        pos = [0.0, 0.0, 0.0]
        out_normal = list(normal)
        for j in range(nweights):
            bone, weight = struct.unpack_from('<if', data, at)
            offset = list(struct.unpack_from('<3f', data, at + 8))
            at += 20
            origin, axis = bones[to_model[bone]]
            if j == 0:
                offset = [o + d for o, d in zip(offset, displacement)]
                out_normal = apply(axis, normal)
            turned = apply(axis, offset)
            pos = [p + weight * (o + t) for p, o, t in zip(pos, origin, turned)]
        print(' '.join('%.6f' % x for x in [p * factor for p in pos] + out_normal))
    for t in triangles:
        print('%d %d %d' % t)


if __name__ == '__main__':
    main()
