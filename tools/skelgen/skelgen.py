#!/usr/bin/python3
"""Writes skeletal model files (skd versions 5 and 6, skb versions 3 and 4)
and lod files for the tests, fuzz seeds and benchmarks: a family of good
models whose every field follows a formula the tests know, models at and
one past each limit, and a family of broken files, each with one fault.

  skelgen.py OUTDIR          the whole family under OUTDIR/models/
  skelgen.py --bench OUTDIR  OUTDIR/models/bench.skd: 100 bones, 3 surfaces of 1000 vertices
  skelgen.py --read-lod FILE prints the 24 floats of a lod file, one a line
  skelgen.py --renderer OUTDIR  the renderer's cubes under OUTDIR/models/ (see cube_vertex)
  skelgen.py --static-cube OUTDIR  OUTDIR/models/staticcube.skd and .tik, and
                             OUTDIR/scripts/staticcube.shader: the cube below
                             (its animation comes from animgen --still)

Every number is little-endian. The vertex of surface s, number i:
  normal (s + 0.5, i * 0.25, -1), texture coordinates (i / 8, s / 4),
  1 + i % 2 weights (bone (i + j) % bones, weight 0.5, offset (i, j, s)),
  and in skd files i % 3 morphs (target k, offset (k, i, s));
triangle t: (t, t + 1, t + 2) modulo the vertex count; vertex i collapses
to i - 1 (0 to itself), and its collapse index is i (or 0 on a flat model).
"""
import os
import struct
import sys

SKD_HEADER = 148

# ------------------------------------------------------------- surfaces


def vertex(s, i, bones, morphs_allowed):
    weights = 1 + i % 2
    morphs = i % 3 if morphs_allowed else 0
    out = struct.pack('<5f', s + 0.5, i * 0.25, -1.0, i / 8.0, s / 4.0)
    out += struct.pack('<i', weights)
    if morphs_allowed:
        out += struct.pack('<i', morphs)
        for k in range(morphs):
            out += struct.pack('<i3f', k, float(k), float(i), float(s))
    for j in range(weights):
        out += struct.pack('<if3f', (i + j) % max(bones, 1), 0.5, float(i), float(j), float(s))
    return out


def surface(s, name, verts, tris, bones, kind, version, flat=False, shape=None):
    """One surface and the offsets of its parts from its start; a shape gives
    its own (vertex records, triangle list)."""
    header_size = 100 if version >= 4 else 96
    tri = b''.join(struct.pack('<3i', t % verts, (t + 1) % verts, (t + 2) % verts) for t in range(tris)) if verts else b''
    vdata = b''.join(vertex(s, i, bones, kind == 'skd') for i in range(verts))
    if shape:
        vdata, triangles = shape
        tri = b''.join(struct.pack('<3i', *t) for t in triangles)
    collapse = b''.join(struct.pack('<i', max(i - 1, 0)) for i in range(verts))
    cindex = b''.join(struct.pack('<i', 0 if flat else i) for i in range(verts)) if version >= 4 else b''
    ofs = {'triangles': header_size}
    ofs['verts'] = ofs['triangles'] + len(tri)
    ofs['collapse'] = ofs['verts'] + len(vdata)
    ofs['cindex'] = ofs['collapse'] + len(collapse)
    end = ofs['cindex'] + len(cindex)
    header = struct.pack('<i64siiiiiiii', 0x53555246 + s, name.encode().ljust(64, b'\0')[:64], tris, verts, 0,
                         ofs['triangles'], ofs['verts'], ofs['collapse'], end, ofs['cindex'] if version >= 4 else 0)
    header = header[:header_size]
    return header + tri + vdata + collapse + cindex, ofs


# ----------------------------------------------------------------- bones

