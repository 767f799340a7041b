"""A player's and a browser's view of a running tarnded, over UDP on
127.0.0.1, spoken with the tests' own protocol library (twproto), so that a
fault shared by the engine's two ends still shows.

    sv_session.py <tarnded> <base folder> <twproto folder> <packets folder>

Starts tarnded on the sample map, then, in order: queries (getinfo and
getstatus, compared as key/value sets), challenges, a connect through the
adaptive Huffman code, the gamestate, moves that bring the player into the
game, a client command, a hundred snapshots a frame apart with the player's
own entity moving, players seen in the same room and through a door only
when it is open, rcon with the wrong and the right password, a second
client that disconnects and is freed as a zombie, a sequenced packet from a
stranger, and the first client timing out. Prints "ok <step>" per step and
"PASS" at the end; any failure ends with "FAIL <reason>" and status 1.
The packets sent are written to the packets folder, as fuzz seeds.

    sv_session.py ... <packets folder> download

Moves the sample map into a pk3 of its own (with 40 kB more of data, so
the blocks fill and slide the read-ahead window), starts tarnded, and as a
connecting client downloads that pk3 block by block, acknowledging each,
until the empty end block; the bytes must match the file's (sha256). Then a
pk3 the server does not reference is refused with the server's reason, and
"donedl" brings the gamestate again.

    sv_session.py ... <packets folder> rotation

Password guesses at the remote console from 1, 32, 64 and 128 loopback
addresses in turn (see rotation()).

    sv_session.py ... <packets folder> shots

With the player model on disk (the sample game gives it two shot sounds,
weights 1 and 3, as a player enters), a player fires 400 shots; each names
the sound its alias picked, the light one about one time in four.
"""

import hashlib
import os
import queue
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, sys.argv[3])
import twproto as tw  # noqa: E402
from loopback import free_port  # noqa: E402

TARNDED, BASE, _, PACKETS = sys.argv[1:5]
PASSWORD = 'opensesame'
DEADLINE = time.time() + 60


