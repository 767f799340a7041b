#!/usr/bin/python3
"""Measures how much of a processor the client uses, and the frame rate it
reaches, at its start screen and in a game on the sample map, each over a
few seconds on 127.0.0.1.

    scripts/client-load.py [BUILD [SECONDS]]

BUILD is the build folder holding tarnwheel, tarnded and the Tarnwheel/
data (default build/); SECONDS the length of each measurement (default 5).
The client draws offscreen (Mesa) at com_maxfps 85 in its smallest mode.
For each case it prints the processor time per second of the client
(all its threads; 1.00 is one whole core) and its frames per second,
counted from the frame reports com_speeds prints.
"""
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

# the port helper the programs' test drivers use
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'tests', 'e2e'))
from loopback import free_port  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build')
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
TICK = os.sysconf('SC_CLK_TCK')
FRAME = re.compile(rb'^frame:(\d+) ')


def cpu_seconds(pid):
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime and stime


class Program:
    """A program whose output is read as it comes; the newest frame number
    it reported is kept."""

    def __init__(self, args, env=None):
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env)
        self.frame = None
        self.text = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            m = FRAME.match(line)
            if m:
                self.frame = int(m.group(1))
            elif len(self.text) < 2000:
                self.text.append(line.decode('latin-1'))

    def wait_for(self, text, seconds):
        end = time.time() + seconds
        while time.time() < end:
            if any(text in line for line in self.text):
                return True
            time.sleep(0.1)
        return False

    def end(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def measure(client):
    time.sleep(2.0)  # past the start-up
    c0, f0, t0 = cpu_seconds(client.proc.pid), client.frame, time.time()
    time.sleep(SECONDS)
    c1, f1, t1 = cpu_seconds(client.proc.pid), client.frame, time.time()
    if f0 is None or f1 is None:
        return None
    return (c1 - c0) / (t1 - t0), (f1 - f0) / (t1 - t0)


def client_args(home, extra):
    return [os.path.join(BUILD, 'tarnwheel'), '+set', 'fs_basepath', BUILD, '+set', 'fs_homepath', home,
            '+set', 'r_mode', '0', '+set', 'com_maxfps', '85', '+set', 'com_speeds', '1', '+set', 'net_ip',
            '127.0.0.1', '+set', 'net_port', '0'] + extra


def main():
    env = dict(os.environ, SDL_VIDEODRIVER='offscreen', SDL_AUDIODRIVER='dummy')
    results = {}
    with tempfile.TemporaryDirectory() as home:
        client = Program(client_args(home, []), env)
        try:
            results['start screen'] = measure(client)
        finally:
            client.end()

        port = free_port()
        server = Program([os.path.join(BUILD, 'tarnded'), '+set', 'fs_basepath', BUILD, '+set', 'fs_homepath',
                          home, '+set', 'dedicated', '1', '+set', 'net_ip', '127.0.0.1', '+set', 'net_port',
                          str(port), '+set', 'sv_gamespymaster', '127.0.0.1:9', '+exec', 'server.cfg', '+map',
                          'sample'])
        try:
            if not server.wait_for('------ Server Initialization Complete', 20):
                sys.exit('the server did not start:\n' + ''.join(server.text[-20:]))
            client = Program(client_args(home, ['+connect', '127.0.0.1:%d' % port]), env)
            try:
                # The sample game announces the player once it is in.
                if not client.wait_for('entered the game', 20):
                    sys.exit('the client did not enter the game:\n' + ''.join(client.text[-20:]))
                results['in game'] = measure(client)
            finally:
                client.end()
        finally:
            server.end()
    for case, figures in results.items():
        if figures is None:
            print('%-13s no frame reports' % case)
        else:
            print('%-13s %.2f of a core, %.1f frames a second' % (case, figures[0], figures[1]))


if __name__ == '__main__':
    main()
