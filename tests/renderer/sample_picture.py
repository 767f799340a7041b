#!/usr/bin/python3
"""The sample map as a camera should see it, worked out from the map
generator's description alone (its brushes, shaders' colours, lamps, vault,
tile and sky), without the renderer.

  sample_picture.py <description.json> X Y Z PITCH YAW <door|nodoor> <shot.tga> <expected.png>

A ray through every pixel centre (640 x 480, fov 90 x 73.74) meets the
nearest brush box (the world's, and the door's when it is drawn) or the
vault patch; the pixel is that shader's tile image (the colour, the
grout along the first texels of s and t), sampled bilinearly, times the
lamps' light at the point / 255. Sky shaders show the box side of the ray's direction.

Prints "<within> <total>": the pixels whose every channel is within the
tolerance of the shot's, and all pixels. Writes the expected picture.
"""
import json
import sys

import numpy as np
from PIL import Image

from picture_view import HEIGHT, WIDTH, slopes

TOLERANCE = 16


def view_axes(pitch, yaw):
    p, y = np.radians(pitch), np.radians(yaw)
    forward = np.array([np.cos(p) * np.cos(y), np.cos(p) * np.sin(y), -np.sin(p)])
    left = np.array([-np.sin(y), np.cos(y), 0.0])
    up = np.array([np.sin(p) * np.cos(y), np.sin(p) * np.sin(y), np.cos(p)])
    return forward, left, up


def rays(pitch, yaw):
    forward, left, up = view_axes(pitch, yaw)
    px, py = np.meshgrid(np.arange(WIDTH), np.arange(HEIGHT))
    a, b = slopes(px, py)
    return forward[None, None, :] + a[..., None] * left + b[..., None] * up


def box_hits(eye, d, mins, maxs):
    """Distance along d to where each ray enters the box, inf where it
    misses, and the axis it enters through."""
    with np.errstate(divide="ignore", invalid="ignore"):
        t1 = (np.asarray(mins) - eye) / d
        t2 = (np.asarray(maxs) - eye) / d
    near = np.where(np.isnan(t1), -np.inf, np.minimum(t1, t2))
    far = np.where(np.isnan(t1), np.inf, np.maximum(t1, t2))
    # a ray parallel to a slab misses unless the eye lies inside it
    inside = (eye >= np.asarray(mins)) & (eye <= np.asarray(maxs))
    parallel = d == 0
    near = np.where(parallel, np.where(inside, -np.inf, np.inf), near)
    far = np.where(parallel, np.where(inside, np.inf, -np.inf), far)
    enter = near.max(axis=-1)
    leave = far.min(axis=-1)
    hit = (enter <= leave) & (enter > 0)
    return np.where(hit, enter, np.inf), near.argmax(axis=-1)


def vault_hits(eye, d, vault):
    """z = top - 4 drop t (1 - t), t = (x - x0) / width, over the vault's x, y."""
    x0, x1 = vault["x"]
    y0, y1 = vault["y"]
    w = x1 - x0
    k = 4 * vault["drop"] / (w * w)
    # top - 4 drop (x - x0)/w + k (x - x0)^2 = z, with x - x0 = ex + s dx
    ex = eye[0] - x0
    dx, dz = d[..., 0], d[..., 2]
    qa = k * dx * dx
    qb = 2 * k * ex * dx - 4 * vault["drop"] / w * dx - dz
    qc = k * ex * ex - 4 * vault["drop"] / w * ex + vault["top"] - eye[2]
    best = np.full(dx.shape, np.inf)
    with np.errstate(divide="ignore", invalid="ignore"):
        disc = np.sqrt(np.maximum(qb * qb - 4 * qa * qc, 0))
        roots = [(-qb - disc) / (2 * qa), (-qb + disc) / (2 * qa)]
        roots = [np.where(np.abs(qa) < 1e-12, -qc / qb, r) for r in roots]
    for s in roots:
        p = eye + s[..., None] * d
        ok = (s > 0) & (p[..., 0] >= x0) & (p[..., 0] <= x1) & (p[..., 1] >= y0) & (p[..., 1] <= y1)
        ok &= (qb * qb - 4 * qa * qc >= 0) | (np.abs(qa) < 1e-12)
        best = np.where(ok & (s < best), s, best)
    return best