class Fail(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fail(what)


last_step = ['the start']  # the last step passed, for the failure line


def ok(step):
    last_step[0] = step
    print('ok ' + step)


def hash_key(text, maxlen=32):
    total = 0
    for i, c in enumerate(text.encode('latin-1')[:maxlen]):
        if c == 0:
            break
        sc = c - 256 if c >= 128 else c
        total = (total + sc * (119 + i)) & 0xFFFFFFFF
    h = total - (1 << 32) if total & 0x80000000 else total
    return tw.s32(h ^ (h >> 10) ^ (h >> 20))


def info_pairs(text):
    parts = text.split('\\')
    check(parts[0] == '', 'an info string starts with a backslash: %r' % text)
    parts = parts[1:]
    check(len(parts) % 2 == 0, 'info string pairs: %r' % text)
    return dict(zip(parts[0::2], parts[1::2]))


seed_count = [0]


def keep_seed(kind, data):
    """What was sent, in the input form of the server's fuzz targets:
    kind 'oob' (connectionless) or 'msg' (a client message)."""
    if seed_count[0] < 60:
        with open(os.path.join(PACKETS, '%s%02d' % (kind, seed_count[0])), 'wb') as f:
            f.write(data)
        seed_count[0] += 1


# ------------------------------------------------------------------ server

class Server:
    def __init__(self, port, extra=()):
        self.proc = subprocess.Popen(
            [TARNDED, '+set', 'fs_basepath', BASE, '+set', 'dedicated', '2', '+set', 'net_ip', '127.0.0.1',
             '+set', 'net_port', str(port), '+set', 'rconPassword', PASSWORD, '+set', 'g_gametype', '1',
             '+set', 'sv_hostname', 'e2e box', '+set', 'sv_maxclients', '4', '+set', 'developer', os.environ.get('SV_DEV', '0')]
            + list(extra) + ['+map', 'sample'],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self._env())
        self.lines = queue.Queue()
        self.output = []
        threading.Thread(target=self._read, daemon=True).start()

    @staticmethod
    def _env():
        # Under AddressSanitizer freed memory waits in a quarantine, which
        # would read as growth; without it, only memory kept is counted.
        env = dict(os.environ)
        asan = env.get('ASAN_OPTIONS', '')
        env['ASAN_OPTIONS'] = (asan + ':' if asan else '') + 'quarantine_size_mb=0'
        return env

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode('latin-1').rstrip('\n')
            self.output.append(line)
            self.lines.put(line)

    def wait_for(self, text, seconds=10):
        end = min(time.time() + seconds, DEADLINE)
        for line in self.output:
            if text in line:
                return line
        while time.time() < end:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                continue
            if text in line:
                return line
        raise Fail('the server never printed %r' % text)

    def stop(self):
        try:
            self.proc.stdin.write(b'quit\n')
            self.proc.stdin.flush()
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()
            self.proc.wait()


# ------------------------------------------------------------------ client

class Client:
    def __init__(self, port, name, qport):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(('127.0.0.1', 0))
        self.sock.settimeout(0.2)
        self.server = ('127.0.0.1', port)
        self.name = name
        self.qport = qport
        self.chan = tw.Netchan(tw.SIDE_CLIENT, qport)
        self.challenge = 0
        self.server_commands = [''] * 64
        self.reliable_commands = [''] * 64
        self.reliable_sequence = 0       # our client commands
        self.server_sequence = 0         # newest server command read
        self.message_ack = 0
        self.server_id = 0
        self.checksum_feed = 0
        self.configstrings = {}
        self.baselines = {}
        self.client_num = -1
        self.got_gamestate = False
        self.cmd_time = 0
        self.reader = tw.ServerMessageReader()
        self.yaw = 0
        self.snapshots = []

    def send_oob(self, text):
        packet = tw.oob_print(text, tw.DIR_FROM_CLIENT)
        keep_seed('oob', b'\0' + text.encode('latin-1'))
        self.sock.sendto(packet, self.server)

    def send_oob_data(self, data):
        packet = tw.oob_data(data.encode("latin-1"), tw.DIR_FROM_CLIENT)
        keep_seed('oob', b'\2' + data.encode('latin-1'))
        self.sock.sendto(packet, self.server)

    def receive(self, seconds=3):
        end = min(time.time() + seconds, DEADLINE)
        while time.time() < end:
            try:
                packet, _ = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            return packet
        return None

    def ask(self, text, reply_start, seconds=3, data=False):
        (self.send_oob_data if data else self.send_oob)(text)
        end = min(time.time() + seconds, DEADLINE)
        while time.time() < end:
            packet = self.receive(end - time.time())
            if packet is None:
                break
            parsed = tw.parse_oob(packet)
            if parsed and parsed[1].startswith(reply_start.encode()):
                return parsed[1].decode('latin-1')
        raise Fail('no %r reply to %r' % (reply_start, text[:40]))

    def connect(self, extra=''):
        reply = self.ask('getchallenge', 'challengeResponse')
        self.challenge = int(reply.split()[1])
        userinfo = ('\\protocol\\8\\challenge\\%d\\qport\\%d\\name\\%s\\rate\\25000\\snaps\\20%s'
                    % (self.challenge, self.qport, self.name, extra))
        return self.ask('connect "%s"' % userinfo, 'connectResponse', data=True)

    # Messages from the server, read with the library's reader.
    def read_message(self, packet):
        got = self.chan.process(packet)
        if got is None:
            return False
        sequence, payload = got
        payload = tw.client_decode(payload, sequence, self.challenge, self.reliable_commands)
        self.message_ack = sequence
        for event in self.reader.parse(sequence, payload):
            if event[0] == 'command':
                _, seq, text = event
                if seq > self.server_sequence:
                    self.server_sequence = seq
                    self.server_commands[seq & 63] = text
                    self.on_command(text)
            elif event[0] == 'gamestate':
                state = event[1]
                self.server_sequence = max(self.server_sequence, self.reader.server_command_sequence)
                self.configstrings = state['configstrings']
                self.baselines = state['baselines']
                self.client_num = state['client_num']
                self.checksum_feed = state['checksum_feed']
                self.server_id = int(info_pairs(self.configstrings.get(1, ''))['sv_serverid'])
                self.got_gamestate = True
            elif event[0] == 'snapshot':
                self.snapshots.append(event[1])
            elif event[0] == 'download' and self.downloads is not None:
                self.downloads.append(event[1])
        return True

    def on_command(self, text):
        self.commands_seen.append(text)

    commands_seen = None
    downloads = None

    def pump(self, seconds):
        end = min(time.time() + seconds, DEADLINE)
        while time.time() < end:
            packet = self.receive(min(0.05, max(0.0, end - time.time())))
            if packet is None:
                continue
            if packet[:4] == tw.OOB_MARKER:
                continue
            self.read_message(packet)

    def send_message(self, commands=(), move=True):
        m = tw.Msg()
        m.write_long(self.server_id)
        m.write_long(self.message_ack)
        m.write_long(self.server_sequence)
        for text in commands:
            self.reliable_sequence += 1
            self.reliable_commands[self.reliable_sequence & 63] = text
        for seq in range(max(1, self.reliable_sequence - 8), self.reliable_sequence + 1):
            m.write_byte(tw.CLC_CLIENTCOMMAND)
            m.write_long(seq)
            m.write_string(self.reliable_commands[seq & 63])
        if move:
            m.write_byte(tw.CLC_MOVENODELTA)
            key = tw.s32(self.checksum_feed ^ self.message_ack ^ hash_key(self.server_commands[self.server_sequence & 63]))
            m.write_byte(1)
            tw.write_delta_eyeinfo(m, {}, {})
            self.cmd_time += 50
            cmd = {'serverTime': self.cmd_time, 'forwardmove': 60, 'angles[1]': self.yaw}
            tw.write_delta_usercmd_key(m, key, None, cmd)
        m.write_byte(tw.CLC_EOF)
        if commands:
            body = b''.join(bytes([tw.CLC_CLIENTCOMMAND]) + struct.pack('<i', seq)
                            + self.reliable_commands[seq & 63].encode('latin-1') + b'\0'
                            for seq in range(max(1, self.reliable_sequence - 8), self.reliable_sequence + 1))
            keep_seed('msg', bytes([4, 0, 0]) + body + bytes([tw.CLC_EOF]))
        payload = tw.client_encode(m.bytes(), self.challenge, self.server_commands)
        for packet in self.chan.transmit_all(payload):
            self.sock.sendto(packet, self.server)

    def play(self, seconds, commands=()):
        """Sends a message every 50 ms for a while, reading what comes."""
        end = min(time.time() + seconds, DEADLINE)
        first = True
        while time.time() < end:
            self.send_message(commands if first else (), move=self.got_gamestate)
            first = False
            self.pump(0.05)


def connected(port, name, qport):
    """A player that has sent its connect, keeping the commands it gets."""
    client = Client(port, name, qport)
    client.commands_seen = []
    client.connect()
    return client


# ------------------------------------------------------------------- steps

def play_all(clients, seconds):
    end = min(time.time() + seconds, DEADLINE)
    while time.time() < end:
        for c in clients:
            c.send_message(move=c.got_gamestate)
        for c in clients:
            c.pump(0.02)


def sees(client, number, last=5):
    """Whether the client's last snapshots hold entity `number`."""
    recent = client.snapshots[-last:]
    return bool(recent) and all(number in snap['entities'] for snap in recent)


def run():
    port = free_port()
    server = Server(port)
    servers.append(server)
    try:
        server.wait_for('------ Server Initialization Complete ------')
        browser = Client(port, 'browser', 1)

        info = info_pairs(browser.ask('getinfo xyz', 'infoResponse').split('\n', 1)[1])
        check(set(info) == {'challenge', 'protocol', 'hostname', 'mapname', 'clients', 'sv_maxclients',
                            'gametype', 'gametypestring', 'pure'}, 'getinfo keys: %r' % sorted(info))
        check(info['challenge'] == 'xyz' and info['protocol'] == '8' and info['hostname'] == 'e2e box' and
              info['mapname'] == 'sample' and info['clients'] == '0' and info['sv_maxclients'] == '4' and
              info['gametype'] == '1', 'getinfo values: %r' % info)
        ok('getinfo')

        status = browser.ask('getstatus abc', 'statusResponse').split('\n')
        sinfo = info_pairs(status[1])
        check(sinfo.get('challenge') == 'abc' and sinfo.get('sv_hostname') == 'e2e box' and
              sinfo.get('mapname') == 'sample', 'getstatus info: %r' % sinfo)
        check(status[2:] == [''], 'no players yet: %r' % status[2:])
        ok('getstatus')

        first = browser.ask('getchallenge', 'challengeResponse').split()[1]
        again = browser.ask('getchallenge', 'challengeResponse').split()[1]
        check(first == again, 'one address keeps its challenge')
        ok('getchallenge')

        bad = browser.ask('connect "\\protocol\\8\\challenge\\12345\\qport\\9\\name\\x"', 'print', data=True)
        check('No or bad challenge for address.' in bad, bad)
        old = browser.ask('connect "\\protocol\\7\\challenge\\1\\qport\\9"', 'print', data=True)
        check('Server uses protocol version 8.' in old, old)
        ok('connect refusals')

        ann = Client(port, 'Ann', 4242)
        ann.commands_seen = []
        ann.connect()
        ok('connect')
        ann.play(1.5)
        check(ann.got_gamestate, 'a gamestate after connecting')
        check(ann.configstrings.get(0, '').find('\\mapname\\sample') >= 0, 'server info in configstring 0')
        check(ann.client_num == 0, 'the first slot: %d' % ann.client_num)
        ok('gamestate')
        ann.play(1.0)
        server.wait_for('broadcast: print "Ann entered the game\\n"')
        ok('entered the game')

        # A ";" in a name would start a command in the quoted lines.
        ann.play(1.2, commands=['userinfo "\\name\\An;n\\rate\\25000\\snaps\\20"'])
        ok('userinfo')

        ann.play(1.0, commands=['say hello there'])
        server.wait_for('broadcast: print "Ann: hello there\\n"')
        check(any(c.startswith('print "Ann: hello there') for c in ann.commands_seen),
              'the broadcast reaches the client: %r' % ann.commands_seen[-5:])
        ok('client command')

        # The dedicated console's chat line, typed at the terminal and sent
        # over rcon, reaches the player under the console's name.
        server.proc.stdin.write(b'say hello from the terminal\n')
        server.proc.stdin.flush()
        ann.play(1.0)
        check(any(c.startswith('chat "console: hello from the terminal') for c in ann.commands_seen),
              'the console say reaches the client: %r' % ann.commands_seen[-5:])
        browser.send_oob('rcon %s say over rcon' % PASSWORD)
        ann.play(1.0)
        check(any(c.startswith('chat "console: over rcon') for c in ann.commands_seen),
              'the rcon say reaches the client: %r' % ann.commands_seen[-5:])
        ok('console say')

        # Snapshots: a hundred, a frame apart, with the player's own entity
        # moving as its moves run.
        ann.snapshots = []
        ann.yaw = -32768  # about turn: away from the wall it ran into
        while len(ann.snapshots) < 110 and time.time() < DEADLINE:
            ann.play(0.5)
        snaps = ann.snapshots[5:105]
        steps = [b['server_time'] - a['server_time'] for a, b in zip(snaps, snaps[1:])]
        check(all(st > 0 and st % 50 == 0 for st in steps), 'snapshot times step by frames: %r' % steps)
        check(steps.count(50) >= len(steps) * 3 // 4, 'mostly one frame apart: %r' % steps)
        own = [snap['entities'][0]['origin[0]'] for snap in snaps if 0 in snap['entities']]
        check(len(own) == len(snaps), 'the player sees its own entity')
        check(abs(own[-1] - own[0]) > 16, 'the entity moved: %r .. %r' % (own[0], own[-1]))
        ok('100 snapshots')

        # A second player in the same room sees the first; a third behind
        # the closed door sees neither, until the door opens.
        bob_ = Client(port, 'Bob', 778)
        cat = Client(port, 'Cat', 779)
        for c in (bob_, cat):
            c.commands_seen = []
            c.connect()
        play_all([ann, bob_, cat], 2.5)
        check(bob_.client_num == 1 and cat.client_num == 2, 'slots %d %d' % (bob_.client_num, cat.client_num))
        check(sees(bob_, 0), 'the player in the same room sees Ann')
        check(not any(0 in snap['entities'] or 1 in snap['entities'] for snap in cat.snapshots[-10:]),
              'the closed door hides the players of the other room')
        ann.send_message(commands=['door'])
        play_all([ann, bob_, cat], 1.5)
        # Bob stands by the doorway's room; Ann ran to the far wall.
        check(sees(cat, 1), 'through the open door Cat sees Bob: %r' % (
            [sorted(sn['entities']) for sn in cat.snapshots[-3:]]))
        for c in (bob_, cat):
            c.send_message(commands=['disconnect'], move=False)
        play_all([ann], 3.0)  # past sv_zombietime: the two slots are free again
        ok('visibility through the door')

        status = browser.ask('getstatus', 'statusResponse').split('\n')
        check(status[2] == '0 %s "Ann"' % status[2].split()[1], 'Ann listed: %r' % status[2:])
        ok('getstatus lists the player')

        refused = browser.ask('rcon wrongpass status', 'print')
        check('Bad rconpassword.' in refused, refused)
        time.sleep(0.6)
        out = browser.ask('rcon %s status' % PASSWORD, 'print', seconds=3)
        check('map: sample' in out and 'Ann' in out, out)
        time.sleep(0.6)
        quoted = browser.ask('rcon "%s" echo left over' % PASSWORD, 'print', seconds=3)
        check('left over' in quoted and PASSWORD not in quoted, quoted)
        ok('rcon')

        bob = Client(port, 'Bob', 777)
        bob.commands_seen = []
        bob.connect()
        bob.play(1.5)
        check(bob.got_gamestate and bob.client_num == 1, 'Bob in slot 1')
        bob.play(0.5, commands=['disconnect'])
        server.wait_for('broadcast: print "Bob disconnected\\n"')
        time.sleep(0.6)
        zombie = browser.ask('rcon %s status' % PASSWORD, 'print')
        check('ZMBI' in zombie, 'Bob is a zombie: %r' % zombie)
        ann.play(3.0)  # keep Ann alive past sv_zombietime
        freed = browser.ask('rcon %s status' % PASSWORD, 'print')
        check('ZMBI' not in freed and 'Ann' in freed, 'the zombie was freed: %r' % freed)
        ok('zombie freed')

        stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        stranger.bind(('127.0.0.1', 0))
        stranger.settimeout(3)
        stranger.sendto(struct.pack('<IH', 1, 5555) + b'\0' * 8, ('127.0.0.1', port))
        packet, _ = stranger.recvfrom(2048)
        check(tw.parse_oob(packet) == (tw.DIR_FROM_SERVER, b'disconnect'), 'a stranger is told: %r' % packet)
        stranger.close()
        ok('stranger')

        time.sleep(0.6)
        browser.ask('rcon %s sv_timeout 1' % PASSWORD, 'print')
        server.wait_for('broadcast: print "Ann timed out\\n"', seconds=10)
        time.sleep(0.6)
        empty = browser.ask('rcon %s status' % PASSWORD, 'print')
        check('Ann' not in empty, 'the timed-out slot is free: %r' % empty)
        ok('timed out')

        leaked = [line for line in server.output if PASSWORD in line]
        check(not leaked, 'the rcon password was printed: %r' % leaked)
        ok('password never printed')
    finally:
        server.stop()
    print('PASS')


def rss_kb(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


def flood():
    """100,000 datagrams of junk and connectionless commands at a server
    with a player on it: afterwards it still answers, the player is still
    there and the server's memory has not grown."""
    import random
    rng = random.Random(1234)
    port = free_port()
    server = Server(port)
    servers.append(server)
    try:
        server.wait_for('------ Server Initialization Complete ------')
        ann = connected(port, 'Ann', 4242)
        ann.play(2.0)
        check(ann.got_gamestate, 'the player is in')
        browser = Client(port, 'browser', 1)
        browser.ask('getinfo warm', 'infoResponse')
        time.sleep(0.5)
        before = rss_kb(server.proc.pid)

        senders = []
        for _ in range(16):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(('127.0.0.1', 0))
            s.setblocking(False)
            senders.append(s)
        texts = [b'getstatus', b'getinfo', b'getchallenge', b'rcon x status', b'disconnect', b'junk',
                 b'connect "\\protocol\\8\\challenge\\1\\qport\\5"']
        sent = 0
        for i in range(100000):
            kind = i % 4
            if kind == 0:
                data = bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 64)))
            elif kind == 1:
                data = tw.OOB_MARKER + bytes([2]) + rng.choice(texts) + b' ' + bytes(
                    rng.getrandbits(8) for _ in range(rng.randrange(0, 200)))
            elif kind == 2:
                # Sequenced, naming the player's port tag from elsewhere.
                data = struct.pack('<IH', rng.getrandbits(31), ann.qport) + bytes(rng.getrandbits(8) for _ in range(24))
            else:
                data = struct.pack('<IH', rng.getrandbits(32), rng.getrandbits(16)) + b'\0' * 8
            try:
                senders[i % 16].sendto(data, ('127.0.0.1', port))
                sent += 1
            except BlockingIOError:
                time.sleep(0.001)
            if i % 2000 == 0:
                ann.send_message()
                ann.pump(0.0)
                for s in senders:
                    try:
                        while True:
                            s.recv(65536)
                    except BlockingIOError:
                        pass
        ok('sent %d datagrams' % sent)
        ann.play(2.0)
        after = rss_kb(server.proc.pid)
        ok('memory %d kB before, %d kB after' % (before, after))
        check(after - before < 4096, 'the server grew by %d kB' % (after - before))
        time.sleep(0.6)
        browser.ask('getinfo after', 'infoResponse', seconds=5)
        status = browser.ask('rcon %s status' % PASSWORD, 'print', seconds=5)
        check('Ann' in status and 'ZMBI' not in status, 'the player is still connected: %r' % status)
        ok('still answers, the player still connected')
    finally:
        server.stop()
    print('PASS')