# name, parent, stored joint type, values, channel names, referenced bones
FULL_BONES = [
    ('Bip01', 'worldbone', 1, [], ['Bip01 rot', 'Bip01 pos'], []),
    ('spine', 'Bip01', 0, [1.0, 2.0, 3.0], ['spine rot'], []),
    ('shoulder', 'spine', 2, [9.0, 9.0, 9.0, 9.0, 4.0, 5.0, 6.0], [], []),
    ('elbow', 'shoulder', 3, [3.0, 4.0, 0.0], [], ['shoulder']),
    ('wrist', 'elbow', 4, [0.0, 0.0, 2.0], ['wrist rot', 'wrist pos'], ['shoulder']),
    ('hose', 'spine', 5, [0.1, 0.2, 0.3, 7.0, 8.0, 9.0, 0.0, 0.0, 0.0, ('i', 0)], [], ['spine']),
    ('hose parent', 'spine', 5, [0.1, 0.2, 0.3, 7.0, 8.0, 9.0, 0.0, 0.0, 0.0, ('i', 1)], [], ['spine']),
    ('hose both', 'spine', 5, [0.1, 0.2, 0.3, 7.0, 8.0, 9.0, 0.0, 0.0, 0.0, ('i', 2)], [], ['spine']),
    ('hose stored', 'spine', 10, [0.4, 0.5, 0.6, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, ('i', 0)], [], ['elbow']),
    ('average', 'spine', 6, [0.25, 1.0, 2.0, 1.0], [], ['spine', 'elbow']),
    ('zero', 'Bip01', 7, [], [], []),
    ('helmet bone', 'Bip01', 0, [0.0, 0.0, 1.0], ['helmet bone rot'], []),
]


def skd_bone(name, parent, jtype, values, channels, refs):
    vals = b''.join(struct.pack('<i', v[1]) if isinstance(v, tuple) else struct.pack('<f', v) for v in values)
    chan = b''.join(c.encode() + b'\0' for c in channels)
    ref = b''.join(r.encode() + b'\0' for r in refs)
    ofs_values = 84
    ofs_channels = ofs_values + len(vals)
    ofs_refs = ofs_channels + len(chan)
    body = vals + chan + ref
    body += b'\0' * (-len(body) % 4)
    end = 84 + len(body)
    return struct.pack('<32s32siiiii', name.encode(), parent.encode(), jtype, ofs_values, ofs_channels,
                       ofs_refs, end) + body


def skb_bones(count):
    """Bone i's parent is i - 1 (the first has none); names bone0, bone1..."""
    return b''.join(struct.pack('<h6s64s', i - 1, b'', ('bone%d' % i).encode()) for i in range(count))


def chain_bones(count):
    return [('Bip01' if i == 0 else 'b%d' % i, 'worldbone' if i == 0 else ('Bip01' if i == 1 else 'b%d' % (i - 1)),
             1 if i == 0 else 0, [] if i == 0 else [0.0, 0.0, float(i)],
             ['Bip01 rot', 'Bip01 pos'] if i == 0 else ['b%d rot' % i], []) for i in range(count)]


# ----------------------------------------------------------------- models

LOD_INDEX = [10, 9, 8, 7, 6, 5, 4, 3, 2, 1]
BOXES = bytes(range(12))
MORPHS = [b'smile', b'frown']


