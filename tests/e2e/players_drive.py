#!/usr/bin/python3
"""Plays the sample game as two players would: tarnded on the sample map and
two tarnwheel clients (SDL offscreen, 640x480, Mesa's software GL), driven
by lines on their standard input, followed through the sample client-game
module's snapshot logs.

usage: players_drive.py BUILD_DIR WORK_DIR see|sound

see:   the second client to enter ("first" here, client 0) and the other
       ("second", client 1) both join; each snapshot log holds the other.
       First's screenshot shows second's player model where it is worked
       out below from both origins and first's eyes; first's HUD reads
       (OCR) the health of its player state; the scoreboard (+scores)
       lists both players' names as the game announced them; first shoots
       second: the reply names a hit location, second's HUD then reads
       the 10 health a hit takes less, and first's score on the
       board and frags on its HUD become 1; second walks and first sees it
       where it stopped.
sound: one client, SDL's disk audio (s16le stereo at 22050 Hz): at its
       spawn point, away from the door, no hum; walking to the door it
       hears its footsteps (cross-correlation with the generated WAV), one
       a stride; at the door the door's hum at its generated frequency;
       walked back, the hum is gone; then the door's and the shot's sounds,
       and the music's notes throughout.

The expected picture comes from the content generator's description of
the model (tools/samplegen), placed and projected here: view at the
player's origin plus the sample game's eye height, 90 degrees across,
the height's field of view as wide as the window's shape gives.
Prints what it found; exits 1 on a mismatch."""
import math
import os
import re
import subprocess
import sys
import time

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools', 'samplegen'))
import samplegen  # noqa: E402
from loopback import free_port  # noqa: E402

EYE_HEIGHT = 26.0  # the sample game's view height over the origin
WIDTH, HEIGHT = 640, 480
STRIDE = 64.0  # the sample game's footstep: one every so many units walked


class Program:
    def __init__(self, args, out, env, cwd):
        self.out_path = out
        self.out = open(out, 'w')
        self.proc = subprocess.Popen(args, env=env, cwd=cwd, stdin=subprocess.PIPE, stdout=self.out,
                                     stderr=subprocess.STDOUT)

    def say(self, line):
        if self.proc.poll() is None:
            self.proc.stdin.write(line.encode() + b'\n')
            self.proc.stdin.flush()

    def printed(self):
        if not self.out.closed:
            self.out.flush()
        with open(self.out_path, errors='replace') as f:
            return f.read()

    def wait_for(self, pattern, seconds):
        end = time.time() + seconds
        while time.time() < end:
            m = re.search(pattern, self.printed())
            if m:
                return m
            time.sleep(0.1)
        return None

    def stop(self):
        self.say('quit')
        try:
            self.proc.wait(8)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.out.close()


class Client(Program):
    def __init__(self, build, work, name, port, env, music=False):
        self.home = os.path.join(work, name)
        self.log = os.path.join(work, name + '.log')
        os.makedirs(self.home, exist_ok=True)
        args = [os.path.join(build, 'tarnwheel'), '+set', 'fs_basepath', build, '+set', 'fs_homepath', self.home,
                '+set', 'r_mode', '3', '+set', 'r_fullscreen', '0', '+set', 'r_clear', '1', '+set', 'name', name,
                '+set', 'net_ip', '127.0.0.1', '+set', 'net_port', '0', '+set', 'cl_lanForcePackets', '0',
                '+set', 'developer', '1', '+set', 'cg_music', '1' if music else '0', '+set', 'cg_snapshotlog', self.log,
                '+connect', '127.0.0.1:%d' % port]
        Program.__init__(self, args, os.path.join(work, name + '.txt'), env, work)

    def snapshots(self):
        """(origin, angles, {entity: origin}) of each logged snapshot."""
        out = []
        if not os.path.exists(self.log):
            return out
        with open(self.log) as f:
            for line in f:
                t = line.split()
                if len(t) < 12 or t[0] != 'snapshot':
                    continue
                origin = tuple(float(v) for v in t[4:7])
                angles = tuple(float(v) for v in t[8:11])
                ents = {}
                for e in t[13:]:
                    num, xyz = e.split(':')
                    ents[int(num)] = tuple(float(v) for v in xyz.split(','))
                out.append((origin, angles, ents))
        return out

    def screenshot(self, name):
        path = os.path.join(self.home, 'Tarnwheel', 'screenshots', name + '.tga')
        self.say('screenshot ' + name)
        end = time.time() + 10
        while time.time() < end and not os.path.exists(path):
            time.sleep(0.1)
        time.sleep(0.5)
        return np.array(Image.open(path).convert('RGB')).astype(int) if os.path.exists(path) else None