def download():
    import random
    import zipfile
    game = os.path.join(BASE, 'Tarnwheel')
    loose = os.path.join(game, 'maps', 'sample.bsp')
    pak = os.path.join(game, 'extra.pk3')
    rng = random.Random(28)
    with zipfile.ZipFile(pak, 'w', zipfile.ZIP_STORED) as z:
        z.write(loose, 'maps/sample.bsp')
        z.writestr('data/noise.bin', bytes(rng.getrandbits(8) for _ in range(40000)))
    os.remove(loose)  # the server must read the map from the pk3, which references it
    with open(pak, 'rb') as f:
        wanted = f.read()

    port = free_port()
    server = Server(port)
    servers.append(server)
    try:
        server.wait_for('------ Server Initialization Complete ------')
        dl = Client(port, 'Dee', 4343)
        dl.commands_seen = []
        dl.downloads = []
        dl.connect()
        end = min(time.time() + 5, DEADLINE)
        while not dl.got_gamestate and time.time() < end:
            dl.send_message(move=False)
            dl.pump(0.05)
        check(dl.got_gamestate, 'a gamestate after connecting')
        ok('gamestate')

        # The blocks in order, each acknowledged as it comes; a block sent
        # again after a lost acknowledgement is taken once.
        got, expected, size, commands = b'', 0, None, ['download Tarnwheel/extra.pk3']
        end = min(time.time() + 30, DEADLINE)
        done = False
        while not done and time.time() < end:
            dl.send_message(commands, move=False)
            commands = []
            dl.pump(0.05)
            for block in dl.downloads:
                check('error' not in block, 'refused: %r' % block.get('error'))
                if block['block'] != expected:
                    continue
                if expected == 0:
                    size = block['size']
                commands.append('nextdl %d' % expected)
                expected += 1
                if not block['data']:
                    done = True
                    break
                got += block['data']
            dl.downloads.clear()
        check(done, 'the download ended: %d of %r bytes in %d blocks' % (len(got), size, expected))
        dl.send_message(commands, move=False)
        server.wait_for('file "Tarnwheel/extra.pk3" completed')
        check(size == len(wanted), 'the size in block 0: %r of %d' % (size, len(wanted)))
        check(hashlib.sha256(got).hexdigest() == hashlib.sha256(wanted).hexdigest(),
              'the bytes match the file (%d of %d)' % (len(got), len(wanted)))
        check(expected == len(wanted) // 2048 + 2, 'blocks of 2048 and an end block: %d' % expected)
        ok('downloaded %d bytes in %d blocks, sha256 matching' % (len(got), expected))

        refusal = None
        commands = ['download Tarnwheel/other.pk3']
        end = min(time.time() + 5, DEADLINE)
        while refusal is None and time.time() < end:
            dl.send_message(commands, move=False)
            commands = []
            dl.pump(0.05)
            for block in dl.downloads:
                if 'error' in block:
                    refusal = block['error']
            dl.downloads.clear()
        check(refusal == 'File "Tarnwheel/other.pk3" is not referenced and cannot be downloaded.',
              'the refusal: %r' % refusal)
        ok('refused a file that is not referenced')

        dl.got_gamestate = False
        commands = ['donedl']
        end = min(time.time() + 5, DEADLINE)
        while not dl.got_gamestate and time.time() < end:
            dl.send_message(commands, move=False)
            commands = []
            dl.pump(0.05)
        check(dl.got_gamestate, '"donedl" sends the gamestate again')
        ok('donedl')
    finally:
        server.stop()
    print('PASS')


# The remote console's limits as the rotation check sees them.
ROTATION_SECONDS = 2.0
RCON_WINDOW = 0.5
RCON_SLOTS = 64          # senders the server keeps a window for
OPERATOR = '127.0.0.200'


def count_lines(server, pattern):
    return sum(1 for line in list(server.output) if re.search(pattern, line))


def sender(address):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, 0))
    s.setblocking(False)
    return s


