# Works out bone matrices on its own, with numpy and scipy, from a
# description of a pose and a skeleton (JSON on stdin): the pose as given,
# or chosen from animations at times and weights, then the blend of the
# pose's movement and action entries per channel, then each bone's matrix
# by its joint's rule. Prints one line per bone: the three axes, then the
# origin, twelve numbers.
import json
import math
import sys

import numpy as np
from scipy.spatial.transform import Rotation

case = json.load(sys.stdin)


def frames_at(anim, t, eps=0.01):
    # The frames an animation shows at a time, with their shares.
    ft, count, loops = anim['frame_time'], anim['frames'], anim['loops']

    def wrap(f):
        if f < count:
            return f
        return f % count if loops else count - 1

    x = t / ft
    n = math.floor(x)
    f = x - n
    if eps > (1 - f) * ft or eps > f * ft:
        return [(wrap(n + 1 if f > 0.5 else n), 1.0)]
    if n >= count and not loops:
        return [(count - 1, 1.0)]
    return [(wrap(n), 1 - f), (wrap(n + 1), f)]


def pose_from_infos(case):
    # A skeleton's pose from up to 16 animations at a time and weight:
    # entries below 1% of the largest weight are dropped.
    largest = max([max(i['weight'], 0) for i in case['infos']] + [0])
    pose = {'action_weight': case['action_weight'], 'movement': [], 'action': []}
    for info in case['infos']:
        if info['weight'] <= largest * 0.01:
            continue
        anim = case['anims'][info['anim']]
        for frame, share in frames_at(anim, info['time']):
            channels = {name: keys[frame] for name, keys in anim['channels'].items()}
            group = pose['movement' if anim['delta'] else 'action']
            group.append({'weight': share * info['weight'], 'channels': channels})
    return pose


pose = case['pose'] if 'pose' in case else pose_from_infos(case)


def unit(v):
    n = np.linalg.norm(v)
    return (v / n, n) if n > 0 else (v * 0, 0.0)


def quat_matrix(q):
    # The rotation's matrix; its rows are the bone's axes.
    q = np.array(q, dtype=float)
    if np.linalg.norm(q) == 0:
        return np.eye(3)
    return Rotation.from_quat(q / np.linalg.norm(q)).as_matrix()


def matrix_quat(axes):
    return Rotation.from_matrix(np.array(axes)).as_quat()


def group_rotation(entries, name):
    acc = np.zeros(4)
    n, total = 0, 0.0
    for e in entries:
        if e['weight'] == 0 or name not in e['channels']:
            continue
        k = np.array(e['channels'][name], dtype=float)
        acc = acc + (e['weight'] if acc @ k >= 0 else -e['weight']) * k
        n += 1
        total += e['weight']
    if n == 1:
        acc = acc / total
    elif n > 1:
        acc = acc / np.linalg.norm(acc)
    return n, acc


def blend_rotation(name):
    d, acc = 0.0, None
    if pose['action_weight'] > 0.001 and pose['action']:
        n, acc = group_rotation(pose['action'], name)
        if n:
            d = pose['action_weight']
    m = np.array([0, 0, 0, 1.0])
    if d < 0.999 and pose['movement']:
        n, mm = group_rotation(pose['movement'], name)
        if n:
            m = mm
    if d < 0.001:
        return m
    if d >= 0.999:
        return acc
    r = m * (1 - d) + acc * (d if m @ acc >= 0 else -d)
    return r / np.linalg.norm(r)


def group_position(entries, name):
    s, total = np.zeros(3), 0.0
    for e in entries:
        if e['weight'] == 0 or name not in e['channels']:
            continue
        s = s + e['weight'] * np.array(e['channels'][name][:3], dtype=float)
        total += e['weight']
    return (s / total if total else s), total


def blend_position(name):
    p, a = np.zeros(3), 0.0
    if pose['action_weight'] > 0.001:
        p, total = group_position(pose['action'], name)
        a = pose['action_weight'] if total else 0.0
        if not total:
            p = np.zeros(3)
    if a < 0.999 and pose['movement']:
        q, total = group_position(pose['movement'], name)
        if total:
            p = a * p + (1 - a) * q
    return p


