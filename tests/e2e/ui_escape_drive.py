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
import sys
import time

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xclient  # noqa: E402


def server_time(log_path):
    """The newest server time the module logged, or -1."""
    try:
        with open(log_path) as f:
            lines = [l.split() for l in f if l.startswith('snapshot ')]
    except OSError:
        return -1
    return int(lines[-1][2]) if lines else -1


def clock_runs(log_path):
    """Whether the server's time moves on within about a second."""
    first = server_time(log_path)
    time.sleep(1.2)
    return server_time(log_path) > first


def paused(client):
    """The "paused" cvar as the client prints it."""
    mark = len(client.printed())
    client.say('paused')
    for _ in range(40):
        time.sleep(0.1)
        text = client.printed()[mark:]
        at = text.find('"paused" is:"')
        if at >= 0:
            return text[at + 13:].split('"')[0].replace('^7', '')
    return '?'


def main():
    program, base, gametype = sys.argv[1], sys.argv[2], sys.argv[3]
    log_path = os.path.join(base, 'snapshots.log')
    args = ['+set', 'developer', '1', '+set', 'cg_gametype', gametype, '+set', 'cg_snapshotlog', log_path,
            '+set', 'cg_mark2d', '1', '+devmap', 'sample']
    problems = []
    with xclient.running(program, base, args) as client:
        if not client.find_window():
            print('no window')
            return 1
        client.focus()
        # The game is up once the module logs snapshots.
        for _ in range(150):
            if server_time(log_path) >= 0:
                break
            time.sleep(0.2)
        if server_time(log_path) < 0:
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

        before = paused(client)
        if before != '0':
            problems.append('paused before Escape: %s' % before)
        if not clock_runs(log_path):
            problems.append('the game clock stands before Escape')

        def escape():
            client.xdo('windowfocus', client.window)
            client.xdo('key', '--window', client.window, 'Escape')
            time.sleep(0.8)

        mark = len(client.printed())
        escape()
        shown = client.printed()[mark:]
        want, other = ('single_menu_up', 'multi_menu_up') if gametype == '0' else ('multi_menu_up', 'single_menu_up')
        if want not in shown or other in shown:
            problems.append('after Escape the menus said %r' % shown[-400:])

        if gametype == '0':
            if paused(client) != '2':
                problems.append('a full-screen menu did not pause the server')
            if clock_runs(log_path):
                problems.append('the game clock ran under the full-screen menu')
            escape()  # closes it
            if paused(client) != '0':
                problems.append('closing the menu did not unpause the server')
            if not clock_runs(log_path):
                problems.append('the game clock stands after the menu closed')
        else:
            if paused(client) != '0':
                problems.append('a menu that is not full screen paused the server')
            if not clock_runs(log_path):
                problems.append('the game clock stands under a menu that is not full screen')

        return client.finish(problems, 15)


if __name__ == '__main__':
    sys.exit(main())