def drain(sock):
    got = []
    while True:
        try:
            packet, _ = sock.recvfrom(65536)
        except (BlockingIOError, InterruptedError):
            return got
        parsed = tw.parse_oob(packet)
        if parsed:
            got.append(parsed[1].decode('latin-1'))


def operator_asks(sock, server, text, seconds=1.5):
    """Sends one command with the right password; the reply or None."""
    drain(sock)
    sock.sendto(tw.oob_print('rcon %s %s' % (PASSWORD, text), tw.DIR_FROM_CLIENT), server)
    end = time.time() + seconds
    while time.time() < end:
        for reply in drain(sock):
            if reply.startswith('print'):
                return reply
        time.sleep(0.01)
    return None


def rotation():
    """Password guesses at the remote console from 1, 32, 64 and 128
    loopback addresses (127.0.0.1 and up) in turn, round-robin, each address
    every 10 ms for two seconds; the console shows each guess the server
    checked ("Bad rcon from"). Each address may be checked once per half
    second and the server as a whole no more than its table of senders
    allows, so rotating through more addresses buys nothing. An operator
    who gave the right password (from 127.0.0.200) is still answered during
    the 128-address flood."""
    port = free_port()
    server_address = ('127.0.0.1', port)
    server = Server(port)
    servers.append(server)
    try:
        server.wait_for('------ Server Initialization Complete ------')
        time.sleep(0.5)
        operator = sender(OPERATOR)
        reply = operator_asks(operator, server_address, 'echo operator in')
        check(reply is not None and 'operator in' in reply, 'the operator is answered: %r' % reply)

        senders = [sender('127.0.0.%d' % (i + 1)) for i in range(128)]
        guess = tw.oob_print('rcon wrongpass status', tw.DIR_FROM_CLIENT)
        operator_answers = 0
        operator_tries = 0
        for count in (1, 32, 64, 128):
            time.sleep(RCON_WINDOW * 1.5)  # every window of the last round ends
            before = count_lines(server, r'^Bad rcon from 127\.0\.0\.\d+:')
            sent = 0
            start = time.time()
            next_operator = start + 0.6
            while time.time() - start < ROTATION_SECONDS:
                tick = time.time()
                for s in senders[:count]:
                    try:
                        s.sendto(guess, server_address)
                        sent += 1
                    except BlockingIOError:
                        pass
                    drain(s)
                if count == 128 and time.time() >= next_operator:
                    operator_tries += 1
                    operator.sendto(tw.oob_print('rcon %s echo still here' % PASSWORD, tw.DIR_FROM_CLIENT),
                                    server_address)
                    next_operator = time.time() + 0.6
                if count == 128:
                    operator_answers += sum(1 for r in drain(operator) if 'still here' in r)
                rest = 0.01 - (time.time() - tick)
                if rest > 0:
                    time.sleep(rest)
            elapsed = time.time() - start
            time.sleep(0.5)  # the console catches up
            if count == 128:
                operator_answers += sum(1 for r in drain(operator) if 'still here' in r)
            checked = count_lines(server, r'^Bad rcon from 127\.0\.0\.\d+:') - before
            # The server may still be checking during the catch-up wait.
            windows = int((time.time() - start) / RCON_WINDOW) + 1
            most = min(count, RCON_SLOTS + 1) * windows
            print('rate %d addresses: %d guesses sent, %d checked in %.2f s (%.1f a second, at most %d)'
                  % (count, sent, checked, elapsed, checked / elapsed, most))
            check(checked <= most, '%d addresses: %d guesses checked, at most %d may be' % (count, checked, most))
            # Each address is heard at least once; a loaded machine may delay
            # the rest.
            check(checked >= min(count, RCON_SLOTS), '%d addresses: only %d guesses checked' % (count, checked))
        check(operator_tries >= 2, 'the operator tried %d times' % operator_tries)
        check(operator_answers == operator_tries,
              'the operator was answered %d times of %d during the flood' % (operator_answers, operator_tries))
        check(server.proc.poll() is None, 'the server is still running')
    finally:
        server.stop()
    print('PASS')


