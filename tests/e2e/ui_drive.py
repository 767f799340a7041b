#!/usr/bin/python3
"""Runs tarnwheel on an Xvfb display of its own with ui/test.urc pushed, at
800x600, and drives the real mouse with xdotool.

usage: ui_drive.py TARNWHEEL BASEDIR click|drag

The client reads the mouse in SDL's relative mode ("in_mouse" 1) and moves
its UI cursor by the motion, so every move is a relative one, held for a
few frames. 'click' presses and releases on the
button (180,160)-(379,209); 'drag' presses on it, moves out and releases.
Before the mouse moves, a screenshot is checked: navy at (10,10), the
button red, its title dark yellow around its centre. Prints what it saw;
exits 1 on a mismatch. The log (zconsole.log) is left for the caller."""
import os
import subprocess
import sys
import time

import numpy as np
from PIL import Image


def near(pixel, want, tol):
    return all(abs(int(a) - b) <= tol for a, b in zip(pixel, want))


def check_picture(path):
    a = np.array(Image.open(path).convert('RGB')).astype(int)
    problems = []
    if a.shape[:2] != (600, 800):
        return ['screenshot is %dx%d' % (a.shape[1], a.shape[0])]
    if not near(a[10, 10], (0, 0, 128), 1):
        problems.append('pixel (10,10) is %s' % list(a[10, 10]))
    red = (a[:, :, 0] > 250) & (a[:, :, 1] < 5) & (a[:, :, 2] < 5)
    ys, xs = np.nonzero(red)
    if len(xs) == 0 or (xs.min(), ys.min(), xs.max(), ys.max()) != (180, 160, 379, 209):
        problems.append('red area %s' % ((xs.min(), ys.min(), xs.max(), ys.max()) if len(xs) else None,))
    title = (np.abs(a - np.array([179, 153, 13])).max(axis=2) <= 2)
    ys, xs = np.nonzero(title)
    if len(xs) == 0:
        problems.append('no dark yellow title')
    else:
        cx, cy = (xs.min() + xs.max()) / 2, (ys.min() + ys.max()) / 2
        inside = xs.min() >= 180 and xs.max() <= 379 and ys.min() >= 160 and ys.max() <= 209
        if not inside or abs(cx - 279.5) > 2 or abs(cy - 184.5) > 2:
            problems.append('title box (%d,%d)-(%d,%d)' % (xs.min(), ys.min(), xs.max(), ys.max()))
    return problems


def main():
    program, base, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    r, w = os.pipe()
    xvfb = subprocess.Popen(['/usr/bin/Xvfb', '-displayfd', str(w), '-screen', '0', '1024x768x24', '-nolisten',
                             'tcp'], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    client = None
    try:
        display = os.read(r, 64).decode().strip()
        env = dict(os.environ, DISPLAY=':' + display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='dummy')
        out = open(os.path.join(base, 'out.txt'), 'w')
        client = subprocess.Popen([program, '+set', 'fs_basepath', base, '+set', 'fs_homepath', base, '+set',
                                   'r_mode', '4', '+set', 'r_fullscreen', '0', '+set', 'logfile', '1',
                                   '+set', 'in_mouse', '1', '+set', 'developer', '1',
                                   '+pushmenu', 'test'], env=env, stdin=subprocess.PIPE, stdout=out,
                                  stderr=subprocess.STDOUT, cwd=base)

        def xdo(*args):
            return subprocess.run(['/usr/bin/xdotool'] + list(args), env=env, capture_output=True, text=True)

        def say(text):
            client.stdin.write(text.encode() + b'\n')
            client.stdin.flush()

        window = ''
        for _ in range(100):
            found = xdo('search', '--name', '.').stdout.split()
            if found:
                window = found[0]
                break
            time.sleep(0.2)
        if not window:
            print('no window')
            return 1
        # Without a window manager nothing gives the window the focus, and
        # the client reads the mouse only while it has it: give it once the
        # window is mapped, until the client says it is active (a developer
        # print).
        log = os.path.join(base, 'out.txt')
        for _ in range(40):
            time.sleep(0.25)
            xdo('windowfocus', window)
            out.flush()
            if 'VID_AppActivate' in open(log, errors='replace').read():
                break
        time.sleep(1)

        shot = os.path.join(base, 'Tarnwheel', 'screenshots', 'shot.tga')
        say('screenshot shot')
        for _ in range(50):
            if os.path.exists(shot):
                break
            time.sleep(0.1)
        time.sleep(0.3)
        problems = check_picture(shot) if os.path.exists(shot) else ['no screenshot']

        def move(dx, dy):
            xdo('mousemove_relative', '--', str(dx), str(dy))
            time.sleep(0.5)

        def button(state):
            xdo('mousedown' if state else 'mouseup', '1')
            time.sleep(0.5)

        move(-1000, -1000)  # the cursor clamps at (0,0) wherever it was
        move(280, 185)
        button(True)
        if mode == 'drag':
            move(220, 215)
        button(False)
        time.sleep(0.5)
        say('quit')
        client.wait(15)
        for p in problems:
            print(p)
        print('done')
        return 1 if problems else 0
    finally:
        if client and client.poll() is None:
            client.kill()
            client.wait()
        xvfb.terminate()
        xvfb.wait()


if __name__ == '__main__':
    sys.exit(main())
