"""What the drivers beside it share: tarnwheel at 800x600 on an Xvfb display
of its own, its output in BASEDIR/out.txt and its standard input open for
commands, xdotool on that display, and its screenshots.

    with xclient.running(program, base, ['+set', 'developer', '1']) as client:
        if not client.find_window(): ...

Leaving the block ends the program (when it has not quit) and the display."""
import contextlib
import os
import subprocess
import time

import numpy as np
from PIL import Image


class Client:
    def __init__(self, program, base, args, env, home=None):
        self.base = home or base
        self.env = env
        self.window = ''
        self.out_path = os.path.join(self.base, 'out.txt')
        self.out = open(self.out_path, 'w')
        self.proc = subprocess.Popen(
            [program, '+set', 'fs_basepath', base, '+set', 'fs_homepath', self.base, '+set', 'r_mode', '4',
             '+set', 'r_fullscreen', '0'] + list(args),
            env=env, stdin=subprocess.PIPE, stdout=self.out, stderr=subprocess.STDOUT, cwd=self.base)

    def say(self, text):
        """Types a line on the program's standard input."""
        self.proc.stdin.write(text.encode() + b'\n')
        self.proc.stdin.flush()

    def printed(self):
        """All the program has printed so far."""
        self.out.flush()
        with open(self.out_path, errors='replace') as f:
            return f.read()

    def xdo(self, *args):
        return subprocess.run(['/usr/bin/xdotool'] + list(args), env=self.env, capture_output=True, text=True)

    def find_window(self):
        """Waits up to 20 s for the program's window; whether it came."""
        for _ in range(100):
            found = self.xdo('search', '--name', '.').stdout.split()
            if found:
                self.window = found[0]
                return True
            time.sleep(0.2)
        return False

    def focus(self):
        # Without a window manager nothing gives the window the focus, and
        # the client reads keys and mouse only while it has it: give it
        # until the client says it is active (a developer print).
        for _ in range(40):
            time.sleep(0.25)
            self.xdo('windowfocus', self.window)
            if 'VID_AppActivate' in self.printed():
                break

    def screenshot(self, name):
        """The frame of "screenshot NAME" as an array of RGB rows, or None."""
        shot = os.path.join(self.base, 'Tarnwheel', 'screenshots', name + '.tga')
        self.say('screenshot ' + name)
        for _ in range(50):
            if os.path.exists(shot):
                break
            time.sleep(0.1)
        time.sleep(0.3)
        return np.array(Image.open(shot).convert('RGB')).astype(int) if os.path.exists(shot) else None

    def finish(self, problems, timeout):
        """Quits the program, prints the problems; the driver's exit status."""
        self.say('quit')
        self.proc.wait(timeout)
        for p in problems:
            print(p)
        print('done')
        return 1 if problems else 0


@contextlib.contextmanager
def running(program, base, args, home=None):
    """A Client of PROGRAM with base and home in BASE (or home in HOME, where
    its output and screenshots then go) and ARGS after them."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(['/usr/bin/Xvfb', '-displayfd', str(w), '-screen', '0', '1024x768x24', '-nolisten',
                             'tcp'], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    client = None
    try:
        # r stays open: Xvfb writes the number and its newline apart, and
        # fails if the newline finds the pipe closed.
        display = os.read(r, 64).decode().strip()
        env = dict(os.environ, DISPLAY=':' + display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='dummy')
        client = Client(program, base, args, env, home)
        yield client
    finally:
        if client and client.proc.poll() is None:
            client.proc.kill()
            client.proc.wait()
        xvfb.terminate()
        xvfb.wait()
