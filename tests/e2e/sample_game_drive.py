#!/usr/bin/python3
"""Plays the sample game as a new player would, on the shipped data alone:
tarnwheel with no settings of its own on an Xvfb display, driven only by
key presses and mouse motion and clicks (xdotool, which SDL reads as the
window's input). The pictures are the window's own (ImageMagick's import),
checked against what the menu files say (urc_screens.py).

usage: sample_game_drive.py TARNWHEEL HOMEDIR

The base folder is the one beside TARNWHEEL (the build's); output,
screenshots and the written configuration go to HOMEDIR. In order:
  1. the main menu comes up by itself: its widgets and words as its file has them;
  2. ` opens the console; a typed line shows in it and, with Enter, runs;
     ` closes it again;
  3. "connect" to a port where nothing answers shows the connecting
     screen; its Cancel button leads back to the main menu;
  4. "Start local game" loads the sample map and the game runs (the
     client-game module's snapshot log, cg_snapshotlog, says where the
     player stands);
  5. holding W walks the player forward;
  6. ` opens the console in the game, a typed line runs, ` closes it,
     and W walks again;
  7. Escape brings up the in-game menu, as its file has it;
  8. its Disconnect button leads back to the main menu; Quit ends the program.
Start-up prints no message about missing fonts or menus. Prints what it
saw; exits 1 on a mismatch."""
import io
import os
import subprocess
import sys
import time

import numpy as np
from PIL import Image

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import urc_screens  # noqa: E402
import xclient  # noqa: E402
from loopback import free_port  # noqa: E402

W, H = 800, 600
# the main menu's buttons for a game in progress, hidden while idle
IDLE_HIDDEN = ('backtogame', 'disconnect')
BROKEN = ['Couldn\'t find menu', 'UI: no font', 'Couldn\'t load font', 'Failed to find resource',
          'Unknown token', 'character in font', 'UI EXCEPTION', 'Could not load font shader']