def model(kind='skd', version=6, name='models/full.skd', surfaces=((4, 2), (5, 3), (6, 4)), bones=None,
          boxes=BOXES, morphs=MORPHS, flat=False, names=None, shapes=None):
    """A whole file and the absolute offsets of its parts; surfaces are named
    surf0, surf1... unless names are given."""
    if bones is None:
        bones = FULL_BONES if kind == 'skd' else 3
    nbones = len(bones) if kind == 'skd' else bones
    header_size = SKD_HEADER if kind == 'skd' else (140 if version == 4 else 92)
    layout = {'surfaces': [], 'bones': []}
    body = b''
    at = header_size
    for s, (verts, tris) in enumerate(surfaces):
        data, ofs = surface(s, names[s] if names else 'surf%d' % s, verts, tris, nbones, kind, version, flat,
                            shapes[s] if shapes else None)
        layout['surfaces'].append((at, ofs))
        body += data
        at += len(data)
    ofs_bones = at
    if kind == 'skd':
        for b in bones:
            rec = skd_bone(*b)
            layout['bones'].append(at)
            body += rec
            at += len(rec)
    else:
        layout['bones'] = [at + 72 * i for i in range(nbones)]
        body += skb_bones(nbones)
        at += 72 * nbones
    ofs_boxes = at
    if version >= 4 and boxes:
        body += boxes
        at += len(boxes)
    ofs_morphs = at
    if version > 4 and morphs:
        names = b''.join(m + b'\0' for m in morphs)
        names += b'\0' * (-len(names) % 4)
        body += names
        at += len(names)
    header = (b'SKMD' if kind == 'skd' else b'SKL ') + struct.pack('<i64siiiiii', version, name.encode(),
                                                                   len(surfaces), nbones, ofs_bones,
                                                                   header_size, at, 0)[:88]
    header += struct.pack('<10i', *LOD_INDEX)
    header += struct.pack('<ii', len(boxes) // 4 if boxes else 0, ofs_boxes if boxes else 0)
    header += struct.pack('<ii', len(morphs) if morphs else 0, ofs_morphs if morphs else 0)
    header = header[:header_size]
    layout['boxes'] = ofs_boxes
    layout['morphs'] = ofs_morphs
    return bytearray(header + body), layout


def patch(data, at, fmt, *values):
    out = bytearray(data)
    struct.pack_into('<' + fmt, out, at, *values)
    return out


# The lod file of models/curve.skd: range 1.5 to 0.5, points (0, 1), (0.25, 0.75),
# (0.5, 0.5), (0.75, 0.25), (1, 0.125); the derived values are left zero.
CURVE = [1.5, 0.5, 0.0, 1.0, 0.25, 0.75, 0.5, 0.5, 0.75, 0.25, 1.0, 0.125] + [0.0] * 12


def broken_skd():
    """name -> bytes of one fault each, from the three-surface model."""
    good, lay = model(name='models/broken.skd')
    s0, o0 = lay['surfaces'][0]
    s1, _ = lay['surfaces'][1]
    b0 = lay['bones'][0]
    b3 = lay['bones'][3]  # the elbow, which refers to the shoulder
    out = {
        'short': good[:100],
        'tiny': good[:6],
        'ident': patch(good, 0, '4s', b'SKMX'),
        'version': patch(good, 4, 'i', 7),
        'nosurfaces': patch(good, 72, 'i', 0),
        'negsurfaces': patch(good, 72, 'i', -3),
        'surfaceout': patch(good, 84, 'i', len(good) - 50),
        'surfacesneg': patch(good, 84, 'i', -100),
        'negverts': patch(good, s0 + 72, 'i', -1),
        'negtris': patch(good, s0 + 68, 'i', -5),
        'trianglesout': patch(good, s0 + 80, 'i', len(good)),
        'trianglesneg': patch(good, s0 + 80, 'i', -s0 - 8),
        'trianglevertex': patch(good, s0 + o0['triangles'] + 4, 'i', 4),
        'trianglenegvertex': patch(good, s0 + o0['triangles'], 'i', -1),
        'vertsout': patch(good, s0 + 84, 'i', len(good) - s0 - 10),
        'weights': patch(good, s0 + o0['verts'] + 20, 'i', 1 << 28),
        'negweights': patch(good, s0 + o0['verts'] + 20, 'i', -2),
        'morphs': patch(good, s0 + o0['verts'] + 24, 'i', 1 << 27),
        'collapseout': patch(good, s0 + 88, 'i', len(good)),
        'collapsevalue': patch(good, s0 + o0['collapse'] + 8, 'i', 4),
        'collapseneg': patch(good, s0 + o0['collapse'] + 8, 'i', -1),
        'cindexout': patch(good, s0 + 96, 'i', 1 << 30),
        'nextsurface': patch(good, s0 + 92, 'i', 1 << 30),
        'nextsurfaceneg': patch(good, s1 + 92, 'i', -(1 << 30)),
        'bonesout': patch(good, 80, 'i', len(good) + 4),
        'negbones': patch(good, 76, 'i', -1),
        'bonevalues': patch(good, lay['bones'][1] + 68, 'i', 1 << 29),
        'bonechannels': patch(good, lay['bones'][1] + 72, 'i', -4),
        'bonerefs': patch(good, b3 + 76, 'i', 1 << 29),
        'bonenext': patch(good, b0 + 80, 'i', 1 << 30),
        'jointtype': patch(good, lay['bones'][1] + 64, 'i', 9),
        'laterparent': patch(good, lay['bones'][1] + 32, '32s', b'wrist'),
        'missingparent': patch(good, lay['bones'][1] + 32, '32s', b'nobody'),
        'laterref': patch(good, b3 + 84 + 12, '8s', b'wrist\0\0\0'),
        'truncated': good[:s1 + 120],
        'repeat': patch(patch(good, 72, 'i', 1 << 30), s0 + 92, 'i', 0),
    }
    # A channel name running to the very end of the file, unterminated.
    last = bytearray(good[:lay['bones'][1] + 84 + 12 + 4])
    out['channelend'] = patch(last, lay['bones'][1] + 84 + 12, '4s', b'spin')
    out['bones101'] = model(name='models/bones101.skd', surfaces=((3, 1),), bones=chain_bones(101))[0]
    return out


def broken_skb():
    good, lay = model(kind='skb', version=4, name='models/broken.skb', bones=4)
    return {
        'ident': patch(good, 0, '4s', b'SKMD'),
        'version': patch(good, 4, 'i', 5),
        'laterparent': patch(good, lay['bones'][1], 'h', 2),
        'selfparent': patch(good, lay['bones'][2], 'h', 2),
        'negparent': patch(good, lay['bones'][3], 'h', -2),
        'bonesout': patch(good, 80, 'i', len(good) - 100),
        'trianglevertex': patch(good, lay['surfaces'][0][0] + lay['surfaces'][0][1]['triangles'], 'i', 99),
        'weights': patch(good, lay['surfaces'][0][0] + lay['surfaces'][0][1]['verts'] + 20, 'i', 1 << 20),
        'short': good[:120],
    }


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(bytes(data))


def family(out):
    m = os.path.join(out, 'models')
    write(os.path.join(m, 'full.skd'), model()[0])
    write(os.path.join(m, 'v5.skd'), model(version=5, name='models/v5.skd', surfaces=((3, 1),), morphs=None)[0])
    write(os.path.join(m, 'flat.skd'), model(name='models/flat.skd', flat=True)[0])
    write(os.path.join(m, 'curve.skd'), model(name='models/curve.skd', surfaces=((5, 3),))[0])
    write(os.path.join(m, 'curve.lod'), struct.pack('<24f', *CURVE) + b'extra bytes past the record')
    write(os.path.join(m, 'shortlod.skd'), model(name='models/shortlod.skd', surfaces=((5, 3),))[0])
    write(os.path.join(m, 'shortlod.lod'), struct.pack('<12f', *CURVE[:12]))
    flatcurve = list(CURVE)
    flatcurve[4] = flatcurve[6]  # two points at x = 0.5
    write(os.path.join(m, 'samepoint.skd'), model(name='models/samepoint.skd', surfaces=((5, 3),))[0])
    write(os.path.join(m, 'samepoint.lod'), struct.pack('<24f', *flatcurve))
    samerange = list(CURVE)
    samerange[1] = samerange[0]
    write(os.path.join(m, 'samerange.skd'), model(name='models/samerange.skd', surfaces=((5, 3),))[0])
    write(os.path.join(m, 'samerange.lod'), struct.pack('<24f', *samerange))
    write(os.path.join(m, 'old3.skb'), model(kind='skb', version=3, name='models/old3.skb', surfaces=((4, 2), (3, 1)))[0])
    write(os.path.join(m, 'old4.skb'), model(kind='skb', version=4, name='models/old4.skb')[0])
    for kind, version in (('skd', 6), ('skb', 4)):
        for label, verts, tris in (('limit', 1000, 2000), ('oververts', 1001, 2000), ('overtris', 1000, 2001)):
            bones = None if kind == 'skd' else 3
            write(os.path.join(m, '%s.%s' % (label, kind)),
                  model(kind=kind, version=version, name='models/%s.%s' % (label, kind), surfaces=((verts, tris),),
                        bones=bones)[0])
    write(os.path.join(m, 'bones100.skd'), model(name='models/bones100.skd', surfaces=((3, 1),), bones=chain_bones(100))[0])
    # A surface name filling its whole field.
    named, lay = model(name='models/longname.skd', surfaces=((3, 1),))
    write(os.path.join(m, 'longname.skd'), patch(named, lay['surfaces'][0][0] + 4, '64s', b'n' * 64))
    # Boxes and morph names that lie outside the file: the model loads without them.
    good, lay = model(name='models/noboxes.skd')
    write(os.path.join(m, 'noboxes.skd'), patch(good, 136, 'i', len(good) - 4))
    good, lay = model(name='models/nomorphs.skd')
    write(os.path.join(m, 'nomorphs.skd'), patch(patch(good, 140, 'i', 5), 144, 'i', len(good) - 4))
    write(os.path.join(m, 'x.y', 'model.skd'), model(name='models/x.y/model.skd')[0])
    # Surfaces named for the instance tests' name patterns, one without a name.
    write(os.path.join(m, 'head.skd'), model(name='models/head.skd', surfaces=((3, 1),) * 4,
                                             names=['head_01', 'HEAD2', 'helmet', ''])[0])
    for name, data in broken_skd().items():
        write(os.path.join(m, 'broken', name + '.skd'), data)
    for name, data in broken_skb().items():
        write(os.path.join(m, 'broken', name + '.skb'), data)


# --------------------------------------------------------- the cubes

# A cube of half size 8 (or another) around the origin: corner i is
# (x, y, z) with x from bit 0, y from bit 1, z from bit 2 of i (clear -8,
# set +8).
CUBE_TRIANGLES = [  # clockwise seen from outside, as front faces are
    (0, 3, 2), (0, 1, 3),  # z -8
    (4, 7, 5), (4, 6, 7),  # z +8
    (0, 5, 1), (0, 4, 5),  # y -8
    (2, 7, 6), (2, 3, 7),  # y +8
    (0, 6, 4), (0, 2, 6),  # x -8
    (1, 7, 3), (1, 5, 7),  # x +8
]


def corner(i, half=8.0):
    return tuple(half if i >> k & 1 else -half for k in range(3))


def cube_vertex(i, bones=(0, 1), morphs=False, shift=(0.0, 0.0, 0.0), half=8.0, rigid=False):
    """Corner i of the cube of that half size (moved by shift): normal the
    corner's direction, texture coordinates (x > 0, y > 0); the lower
    corners hang on bones[0] alone (weight 1), the upper ones half on
    bones[0] and half on bones[1] (rigid: on bones[1] alone), each weight's
    offset the corner itself. With morphs, corner i has one morph record:
    target i % 2, offset (0, 0, i + 1)."""
    c = [a + b for a, b in zip(corner(i, half), shift)]
    length = sum(a * a for a in corner(i, half)) ** 0.5
    normal = [a / length for a in corner(i, half)]
    if c[2] - shift[2] < 0:
        weights = [(bones[0], 1.0)]
    else:
        weights = [(bones[1], 1.0)] if rigid else [(bones[0], 0.5), (bones[1], 0.5)]
    out = struct.pack('<5f', *normal, float(i & 1), float(i >> 1 & 1))
    out += struct.pack('<ii', len(weights), 1 if morphs else 0)
    if morphs:
        out += struct.pack('<i3f', i % 2, 0.0, 0.0, float(i + 1))
    for bone, weight in weights:
        out += struct.pack('<if3f', bone, weight, *c)
    return out


def cube_shape(**kw):
    return b''.join(cube_vertex(i, **kw) for i in range(8)), CUBE_TRIANGLES


CUBE_BONES = [
    ('Bip01', 'worldbone', 1, [], ['Bip01 rot', 'Bip01 pos'], []),
    ('lid', 'Bip01', 0, [0.0, 0.0, 8.0], ['lid rot'], []),
]
# Bones of the second mesh: "tail" is new to the model, "lid" comes third,
# so the mesh's bone numbers 1 and 2 are the model's bones 2 and 1.
SECOND_BONES = [
    ('Bip01', 'worldbone', 1, [], ['Bip01 rot', 'Bip01 pos'], []),
    ('tail', 'Bip01', 0, [0.0, 0.0, -8.0], ['tail rot'], []),
    ('lid', 'Bip01', 0, [0.0, 0.0, 8.0], ['lid rot'], []),
]


def renderer_family(out):
    m = os.path.join(out, 'models')
    cube = dict(surfaces=((8, 12),), bones=CUBE_BONES, morphs=None)
    write(os.path.join(m, 'cube.skd'), model(name='models/cube.skd', names=['cube'], shapes=[cube_shape()], **cube)[0])
    write(os.path.join(m, 'cubemorph.skd'),
          model(name='models/cubemorph.skd', surfaces=((8, 12),), bones=CUBE_BONES, morphs=[b'smile', b'frown'],
                names=['cube'], shapes=[cube_shape(morphs=True)])[0])
    write(os.path.join(m, 'second.skd'),
          model(name='models/second.skd', surfaces=((8, 12),), bones=SECOND_BONES, morphs=None, names=['second'],
                shapes=[cube_shape(bones=(2, 1), shift=(0.0, 0.0, 32.0))])[0])
    # 34 one-triangle surfaces: more than an entity's 32 surface flags
    write(os.path.join(m, 'many.skd'),
          model(name='models/many.skd', surfaces=((3, 1),) * 34, bones=CUBE_BONES, morphs=None,
                names=['s%d' % i for i in range(34)])[0])
    # a weight on bone 2 of a two-bone mesh, which the loader lets through
    shape = cube_shape(bones=(0, 2))
    write(os.path.join(m, 'badbone.skd'), model(name='models/badbone.skd', names=['cube'], shapes=[shape], **cube)[0])
# ------------------------------------------------------------ the cube

# The static models' cube: the cube above at half size STATIC_CUBE_HALF, its
# 8 vertices rigid on 2 bones, both at the origin in the bind pose: a
# corner is weighted 1.0 to bone 0 ('Bip01') on the bottom (z < 0) and to
# bone 1 ('lid') on top. One surface, 'cube', of shader 'staticcube'
# (white, coloured by the vertex colours exactly).
STATIC_CUBE_HALF = 16.0
STATIC_CUBE_BONES = [
    ('Bip01', 'worldbone', 1, [], ['Bip01 rot', 'Bip01 pos'], []),
    ('lid', 'Bip01', 0, [0.0, 0.0, 0.0], ['lid rot'], []),
]


def static_cube_model():
    shape = cube_shape(half=STATIC_CUBE_HALF, rigid=True)
    return model(name='models/staticcube.skd', surfaces=((8, 12),), bones=STATIC_CUBE_BONES, boxes=None,
                 morphs=None, names=['cube'], shapes=[shape])[0]


# Its one animation, models/staticcube.skc, is the animation generator's
# still frame of 'Bip01 rot' and 'Bip01 pos' (half side 16): written by
# `animgen --still`, not here.
STATIC_CUBE_TIKI = (b'TIKI\nsetup\n{\nskelmodel models/staticcube.skd\nsurface cube shader staticcube\n}\n'
             b'animations\n{\nidle models/staticcube.skc\n}\n')
STATIC_CUBE_SHADER = b'staticcube\n{\n\t{\n\t\tmap $whiteimage\n\t\trgbGen exactVertex\n\t}\n}\n'


def static_cube(out):
    write(os.path.join(out, 'models', 'staticcube.skd'), static_cube_model())
    write(os.path.join(out, 'models', 'staticcube.tik'), STATIC_CUBE_TIKI)
    write(os.path.join(out, 'scripts', 'staticcube.shader'), STATIC_CUBE_SHADER)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--bench':
        write(os.path.join(sys.argv[2], 'models', 'bench.skd'),
              model(name='models/bench.skd', surfaces=((1000, 2000),) * 3, bones=chain_bones(100))[0])
    elif len(sys.argv) == 3 and sys.argv[1] == '--renderer':
        renderer_family(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == '--static-cube':
        static_cube(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == '--read-lod':
        with open(sys.argv[2], 'rb') as f:
            data = f.read()
        if len(data) < 96:
            sys.exit('short lod file')
        for v in struct.unpack('<24f', data[:96]):
            print(repr(v))
    elif len(sys.argv) == 2:
        family(sys.argv[1])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