def server(build, work, port):
    args = [os.path.join(build, 'tarnded'), '+set', 'fs_basepath', build, '+set', 'fs_homepath',
            os.path.join(work, 'server'), '+set', 'dedicated', '1', '+set', 'net_ip', '127.0.0.1', '+set',
            'net_port', str(port), '+set', 'developer', '1', '+exec', 'server.cfg', '+map', 'sample']
    return Program(args, os.path.join(work, 'server.txt'), dict(os.environ), work)


# --------------------------------------------------------------- pictures

def axes(pitch, yaw):
    p, y = math.radians(pitch), math.radians(yaw)
    forward = np.array([math.cos(p) * math.cos(y), math.cos(p) * math.sin(y), -math.sin(p)])
    left = np.array([-math.sin(y), math.cos(y), 0.0])
    up = np.cross(forward, left)
    return forward, left, up


def project(point, eye, angles):
    forward, left, up = axes(angles[0], angles[1])
    d = np.array(point) - np.array(eye)
    depth = d.dot(forward)
    if depth <= 1:
        return None
    # 90 degrees across; the height's half-angle tangent is HEIGHT / WIDTH
    x = WIDTH / 2 - d.dot(left) / depth * (WIDTH / 2)
    y = HEIGHT / 2 - d.dot(up) / depth * (WIDTH / 2)
    return x, y


def model_rect(origin, yaw, eye, angles):
    """The screen rectangle holding every corner of the model's boxes."""
    c, s = math.cos(math.radians(yaw)), math.sin(math.radians(yaw))
    points = []
    for mins, maxs, _ in samplegen.PLAYER_BOXES:
        for i in range(8):
            x, y, z = [maxs[k] if i >> k & 1 else mins[k] for k in range(3)]
            world = (origin[0] + c * x - s * y, origin[1] + s * x + c * y, origin[2] + z)
            p = project(world, eye, angles)
            if p is None:
                return None
            points.append(p)
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    # what the window shows of it
    return max(0, min(xs)), max(0, min(ys)), min(WIDTH, max(xs)), min(HEIGHT, max(ys))


def model_pixels(picture):
    want = np.array([round(255 * v) for v in samplegen.PLAYER_COLOUR])
    return np.abs(picture - want).max(axis=2) <= 24


def ocr(picture, box, name, work):
    """Tesseract's reading of the box (left, top, right, bottom), grown 2x."""
    left, top, right, bottom = box
    crop = Image.fromarray(picture[top:bottom, left:right].astype(np.uint8))
    crop = crop.resize((crop.width * 2, crop.height * 2)).convert('L')
    path = os.path.join(work, name + '.png')
    crop.save(path)
    # one thread: on a busy machine the reader's own threads slow it badly
    r = subprocess.run(['/usr/bin/tesseract', path, 'stdout', '--psm', '6'], capture_output=True, text=True,
                       timeout=90, env=dict(os.environ, OMP_THREAD_LIMIT='1'))
    # The font's O and 0 look alike to the reader: both read as 0.
    return r.stdout.upper().replace('O', '0')


def hud_health(picture, work, name):
    """(health, maximum, frags) as the HUD reads, and the text read."""
    text = ocr(picture, (0, HEIGHT - 72, WIDTH, HEIGHT), name, work)
    m = re.search(r'HEALTH\s*(\d+)\s*/\s*(\d+)\s*FRAGS\s*(\d+)', text)
    return tuple(int(g) for g in m.groups()) if m else None, text.strip()


