#!/usr/bin/python3
"""Runs tarnwheel on an Xvfb display of its own at 800x600 and types into
its consoles with xdotool's real key presses.

usage: console_drive.py TARNWHEEL BASEDIR console|chat

'console' ("ui_console" 1): the console key opens the game console, "echo hi"
and Enter run the line; the key closes it, "exec kinds.cfg" on the terminal
prints a chat message (kind byte 2) and an objective (kind byte 3), and a
screenshot must show grey text in the chat box (128,0)-(608,128) and white
text in the game box below y 120; then "ui_console 0" and "ui_checkrestart"
typed into the console remove it, and "echo after_restart" runs from the
terminal.

'chat' ("ui_console" 0, a local multiplayer game on maps/sample.bsp): once
the game is active the console key opens the chat window, and "hello" with
Enter is sent to the server as a client command.

Prints what it saw; exits 1 on a mismatch. The log (zconsole.log) and the
program's output (out.txt) are left for the caller."""
import os
import subprocess
import sys
import time

import numpy as np
from PIL import Image


def text_pixels(a, box, colour, tol):
    x0, y0, x1, y1 = box
    part = a[y0:y1, x0:x1]
    return int((np.abs(part - np.array(colour)).max(axis=2) <= tol).sum())


def main():
    program, base, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    r, w = os.pipe()
    xvfb = subprocess.Popen(['/usr/bin/Xvfb', '-displayfd', str(w), '-screen', '0', '1024x768x24', '-nolisten',
                             'tcp'], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    client = None
    problems = []
    try:
        display = os.read(r, 64).decode().strip()
        env = dict(os.environ, DISPLAY=':' + display, SDL_VIDEODRIVER='x11', SDL_AUDIODRIVER='dummy')
        out = open(os.path.join(base, 'out.txt'), 'w')
        args = [program, '+set', 'fs_basepath', base, '+set', 'fs_homepath', base, '+set', 'r_mode', '4',
                '+set', 'r_fullscreen', '0', '+set', 'logfile', '1', '+set', 'in_mouse', '0']
        if mode == 'console':
            args += ['+set', 'developer', '1', '+set', 'ui_console', '1']
        else:
            args += ['+set', 'developer', '2', '+set', 'ui_console', '0', '+set', 'cg_gametype', '1',
                     '+set', 'g_gametype', '1', '+set', 'net_ip', '127.0.0.1', '+set', 'net_port', '0',
                     '+map', 'sample']
        client = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                                  cwd=base)
        log = os.path.join(base, 'out.txt')

        def printed():
            out.flush()
            return open(log, errors='replace').read()

        def xdo(*a):
            return subprocess.run(['/usr/bin/xdotool'] + list(a), env=env, capture_output=True, text=True)

        def say(text):
            client.stdin.write(text.encode() + b'\n')
            client.stdin.flush()

        def key(name):
            xdo('key', '--delay', '80', name)
            time.sleep(0.6)

        def type_line(text):
            xdo('type', '--delay', '80', text)
            time.sleep(0.3)
            key('Return')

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
        # Without a window manager nothing gives the window the focus: give
        # it until the client says it is active (a developer print).
        for _ in range(40):
            time.sleep(0.25)
            xdo('windowfocus', window)
            if 'VID_AppActivate' in printed():
                break
        time.sleep(1)

        if mode == 'console':
            key('grave')
            type_line('echo hi')
            key('grave')
            say('exec kinds.cfg')
            time.sleep(1)
            shot = os.path.join(base, 'Tarnwheel', 'screenshots', 'kinds.tga')
            say('screenshot kinds')
            for _ in range(50):
                if os.path.exists(shot):
                    break
                time.sleep(0.1)
            time.sleep(0.3)
            if not os.path.exists(shot):
                problems.append('no screenshot')
            else:
                a = np.array(Image.open(shot).convert('RGB')).astype(int)
                grey = text_pixels(a, (128, 0, 608, 128), (191, 191, 191), 4)
                white = text_pixels(a, (20, 120, 800, 248), (255, 255, 255), 4)
                print('grey pixels in the chat box: %d, white in the game box: %d' % (grey, white))
                if grey < 20:
                    problems.append('no grey chat text in the chat box')
                if white < 20:
                    problems.append('no white objective text in the game box')
            key('grave')
            type_line('ui_console 0')
            type_line('ui_checkrestart')
            time.sleep(0.5)
            say('echo after_restart')
            time.sleep(1)
        else:
            active = False
            for _ in range(60):
                say('clientinfo')
                time.sleep(0.5)
                if 'state: 8\n' in printed():
                    active = True
                    break
            if not active:
                problems.append('the game never became active')
            time.sleep(1)
            xdo('windowfocus', window)
            key('grave')
            type_line('hello')
            time.sleep(1.5)
        say('quit')
        client.wait(30)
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