class Player:
    def __init__(self, client, ui_dir, log):
        self.c = client
        self.ui = ui_dir
        self.log = log
        self.problems = []

    def shot(self):
        r = subprocess.run(['/usr/bin/import', '-window', self.c.window, 'png:-'], env=self.c.env,
                           capture_output=True, timeout=30)
        if r.returncode != 0 or not r.stdout:
            return None
        a = np.array(Image.open(io.BytesIO(r.stdout)).convert('RGB')).astype(int)
        return a if a.shape[:2] == (H, W) else None

    def wait_for(self, test, seconds, what):
        """The first screenshot TEST accepts within SECONDS, else None."""
        print('waiting for the ' + what, flush=True)
        end = time.time() + seconds
        a = None
        while time.time() < end:
            a = self.shot()
            if a is not None and test(a):
                return a
            time.sleep(0.3)
        self.problems.append('no ' + what + ' within %d s' % seconds)
        if a is not None:  # what there was instead, for the reader of the failure
            name = 'no ' + what.replace(' ', '_') + '.png'
            Image.fromarray(a.astype(np.uint8)).save(os.path.join(self.c.base, name))
        return None

    def menu(self, name):
        return urc_screens.load(self.ui, name)

    def marks(self, name, hidden=()):
        """Where menu NAME shows its own colours: its fill at the corner and
        the background of each widget that has one."""
        m = self.menu(name)
        points = []
        if m['bgfill']:
            # the corner, and a spot the console covers when it is open
            points.append((W - 6, H - 6, urc_screens.rgb(m['bgfill'])))
            points.append((60, 180, urc_screens.rgb(m['bgfill'])))
        for r in m['resources']:
            if r['bgcolor'] and r['bgcolor'][3] == 1 and r.get('name') not in hidden:
                x, y, w, h = urc_screens.screen_rect(m, r, W, H)
                px = x + w - 7 if 'left' in r['textalign'] else x + 6
                points.append((px, y + h // 2, urc_screens.rgb(r['bgcolor'])))
        return points

    def showing(self, name, hidden=(), unlike=()):
        """A test of a picture: menu NAME is up, and none of UNLIKE."""
        def matches(a, points):
            return all(urc_screens.close(a[y, x], c) for x, y, c in points)
        mine = self.marks(name, hidden)
        others = [self.marks(o, IDLE_HIDDEN) for o in unlike]
        return lambda a: matches(a, mine) and not any(matches(a, o) for o in others)

    def check(self, shot, name, hidden=()):
        m = self.menu(name)
        m['resources'] = [r for r in m['resources'] if r.get('name') not in hidden]
        urc_screens.check_menu(shot, m, self.problems)

    def key(self, *names):
        for n in names:
            self.c.xdo('key', '--delay', '60', n)
        time.sleep(0.4)

    def type(self, text):
        self.c.xdo('type', '--delay', '60', text)
        time.sleep(0.4)

    def click(self, menu, widget):
        """Moves the cursor to the middle of WIDGET of MENU and clicks."""
        m = self.menu(menu)
        res = [r for r in m['resources'] if r.get('name') == widget][0]
        x, y, w, h = urc_screens.screen_rect(m, res, W, H)
        # SDL's relative mode: the cursor clamps at (0,0), then moves by the motion
        self.c.xdo('mousemove_relative', '--', '-2000', '-2000')
        time.sleep(0.3)
        self.c.xdo('mousemove_relative', '--', str(x + w // 2), str(y + h // 2))
        time.sleep(0.4)
        self.c.xdo('mousedown', '1')
        time.sleep(0.2)
        self.c.xdo('mouseup', '1')
        time.sleep(0.4)

    def origin(self):
        s = self.snapshot()
        return s[0] if s else None

    def snapshot(self):
        """The newest origin and view angles the module logged, or None."""
        try:
            with open(self.log) as f:
                lines = [l.split() for l in f if l.startswith('snapshot ')]
        except OSError:
            return None
        if not lines:
            return None
        o, a = lines[-1].index('origin'), lines[-1].index('angles')
        return [float(v) for v in lines[-1][o + 1:o + 4]], [float(v) for v in lines[-1][a + 1:a + 4]]

    def walk(self, key, what):
        """Holds KEY a second; the player must have moved on the ground."""
        before = self.origin()
        self.c.xdo('keydown', key)
        time.sleep(1.2)
        self.c.xdo('keyup', key)
        time.sleep(0.8)
        after = self.origin()
        if before is None or after is None or np.hypot(after[0] - before[0], after[1] - before[1]) < 32:
            self.problems.append('%s: %s did not walk (%s to %s)' % (what, key, before, after))

    def look(self):
        """Moves the mouse to the right; the view must turn."""
        before = self.snapshot()
        for _ in range(4):
            self.c.xdo('mousemove_relative', '--', '60', '0')
            time.sleep(0.15)
        time.sleep(0.8)
        after = self.snapshot()
        if before is None or after is None or abs(after[1][1] - before[1][1]) < 1:
            self.problems.append('the mouse did not turn the view (%s to %s)' % (before, after))

    def printed_since(self, mark, text, seconds=5):
        end = time.time() + seconds
        while time.time() < end:
            if text in self.c.printed()[mark:]:
                return True
            time.sleep(0.2)
        return False


def play(p):
    c = p.c
    # 1. the main menu, by itself
    main = p.wait_for(p.showing('main', IDLE_HIDDEN), 30, 'main menu')
    if main is None:
        return
    p.check(main, 'main', hidden=IDLE_HIDDEN)  # shown only during a game
    for text in BROKEN:
        if text in c.printed():
            p.problems.append('start-up printed "%s"' % text)

    # 2. the console over the main menu
    mark = len(c.printed())
    p.key('grave')
    p.type('echo console line one')
    shot = p.shot()
    if shot is None:
        p.problems.append('no picture of the console')
    else:
        # the game console's default frame: (25, 25, W - 50, H / 2)
        words = urc_screens.read_text(shot, (25, 25, W - 50, 22), np.array([179, 153, 13]))
        if urc_screens.missing_words(['tarnwheel', 'base', 'alpha'], words):
            p.problems.append('console title read as %s' % words)
        typed = urc_screens.read_text(shot, (27, 25 + H // 2 - 40, W - 54, 38), np.array([255, 255, 255]))
        if urc_screens.missing_words(['echo', 'console', 'line', 'one'], typed):
            p.problems.append('typed line read as %s' % typed)
        # black at alpha 0.8 over the menu's fill, where no widget is
        under = np.round(urc_screens.rgb(p.menu('main')['bgfill']) * 0.2)
        if not urc_screens.close(shot[180, 60], under):
            p.problems.append('console background %s, expected %s' % (list(shot[180, 60]), list(under)))
    p.key('Return')
    if not p.printed_since(mark, 'console line one'):
        p.problems.append('the typed line did not run')
    p.key('grave')
    # the menu is whole again (its words were read above already)
    p.wait_for(p.showing('main', IDLE_HIDDEN), 5, 'main menu after closing the console')

    # 3. the connecting screen, and back
    p.key('grave')
    p.type('connect 127.0.0.1:%d' % free_port())
    p.key('Return')
    # The first press of ` after the connecting screen came up leaves the
    # console open; the test wants the screen, so it presses until it shows.
    connecting = None
    for _ in range(3):
        time.sleep(0.5)
        p.key('grave')
        connecting = p.wait_for(p.showing('connecting', unlike=('main',)), 3, 'connecting screen')
        if connecting is not None:
            break
    if connecting is not None:
        p.problems = [q for q in p.problems if not q.startswith('no connecting screen')]
    if connecting is not None:
        p.check(connecting, 'connecting', hidden=('server',))
        p.click('connecting', 'cancel')
        p.wait_for(p.showing('main', IDLE_HIDDEN), 10, 'main menu after cancelling')

    # 4. the local game
    p.click('main', 'startlocal')
    end = time.time() + 90
    while time.time() < end and p.origin() is None:
        time.sleep(0.5)
    if p.origin() is None:
        p.problems.append('the local game sent no snapshot')
        return
    time.sleep(1.5)

    # 5. walking and looking
    p.walk('w', 'first walk')
    p.look()

    # 6. the console in the game
    mark = len(c.printed())
    p.key('grave')
    p.type('echo in game line')
    p.key('Return')
    if not p.printed_since(mark, 'in game line'):
        p.problems.append('the line typed in the game did not run')
    p.key('grave')
    p.walk('s', 'walk after the console')

    # 7. the in-game menu: "dm_main" in a game whose type the client-game
    # module set in cg_gametype, else "main" with its in-game buttons
    p.key('Escape')
    multi, single = p.showing('dm_main'), p.showing('main', unlike=('dm_main',))
    menu = p.wait_for(lambda a: multi(a) or single(a), 10, 'in-game menu')
    if menu is not None:
        name = 'dm_main' if multi(menu) else 'main'
        p.check(menu, name)

        # 8. disconnect, back to the main menu, quit
        p.click(name, 'disconnect')
    p.wait_for(p.showing('main', IDLE_HIDDEN), 15, 'main menu after disconnecting')
    p.click('main', 'quit')
    try:
        c.proc.wait(15)
    except subprocess.TimeoutExpired:
        p.problems.append('Quit did not end the program')
        return
    if c.proc.returncode != 0:
        p.problems.append('the program ended with status %d' % c.proc.returncode)


def main():
    program, home = sys.argv[1], sys.argv[2]
    base = os.path.dirname(os.path.abspath(program))
    log = os.path.join(home, 'snapshots.log')
    with xclient.running(program, base, ['+set', 'cg_snapshotlog', log], home=home) as client:
        p = Player(client, os.path.join(base, 'Tarnwheel', 'ui'), log)
        if not client.find_window():
            print('no window')
            return 1
        for _ in range(10):
            client.xdo('windowfocus', client.window)
            time.sleep(0.3)
        try:
            play(p)
        except Exception as e:  # a hung tool or a vanished window: say so
            p.problems.append('stopped: %r' % e)
        for problem in p.problems:
            print(problem)
        print('done')
        return 1 if p.problems else 0


if __name__ == '__main__':
    sys.exit(main())