def look(viewer, other, name, problems):
    """viewer's screenshot, checked for other's model where both origins put it."""
    picture = viewer.screenshot(name)
    origin, angles, ents = viewer.snapshots()[-1]
    there = ents[1]
    eye = (origin[0], origin[1], origin[2] + EYE_HEIGHT)
    print('%s: viewer at %s %s, the other at %s' % (name, origin, angles, there))
    rect = model_rect(there, other.snapshots()[-1][1][1], eye, angles)
    if picture is None:
        problems.append('no screenshot')
        return None
    if rect is None:
        problems.append('the other is behind the viewer: nothing to look for')
        return picture
    mask = model_pixels(picture)
    ys, xs = np.nonzero(mask)
    print('expected model at (%.1f,%.1f)-(%.1f,%.1f)' % rect)
    if len(xs) < 50:
        problems.append('%s: the model is not on the screen (%d pixels of its colour)' % (name, len(xs)))
        return picture
    seen = (xs.min(), ys.min(), xs.max() + 1, ys.max() + 1)
    print('model seen at (%d,%d)-(%d,%d), %d pixels' % (seen + (len(xs),)))
    if any(abs(s - e) > 4 for s, e in zip(seen, rect)):
        problems.append('%s: the model is at %s, not %s' % (name, seen, rect))
    # The boxes' union fills its rectangle less the gap between the legs.
    area = (rect[2] - rect[0]) * (rect[3] - rect[1])
    if len(xs) < 0.6 * area:
        problems.append('%s: the model covers %d of %.0f pixels' % (name, len(xs), area))
    return picture


def board_picture(client, name):
    """The screen while +scores is held."""
    client.say('+scores')
    time.sleep(1.5)
    board = client.screenshot(name)
    client.say('-scores')
    return board


def read_board(picture, name, work):
    return ocr(picture, (0, 0, WIDTH, HEIGHT - 80), name, work) if picture is not None else ''


def see(build, work):
    problems = []
    port = free_port()
    env = dict(os.environ, SDL_VIDEODRIVER='offscreen', SDL_AUDIODRIVER='dummy')
    srv = server(build, work, port)
    clients = []
    try:
        if not srv.wait_for(r'sample game: \d+ entities', 20):
            return ['the server did not start the map']
        first = Client(build, work, 'first', port, env)
        clients.append(first)
        if not first.wait_for(r'(\S+) entered the game', 30):
            return ['the first client did not enter']
        second = Client(build, work, 'second', port, env)
        clients.append(second)
        if not second.wait_for(r'entered the game', 30) or not first.wait_for(r'entered[\s\S]*entered the game', 10):
            return ['the second client did not enter']
        # a kind byte may lead the line: where the client routes the text
        names = re.findall(r'^[\x00-\x1f]*([^\x00-\x20]+) entered the game', first.printed(), re.M)
        names = list(dict.fromkeys(names))
        print('names', names)

        # Both see each other: each one's snapshots carry the other player.
        end = time.time() + 15
        while time.time() < end:
            a, b = first.snapshots(), second.snapshots()
            if a and b and 1 in a[-1][2] and 0 in b[-1][2]:
                break
            time.sleep(0.2)
        else:
            return ['the players are not in each other\'s snapshots']
        time.sleep(1.0)

        # What the screens read is checked once the programs are gone: the
        # reader is slow on a busy machine.
        pictures = {'hud_first': look(first, second, 'see', problems),
                    'scores_before': board_picture(first, 'scores_before')}

        # first faces second: the shot finds it
        first.say('shoot')
        m = first.wait_for(r'shot hit entity (\d+) location (-?\d+) \(([^)]*)\)', 10)
        if not m or m.group(1) != '1':
            problems.append('the shot did not hit the second player at a location: %s' % (m.group(0) if m else None))
        else:
            print(m.group(0))
        # a hit takes 10 of the target's 100 health
        told = 90
        time.sleep(1.5)
        pictures['hud_second'] = second.screenshot('hud')

        time.sleep(1.5)  # the board goes out once a second
        pictures['scores_after'] = board_picture(first, 'scores_after')

        # second walks away from first; first sees it where it stopped
        before = first.snapshots()[-1][2][1]
        second.say('+forward')
        time.sleep(0.35)
        second.say('-forward')
        time.sleep(1.5)
        after = first.snapshots()[-1][2][1]
        print('second walked from', before, 'to', after)
        if math.dist(before, after) < 32:
            problems.append('first did not see second walk')
        pictures['hud_frag'] = look(first, second, 'walked', problems)
    finally:
        for c in clients:
            c.stop()
        srv.stop()

    huds = [('hud_first', 'first', (100, 100, 0)), ('hud_frag', 'first after the shot', (100, 100, 1))]
    huds.append(('hud_second', 'second after the shot', (told, 100, 0)))
    for name, whose, want in huds:
        if pictures.get(name) is None:
            problems.append('no picture %s' % name)
            continue
        health, text = hud_health(pictures[name], work, name)
        print('HUD of %s reads %r' % (whose, text))
        if health != want:
            problems.append('the HUD of %s reads %r, not the player state\'s %d/%d and %d frags' % ((whose, text) + want))

    text = read_board(pictures['scores_before'], 'scores_before', work)
    print('scoreboard reads', repr(text))
    for name in names:
        if name.upper().replace('O', '0') not in text:
            problems.append('the scoreboard does not list %s' % name)
    text = read_board(pictures.get('scores_after'), 'scores_after', work)
    print('scoreboard after the shot reads', repr(text))
    rows = {}
    for line in text.splitlines():
        t = line.split()
        if len(t) >= 3 and t[-2].isdigit():
            rows[t[0]] = int(t[-2])
    if names and rows.get(names[0].upper().replace('O', '0')) != 1:
        problems.append('the shooter\'s score is not 1 on the board: %s' % rows)
    return problems