def compose(axes, origin, p_axes, p_origin):
    # A x P: A expressed in P's frame (row vectors).
    return axes @ p_axes, origin @ p_axes + p_origin


bones = case['bones']
done = {}
state = {}


def matrix(i):
    if i < 0:
        return np.eye(3), np.zeros(3)
    if i not in done:
        done[i] = compute(i)
    return done[i]


def compute(i):
    b = bones[i]
    kind = b['type']
    pa, po = matrix(b['parent'])
    offset = np.array(b.get('offset', [0, 0, 0]), dtype=float)
    if kind == 'zero':
        return pa, po
    if kind == 'rot':
        return compose(quat_matrix(blend_rotation(b['rot'])), offset, pa, po)
    if kind == 'posrot':
        return compose(quat_matrix(blend_rotation(b['rot'])), blend_position(b['pos']), pa, po)
    if kind == 'shoulder':
        wrist = bones[b['wrist']]
        upper, lower = b['upper'], b['lower']
        s = offset @ pa + po
        w = quat_matrix(blend_rotation(wrist['rot']))
        target = blend_position(wrist['pos'])
        d, c = unit(target - s)
        n, ln = unit(np.cross(w[2] - pa[2], d))
        if ln == 0:
            n = np.array([0, 1.0, 0])
        z = np.cross(d, n)
        reach = upper + lower - 0.001
        if c > reach:
            c = reach
            target = s + d * reach
        cos_elbow = np.clip(-(lower ** 2 + upper ** 2 - c ** 2) / (2 * upper * lower), -1, 1)
        a = np.clip((c ** 2 + upper ** 2 - lower ** 2) / (2 * upper * c), -1, 1) if c > 0 else 1.0
        sn = math.sqrt(1 - a * a)
        state[i] = (cos_elbow, target, w)
        return np.array([d * a + n * sn, n * a - d * sn, z]), s
    if kind == 'elbow':
        sa, so = matrix(b['shoulder'])
        c = state[b['shoulder']][0]
        sn = math.sqrt(1 - c * c)
        x, y = sa[0], sa[1]
        return np.array([x * c - y * sn, y * c + x * sn, sa[2]]), so + sa[0] * bones[b['shoulder']]['upper']
    if kind == 'wrist':
        matrix(b['shoulder'])
        _, target, w = state[b['shoulder']]
        return w, target
    if kind == 'avrot':
        qa = matrix_quat(matrix(b['a'])[0])
        qb = matrix_quat(matrix(b['b'])[0])
        t = b['weight']
        r = qa * ((1 - t) if qa @ qb >= 0 else -(1 - t)) + qb * t
        return quat_matrix(r), offset @ pa + po
    if kind in ('hose', 'hoseboth', 'hoseparent'):
        ta, to = matrix(b['target'])
        flip = np.diag([-1.0, 1.0, -1.0])
        if kind in ('hoseboth', 'hoseparent'):
            offset = offset * np.array([-1, 1, -1])
            pa = flip @ pa
        if kind == 'hoseboth':
            ta = flip @ ta
        ratio, most, spin = b['vector2']
        axis, la = unit(np.cross(ta[0], pa[0]))
        if la == 0:
            axis = np.array([1.0, 0, 0])
        ct = ta[0] @ pa[0]
        theta = 6.2831855 if ct <= -0.999 else (0.0 if ct >= 1 else math.acos(ct))
        angle = min(most, theta * ratio)
        w = math.cos(angle / 2)
        bend = np.append(np.array([axis @ pa[0], axis @ pa[1], axis @ pa[2]]) * math.sqrt(max(0.0, 1 - w * w)), w)
        if spin < 1:
            t = matrix_quat(ta @ pa.T)
            bend = t * ((1 - spin) if t @ bend >= 0 else -(1 - spin)) + bend * spin
            bend = bend / np.linalg.norm(bend)
        return compose(quat_matrix(bend), offset, pa, po)
    raise SystemExit('unknown bone type ' + kind)


for i in range(len(bones)):
    a, o = matrix(i)
    print(' '.join('%.7f' % v for v in list(np.array(a).reshape(9)) + list(o)))
