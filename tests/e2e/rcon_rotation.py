"""Password guesses at a running tarnded's remote console from many source
addresses at once, all on the loopback network (127.0.0.x), spoken with the
tests' own protocol library.

    rcon_rotation.py <tarnded> <base folder> <twproto folder>

An operator first gives the right password from 127.0.0.200. Then for 1,
32, 64 and 128 addresses (127.0.0.1 and up) guesses go out round-robin,
each address every 10 ms, for two seconds; the server's console shows each
guess it checked ("Bad rcon from"). Each address may be checked once per
half second, and the server as a whole no more than its table of senders
allows, so rotating through more addresses buys nothing. During the
128-address flood the operator is still answered. Prints one "rate" line
per count and "PASS"; a failure ends with "FAIL <reason>" and status 1.
"""

import queue
import re
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, sys.argv[3])
import twproto as tw  # noqa: E402

TARNDED, BASE = sys.argv[1:3]
PASSWORD = 'opensesame'
SECONDS = 2.0
WINDOW = 0.5
SLOTS = 64          # senders the server keeps a window for
OPERATOR = '127.0.0.200'


class Fail(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fail(what)


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Server:
    def __init__(self, port):
        self.proc = subprocess.Popen(
            [TARNDED, '+set', 'fs_basepath', BASE, '+set', 'dedicated', '2', '+set', 'net_ip', '127.0.0.1',
             '+set', 'net_port', str(port), '+set', 'rconPassword', PASSWORD, '+set', 'g_gametype', '1',
             '+map', 'sample'],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = queue.Queue()
        self.output = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode('latin-1').rstrip('\n')
            with self.lock:
                self.output.append(line)
            self.lines.put(line)

    def wait_for(self, text, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                continue
            if text in line:
                return line
        raise Fail('the server never printed %r' % text)

    def count(self, pattern):
        with self.lock:
            return sum(1 for line in self.output if re.search(pattern, line))

    def stop(self):
        try:
            self.proc.stdin.write(b'quit\n')
            self.proc.stdin.flush()
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()
            self.proc.wait()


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


def main():
    port = free_port()
    server_address = ('127.0.0.1', port)
    server = Server(port)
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
            time.sleep(WINDOW * 1.5)  # every window of the last round ends
            before = server.count(r'^Bad rcon from 127\.0\.0\.\d+:')
            sent = 0
            start = time.time()
            next_operator = start + 0.6
            while time.time() - start < SECONDS:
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
            checked = server.count(r'^Bad rcon from 127\.0\.0\.\d+:') - before
            # The server may still be checking during the catch-up wait.
            windows = int((time.time() - start) / WINDOW) + 1
            most = min(count, SLOTS + 1) * windows
            print('rate %d addresses: %d guesses sent, %d checked in %.2f s (%.1f a second, at most %d)'
                  % (count, sent, checked, elapsed, checked / elapsed, most))
            check(checked <= most, '%d addresses: %d guesses checked, at most %d may be' % (count, checked, most))
            # Each address is heard at least once; a loaded machine may delay
            # the rest.
            check(checked >= min(count, SLOTS), '%d addresses: only %d guesses checked' % (count, checked))
        check(operator_tries >= 2, 'the operator tried %d times' % operator_tries)
        check(operator_answers == operator_tries,
              'the operator was answered %d times of %d during the flood' % (operator_answers, operator_tries))
        check(server.proc.poll() is None, 'the server is still running')
        print('PASS')
        return 0
    except Fail as e:
        print('FAIL %s' % e)
        tail = server.output[-30:]
        print('\n'.join(tail))
        return 1
    finally:
        server.stop()


if __name__ == '__main__':
    sys.exit(main())