# ------------------------------------------------------------------ sound

def read_wav(path):
    import wave
    with wave.open(path) as w:
        data = w.readframes(w.getnframes())
        if w.getsampwidth() == 2:
            return np.frombuffer(data, '<i2').astype(float), w.getframerate()
        return (np.frombuffer(data, np.uint8).astype(float) - 128) * 256, w.getframerate()


def tone_level(block, hz, rate=22050):
    t = np.arange(len(block)) / rate
    c, s = np.cos(2 * np.pi * hz * t), np.sin(2 * np.pi * hz * t)
    return 2 * math.hypot(block.dot(c), block.dot(s)) / len(block)


def match(signal, pattern):
    """Normalised cross-correlation of pattern at each place in signal."""
    num = np.correlate(signal, pattern, 'valid')
    energy = np.convolve(signal * signal, np.ones(len(pattern)), 'valid')
    return num / (np.sqrt(energy * pattern.dot(pattern)) + 1e-9)


def sound(build, work):
    problems = []
    port = free_port()
    raw = os.path.join(work, 'out.raw')
    env = dict(os.environ, SDL_VIDEODRIVER='offscreen', SDL_AUDIODRIVER='disk', SDL_DISKAUDIOFILE=raw)
    srv = server(build, work, port)
    client = None
    marks = {}  # phase: (first byte, end byte) of the output

    def phase(name, seconds, start=None, stop=None):
        if start:
            client.say(start)
        begin = os.path.getsize(raw) if os.path.exists(raw) else 0
        time.sleep(seconds)
        if stop:
            client.say(stop)
        marks[name] = (begin, os.path.getsize(raw))
        marks[name + ' at'] = client.snapshots()[-1][0]

    try:
        if not srv.wait_for(r'sample game: \d+ entities', 20):
            return ['the server did not start the map']
        client = Client(build, work, 'first', port, env, music=True)
        if not client.wait_for(r'entered the game', 30):
            return ['the client did not enter']
        time.sleep(2.5)
        # the spawn point, far from the door; walking to the door; at the
        # door; walking back; far again; the door and a shot
        phase('spawn', 2.0)
        phase('walk', 1.5, '+forward', '-forward')
        time.sleep(0.5)
        phase('door', 2.0)
        phase('back', 1.5, '+back', '-back')
        time.sleep(0.5)
        phase('far', 2.0)
        client.say('door')
        # The server takes one command a second from a player: a shot that
        # reaches it too soon after the door's is not taken, so it is fired
        # again until the server names its sound.
        named = None
        for _ in range(5):
            time.sleep(1.5)
            client.say('shoot')
            named = client.wait_for(r'shot sound', 3)
            if named:
                break
        if not named:
            problems.append('the server never named the shot\'s sound')
        # On a loaded machine the round trip, and the disk driver's writes,
        # can lag the wall clock: wait until the output holds a second and a
        # half more sound than it did when the shot was named (the mixer
        # paints half a second ahead).
        heard = os.path.getsize(raw)
        deadline = time.time() + 15
        while os.path.getsize(raw) < heard + int(1.5 * 22050) * 4 and time.time() < deadline:
            time.sleep(0.1)
        phase('events', 0.1)
    finally:
        if client:
            client.stop()
        srv.stop()
    printed = client.printed() if client else ''
    out = np.fromfile(raw, '<i2').astype(float)
    out = out[: len(out) // 2 * 2].reshape(-1, 2).mean(axis=1)
    # stereo 16-bit: 4 bytes a frame; the mixer paints half a second ahead
    part = {k: out[v[0] // 4 + (11025 if k != 'walk' and k != 'events' else 0):v[1] // 4]
            for k, v in marks.items() if not k.endswith(' at')}
    hum = samplegen.AMBIENT_HZ
    levels = {k: tone_level(part[k], hum) for k in ('spawn', 'door', 'far')}
    other = tone_level(part['door'], hum * 1.37)
    for k in ('spawn', 'door', 'far'):
        print('%d Hz at %s %s: %.1f' % (hum, k, marks[k + ' at'], levels[k]))
    print('%d Hz at the door: %.1f' % (hum * 1.37, other))
    if levels['door'] < 500 or levels['door'] < 10 * other:
        problems.append('no %d Hz hum at the door' % hum)
    if levels['spawn'] > 0.05 * levels['door'] or levels['far'] > 0.05 * levels['door']:
        problems.append('the hum is heard out of its range')

    step, rate = read_wav(os.path.join(build, 'Tarnwheel', 'sound', 'player', 'footstep.wav'))
    step = step[: int(rate * 0.08)]
    walked = math.dist(marks['spawn at'][:2], marks['door at'][:2])
    steps = 0
    if len(part['walk']) > len(step):
        peaks = np.nonzero(match(part['walk'], step) > 0.6)[0]
        # peaks closer than a tenth of a second are one step
        steps = len([p for i, p in enumerate(peaks) if i == 0 or p - peaks[i - 1] > 2205])
    expected = int(walked // STRIDE)
    print('footsteps heard walking %.0f units: %d' % (walked, steps))
    if steps < 2 or abs(steps - expected) > 1:
        problems.append('%d footsteps heard while walking %.0f units (%d expected)' % (steps, walked, expected))
    for k in ('spawn', 'door', 'far'):
        if len(part[k]) > len(step) and (match(part[k], step) > 0.6).any():
            problems.append('footsteps heard while standing (%s)' % k)

    # the door and the shot (the sound its alias picked), each heard where it happened
    picked = re.search(r'shot sound (\S+)', printed)
    shot = picked.group(1)[len('sound/'):] if picked else 'weapons/shot_heavy.wav'
    for name, what in (('door/move.wav', 'the door'), (shot, 'the shot')):
        wav, _ = read_wav(os.path.join(build, 'Tarnwheel', 'sound', *name.split('/')))
        events = out[marks['far'][1] // 4:marks['events'][1] // 4]
        best = match(events, wav[:2205]).max() if len(events) > 2205 else 0
        print('%s: best match %.2f' % (what, best))
        if best < 0.6:
            problems.append('%s is not heard' % what)

    # the music under it all: its two notes, out of the hum's range too
    notes = [tone_level(part['far'], hz) for hz in samplegen.MUSIC_HZ]
    print('music levels out of range: %s' % ' '.join('%.1f' % n for n in notes))
    if max(notes) < 50:
        problems.append('no music')
    return problems


def main():
    build, work, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    problems = see(build, work) if mode == 'see' else sound(build, work)
    for p in problems:
        print('PROBLEM:', p)
    print('done')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
