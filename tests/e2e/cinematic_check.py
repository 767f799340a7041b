#!/usr/bin/python3
"""Checks screenshots the client took while a full-screen cinematic played
against ffmpeg's own decode of the file: each decoded frame is stretched
over the screen as the renderer does (bilinear, texel centres at the
edges), each shot must match one at PSNR 25 dB or better, and the matched
frames must rise from shot to shot.

usage: cinematic_check.py FRAMES.rgb WIDTH HEIGHT SHOT.tga...
FRAMES.rgb is ffmpeg's rawvideo rgb24 output. Exits 1 on a mismatch."""
import sys

import numpy as np


def read_tga(path):
    data = open(path, 'rb').read()
    idlen, cmaptype, kind = data[0], data[1], data[2]
    if cmaptype != 0 or kind != 2 or data[16] != 24:
        raise ValueError(f'{path}: not an uncompressed 24-bit TGA')
    w, h = data[12] | data[13] << 8, data[14] | data[15] << 8
    px = np.frombuffer(data, np.uint8, w * h * 3, 18 + idlen).reshape(h, w, 3)[:, :, ::-1]
    if not data[17] & 0x20:  # rows stored bottom-up
        px = px[::-1]
    return px


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def stretch(frame, sw, sh):
    h, w = frame.shape[:2]
    # screen pixel centres onto texel positions: the quad's texture
    # coordinates run from the first texel's centre to the last one's
    u = (np.arange(sw) + 0.5) / sw * (w - 1)
    v = (np.arange(sh) + 0.5) / sh * (h - 1)
    x0, y0 = np.floor(u).astype(int), np.floor(v).astype(int)
    x1, y1 = np.minimum(x0 + 1, w - 1), np.minimum(y0 + 1, h - 1)
    fx, fy = (u - x0)[None, :, None], (v - y0)[:, None, None]
    f = frame.astype(np.float64)
    top = f[y0][:, x0] * (1 - fx) + f[y0][:, x1] * fx
    bottom = f[y1][:, x0] * (1 - fx) + f[y1][:, x1] * fx
    return top * (1 - fy) + bottom * fy


def main():
    w, h = int(sys.argv[2]), int(sys.argv[3])
    frames = np.fromfile(sys.argv[1], np.uint8)
    frames = frames[: len(frames) // (w * h * 3) * w * h * 3].reshape(-1, h, w, 3)
    last = -1
    for shot in sys.argv[4:]:
        px = read_tga(shot)
        sh, sw = px.shape[:2]
        scores = [psnr(px, stretch(f, sw, sh)) for f in frames]
        best = int(np.argmax(scores))
        print(f'{shot}: frame {best} at {scores[best]:.1f} dB')
        if scores[best] < 25 or best <= last:
            return 1
        last = best
    return 0


if __name__ == '__main__':
    sys.exit(main())