def sky_colour(d, sky):
    """The box side the ray's dominant axis points to: +x "rt", -x "lf",
    +y "bk", -y "ft", +z "up", -z "dn"."""
    ad = np.abs(d)
    dominant = ad.argmax(axis=-1)
    out = np.zeros(d.shape[:2] + (3,))
    names = (("rt", "lf"), ("bk", "ft"), ("up", "dn"))
    for a in range(3):
        mask = dominant == a
        out[mask & (d[..., a] > 0)] = sky[names[a][0]]
        out[mask & (d[..., a] <= 0)] = sky[names[a][1]]
    return out


def light(p, desc):
    total = np.full(p.shape[:-1], float(desc["ambient"]))
    for lamp in desc["lamps"]:
        dist = np.linalg.norm(p - np.asarray(lamp["origin"], dtype=float), axis=-1)
        total += lamp["strength"] * np.maximum(0, 1 - dist / lamp["radius"])
    return np.minimum(255, total)


def tile(p, u, v, colour, desc):
    """The tile image sampled as GL_LINEAR does at its full size: the four
    texels around the point, weighted by nearness, wrapping."""
    t = desc["tile"]
    n = t["texels"]
    fs = p[..., u] / t["units"] * n - 0.5
    ft = p[..., v] / t["units"] * n - 0.5
    s0, t0 = np.floor(fs), np.floor(ft)
    ws, wt = fs - s0, ft - t0

    def grout(si, ti):
        return ((np.mod(si, n) < t["grout"]) | (np.mod(ti, n) < t["grout"])).astype(float)

    g = ((1 - ws) * (1 - wt) * grout(s0, t0) + ws * (1 - wt) * grout(s0 + 1, t0) +
         (1 - ws) * wt * grout(s0, t0 + 1) + ws * wt * grout(s0 + 1, t0 + 1))
    base = np.asarray(colour, dtype=float)
    dark = np.floor(base * t["grout_scale"])
    return base + g[..., None] * (dark - base)


def expected(desc, eye, pitch, yaw, door):
    d = rays(pitch, yaw)
    eye = np.asarray(eye, dtype=float)
    best = np.full(d.shape[:2], np.inf)
    shader = np.full(d.shape[:2], -1)
    axis = np.zeros(d.shape[:2], dtype=int)
    for b in desc["brushes"]:
        if b["model"] != 0 and not door:
            continue
        t, a = box_hits(eye, d, b["mins"], b["maxs"])
        nearer = t < best
        best = np.where(nearer, t, best)
        shader = np.where(nearer, b["shader"], shader)
        axis = np.where(nearer, a, axis)
    vault = desc["vault"]
    t = vault_hits(eye, d, vault)
    nearer = t < best
    best = np.where(nearer, t, best)
    shader = np.where(nearer, vault["shader"], shader)
    axis = np.where(nearer, 2, axis)

    p = eye + np.where(np.isinf(best), 0, best)[..., None] * d
    img = np.zeros(d.shape[:2] + (3,))
    for n, s in enumerate(desc["shaders"]):
        mask = shader == n
        if not mask.any():
            continue
        if s["sky"]:
            img[mask] = sky_colour(d, desc["sky"])[mask]
            continue
        lit = light(p, desc)
        for a in range(3):
            m = mask & (axis == a)
            u, v = (a + 1) % 3, (a + 2) % 3
            if n == vault["shader"]:
                u, v = 0, 1
            col = tile(p, u, v, s["colour"], desc) * lit[..., None] / 255
            img[m] = col[m]
    return np.clip(np.floor(img), 0, 255).astype(np.uint8)


def main():
    if len(sys.argv) != 10:
        sys.exit(__doc__)
    desc = json.load(open(sys.argv[1]))
    x, y, z, pitch, yaw = (float(e) for e in sys.argv[2:7])
    img = expected(desc, (x, y, z), pitch, yaw, sys.argv[7] == "door")
    Image.fromarray(img).save(sys.argv[9])
    shot = np.asarray(Image.open(sys.argv[8]).convert("RGB")).astype(int)
    within = (np.abs(shot - img.astype(int)) <= TOLERANCE).all(axis=-1)
    print(int(within.sum()), within.size)


if __name__ == "__main__":
    main()
