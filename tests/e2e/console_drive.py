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
import sys
import time

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xclient  # noqa: E402


def text_pixels(a, box, colour, tol):
    x0, y0, x1, y1 = box
    part = a[y0:y1, x0:x1]
    return int((np.abs(part - np.array(colour)).max(axis=2) <= tol).sum())


def main():
    program, base, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    args = ['+set', 'logfile', '1', '+set', 'in_mouse', '0']
    if mode == 'console':
        args += ['+set', 'developer', '1', '+set', 'ui_console', '1']
    else:
        args += ['+set', 'developer', '2', '+set', 'ui_console', '0', '+set', 'cg_gametype', '1',
                 '+set', 'g_gametype', '1', '+set', 'net_ip', '127.0.0.1', '+set', 'net_port', '0',
                 '+map', 'sample']
    problems = []
    with xclient.running(program, base, args) as client:
        def key(name):
            client.xdo('key', '--delay', '80', name)
            time.sleep(0.6)

        def type_line(text):
            client.xdo('type', '--delay', '80', text)
            time.sleep(0.3)
            key('Return')

        if not client.find_window():
            print('no window')
            return 1
        client.focus()
        time.sleep(1)

        if mode == 'console':
            key('grave')
            type_line('echo hi')
            key('grave')
            client.say('exec kinds.cfg')
            time.sleep(1)
            a = client.screenshot('kinds')
            if a is None:
                problems.append('no screenshot')
            else:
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
            client.say('echo after_restart')
            time.sleep(1)
        else:
            active = False
            for _ in range(60):
                client.say('clientinfo')
                time.sleep(0.5)
                if 'state: 8\n' in client.printed():
                    active = True
                    break
            if not active:
                problems.append('the game never became active')
            time.sleep(1)
            client.xdo('windowfocus', client.window)
            key('grave')
            type_line('hello')
            time.sleep(1.5)
        return client.finish(problems, 30)


if __name__ == '__main__':
    sys.exit(main())