def shots():
    game = os.path.join(BASE, 'Tarnwheel')
    skeleton = os.path.join(os.path.dirname(os.path.abspath(sys.argv[3])), 'server', 'dummy_skeleton.py')
    subprocess.run([sys.executable, skeleton, game], check=True)
    # A still animation the build made for its static cube, over the same root bone.
    built = os.path.join(os.path.dirname(os.path.abspath(TARNDED)), 'Tarnwheel')
    shutil.copy(os.path.join(built, 'models', 'staticcube.skc'), os.path.join(game, 'models', 'idle.skc'))
    with open(os.path.join(game, 'models', 'player.tik'), 'w') as f:
        f.write('TIKI\nsetup\n{\npath models\nskelmodel dummy.skd\n}\nanimations\n{\nidle idle.skc\n}\n')

    port = free_port()
    server = Server(port, ['+set', 'sv_floodProtect', '0'])
    servers.append(server)
    try:
        server.wait_for('------ Server Initialization Complete ------')
        ann = connected(port, 'Ann', 4242)
        ann.play(1.5)
        check(ann.got_gamestate, 'a gamestate after connecting')
        ann.play(1.0)
        server.wait_for('entered the game')
        ok('entered the game')

        # Four new shots a message, each message carrying the last eight.
        wanted, sent = 400, 0
        while sent < wanted and time.time() < DEADLINE:
            batch = min(4, wanted - sent)
            ann.send_message(commands=['shoot'] * batch)
            sent += batch
            ann.pump(0.05)

        def sounds():
            return [c for c in ann.commands_seen if c.startswith('print "shot sound ')]
        while len(sounds()) < wanted and time.time() < DEADLINE:
            ann.play(0.2)
        picked = sounds()
        check(len(picked) == wanted, '%d shots named a sound: %r' % (len(picked), ann.commands_seen[-4:]))
        light = picked.count('print "shot sound sound/weapons/shot_light.wav\n"')
        heavy = picked.count('print "shot sound sound/weapons/shot_heavy.wav\n"')
        check(light + heavy == wanted, 'only the two sounds: %r' % sorted(set(picked)))
        # One in four of 400: 100, with a standard deviation of about 8.7.
        check(70 <= light <= 130, 'the light sound %d times of %d' % (light, wanted))
        ok('%d shots: light %d, heavy %d' % (wanted, light, heavy))
    finally:
        server.stop()
    print('PASS')


servers = []

if __name__ == '__main__':
    try:
        if len(sys.argv) > 5 and sys.argv[5] == 'flood':
            flood()
        elif len(sys.argv) > 5 and sys.argv[5] == 'download':
            download()
        elif len(sys.argv) > 5 and sys.argv[5] == 'rotation':
            rotation()
        elif len(sys.argv) > 5 and sys.argv[5] == 'shots':
            shots()
        else:
            run()
    except Fail as e:
        print('FAIL after step "%s": %s' % (last_step[0], e))
        if servers:
            print('--- the server printed:\n' + '\n'.join(servers[0].output[-60:]))
        sys.exit(1)
