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
import sys
import time

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xclient  # noqa: E402


def near(pixel, want, tol):
    return all(abs(int(a) - b) <= tol for a, b in zip(pixel, want))


def check_picture(a):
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
    args = ['+set', 'logfile', '1', '+set', 'in_mouse', '1', '+set', 'developer', '1', '+pushmenu', 'test']
    with xclient.running(program, base, args) as client:
        if not client.find_window():
            print('no window')
            return 1
        client.focus()
        time.sleep(1)

        a = client.screenshot('shot')
        problems = check_picture(a) if a is not None else ['no screenshot']

        def move(dx, dy):
            client.xdo('mousemove_relative', '--', str(dx), str(dy))
            time.sleep(0.5)

        def button(state):
            client.xdo('mousedown' if state else 'mouseup', '1')
            time.sleep(0.5)

        move(-1000, -1000)  # the cursor clamps at (0,0) wherever it was
        move(280, 185)
        button(True)
        if mode == 'drag':
            move(220, 215)
        button(False)
        time.sleep(0.5)
        return client.finish(problems, 15)


if __name__ == '__main__':
    sys.exit(main())
