#!/usr/bin/python3
"""Runs tarnwheel on a local game ("+devmap sample") on an Xvfb display of
its own and presses Escape with xdotool, checking which menu comes up and
whether the server pauses under it.

usage: ui_escape_drive.py TARNWHEEL BASEDIR GAMETYPE

The base folder holds the game and client-game modules, the map, the
fonts and two menus whose show commands echo "single_menu_up" ("main")
and "multi_menu_up" ("dm_main");
"main" is full screen, "dm_main" is not. The game's clock is read from the
client-game module's snapshot log (cg_snapshotlog): while the server is
paused it sends no snapshot and its time stands still. The pause itself is
read back from the "paused" cvar typed on the client's standard input.

Before Escape the game's view is checked in a screenshot: the module's
2-D pass ("cg_mark2d" 1) leaves a magenta box at (8,8)-(39,39).

GAMETYPE 0 (single player): Escape shows "main", the server pauses and its
time stops; a second Escape closes it and time runs again.
GAMETYPE 1 (multiplayer): Escape shows "dm_main"; the game goes on.
Prints what it saw; exits 1 on a mismatch."""
import os
import subprocess
import sys
import time

import numpy as np
from PIL import Image


class Client:
    def __init__(self, program, base, gametype, env):
        self.base = base
        self.out_path = os.path.join(base, 'out.txt')
        self.log_path = os.path.join(base, 'snapshots.log')
        self.out = open(self.out_path, 'w')
        self.proc = subprocess.Popen(
            [program, '+set', 'fs_basepath', base, '+set', 'fs_homepath', base, '+set', 'r_mode', '4',
             '+set', 'r_fullscreen', '0', '+set', 'developer', '1', '+set', 'cg_gametype', gametype,
             '+set', 'cg_snapshotlog', self.log_path, '+set', 'cg_mark2d', '1', '+devmap', 'sample'],
            env=env, stdin=subprocess.PIPE, stdout=self.out, stderr=subprocess.STDOUT, cwd=base)

    def say(self, text):
        self.proc.stdin.write(text.encode() + b'\n')
        self.proc.stdin.flush()

    def printed(self):
        self.out.flush()
        with open(self.out_path, errors='replace') as f:
            return f.read()

    def server_time(self):
        """The newest server time the module logged, or -1."""
        try:
            with open(self.log_path) as f:
                lines = [l.split() for l in f if l.startswith('snapshot ')]
        except OSError:
            return -1
        return int(lines[-1][2]) if lines else -1

    def paused(self):
        """The "paused" cvar as the client prints it."""
        mark = len(self.printed())
        self.say('paused')
        for _ in range(40):
            time.sleep(0.1)
            text = self.printed()[mark:]
            at = text.find('"paused" is:"')
            if at >= 0:
                return text[at + 13:].split('"')[0].replace('^7', '')
        return '?'

    def screenshot(self, name):
        """The frame as an array of RGB rows, or None."""
        shot = os.path.join(self.base, 'Tarnwheel', 'screenshots', name + '.tga')
        self.say('screenshot ' + name)
        for _ in range(50):
            if os.path.exists(shot):
                break
            time.sleep(0.1)
        time.sleep(0.3)
        return np.array(Image.open(shot).convert('RGB')).astype(int) if os.path.exists(shot) else None

    def clock_runs(self):
        """Whether the server's time moves on within about a second."""
        first = self.server_time()
        time.sleep(1.2)
        return self.server_time() > first


def main():
    program, base, gametype = sys.argv[1], sys.argv[2], sys.argv[3]
    r, w = os.pipe()
    xvfb = subprocess.Popen(['/usr/bin/Xvfb', '-displayfd', str(w), '-screen', '0', '1024x768x24', '-nolisten',
                             'tcp'], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    client = None
    problems = []
    try:
        display = os.read(r, 64).decode().strip()
        env = dict(os.environ, DISPLAY=':' + display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='dummy')
        client = Client(program, base, gametype, env)

        def xdo(*args):
            return subprocess.run(['/usr/bin/xdotool'] + list(args), env=env, capture_output=True, text=True)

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
        # No window manager gives the window the focus; the client takes
        # keys only while it has it (a developer print says so).
        for _ in range(40):
            time.sleep(0.25)
            xdo('windowfocus', window)
            if 'VID_AppActivate' in client.printed():
                break
        # The game is up once the module logs snapshots.
        for _ in range(150):
            if client.server_time() >= 0:
                break
            time.sleep(0.2)
        if client.server_time() < 0:
            print('no snapshot logged')
            print(client.printed()[-3000:])
            return 1

        a = client.screenshot('view')
        if a is None:
            problems.append('no screenshot')
        else:
            magenta = (a[:, :, 0] > 250) & (a[:, :, 1] < 5) & (a[:, :, 2] > 250)
            ys, xs = np.nonzero(magenta)
            box = (xs.min(), ys.min(), xs.max(), ys.max()) if len(xs) else None
            if box != (8, 8, 39, 39):
                problems.append('the 2-D pass mark is at %s' % (box,))

        before = client.paused()
        if before != '0':
            problems.append('paused before Escape: %s' % before)
        if not client.clock_runs():
            problems.append('the game clock stands before Escape')

        def escape():
            xdo('windowfocus', window)
            xdo('key', '--window', window, 'Escape')
            time.sleep(0.8)

        mark = len(client.printed())
        escape()
        shown = client.printed()[mark:]
        want, other = ('single_menu_up', 'multi_menu_up') if gametype == '0' else ('multi_menu_up', 'single_menu_up')
        if want not in shown or other in shown:
            problems.append('after Escape the menus said %r' % shown[-400:])

        if gametype == '0':
            if client.paused() != '2':
                problems.append('a full-screen menu did not pause the server')
            if client.clock_runs():
                problems.append('the game clock ran under the full-screen menu')
            escape()  # closes it
            if client.paused() != '0':
                problems.append('closing the menu did not unpause the server')
            if not client.clock_runs():
                problems.append('the game clock stands after the menu closed')
        else:
            if client.paused() != '0':
                problems.append('a menu that is not full screen paused the server')
            if not client.clock_runs():
                problems.append('the game clock stands under a menu that is not full screen')

        client.say('quit')
        client.proc.wait(15)
        for p in problems:
            print(p)
        print('done')
        return 1 if problems else 0
    finally:
        if client and client.proc.poll() is None:
            client.proc.kill()
            client.proc.wait()
        xvfb.terminate()
        xvfb.wait()


if __name__ == '__main__':
    sys.exit(main())
