#!/usr/bin/python3
"""The other end of the server browsers' query protocol, for the tests, on
127.0.0.1 only: a master that collects heartbeats, a browser that sends one
query and reassembles its reply, and the "validate" proof worked out here,
with a cipher and an encoding of its own.

    query_peer.py master PORTFILE COUNT SECONDS
        binds a port, writes its number to PORTFILE, prints every heartbeat
        received ("heartbeat" and its pairs, tab-separated) until COUNT came
        or SECONDS passed.
    query_peer.py query PORT SECONDS TEXT [KEY]
        sends TEXT, takes packets until the one holding "final" (or SECONDS),
        checks each packet and prints the reply's pairs ("key<TAB>value")
        after lines "#packets N" and "#queryid Q"; with KEY and a "secure"
        challenge in TEXT, also "#expected-validate V".
    query_peer.py validate KEY CHALLENGE
        prints the proof of CHALLENGE under KEY.

A fault found in a reply (a packet over 1350 bytes, a packet without its
query id, numbers out of order, "final" anywhere but in the last packet) is
printed as "#fault ..." and the exit status is 1.
"""

import re
import socket
import sys
import time

PACKET_MAX = 1350
ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'


def encrypt(key, data):
    """The keyed stream cipher: a key schedule over 0..255, then each byte
    moves the first index by itself plus one."""
    key = key.encode('latin-1')
    table = list(range(256))
    j = 0
    for i in range(256):
        j = (j + key[i % len(key)] + table[i]) % 256
        table[i], table[j] = table[j], table[i]
    x = y = 0
    out = bytearray()
    for b in data:
        x = (x + b + 1) % 256
        y = (y + table[x]) % 256
        table[x], table[y] = table[y], table[x]
        out.append(b ^ table[(table[x] + table[y]) % 256])
    return bytes(out)


def encode(data):
    """Groups of three bytes as four characters; a short last group is
    completed with zero bytes and still gives four; no padding sign."""
    out = []
    for i in range(0, len(data), 3):
        g = data[i:i + 3] + bytes(3 - len(data[i:i + 3]))
        n = (g[0] << 16) | (g[1] << 8) | g[2]
        out.append(''.join(ALPHABET[(n >> s) & 63] for s in (18, 12, 6, 0)))
    return ''.join(out)


def validate(key, challenge):
    return encode(encrypt(key, challenge.encode('latin-1')))


def pairs(text):
    """Key-value pairs of backslash-led text; a key without a value (the
    "final" marker) gets the empty string."""
    parts = text.split('\\')
    if parts and parts[0] == '':
        parts = parts[1:]
    out = []
    for i in range(0, len(parts), 2):
        out.append((parts[i], parts[i + 1] if i + 1 < len(parts) else ''))
    return out


def run_master(portfile, count, seconds):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    with open(portfile + '.tmp', 'w') as f:
        f.write(str(s.getsockname()[1]))
    import os
    os.rename(portfile + '.tmp', portfile)
    end = time.time() + seconds
    got = 0
    while got < count and time.time() < end:
        s.settimeout(max(0.01, end - time.time()))
        try:
            data, _ = s.recvfrom(65536)
        except socket.timeout:
            break
        text = data.decode('latin-1')
        print('\t'.join(k + '\t' + v for k, v in pairs(text)), flush=True)
        got += 1
    return 0


def run_query(port, seconds, text, key):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    s.sendto(text.encode('latin-1'), ('127.0.0.1', port))
    end = time.time() + seconds
    packets = []
    while time.time() < end:
        s.settimeout(max(0.01, end - time.time()))
        try:
            data, _ = s.recvfrom(65536)
        except socket.timeout:
            break
        packets.append(data.decode('latin-1'))
        if '\\final\\' in packets[-1]:
            break
    faults = []
    ids = []
    body = ''
    for n, p in enumerate(packets):
        if len(p) > PACKET_MAX:
            faults.append('packet %d is %d bytes' % (n, len(p)))
        m = re.search(r'\\queryid\\(-?\d+)\.(-?\d+)$', p)
        if not m:
            faults.append('packet %d has no query id at its end' % n)
            continue
        ids.append((int(m.group(1)), int(m.group(2))))
        piece = p[:m.start()]
        if '\\final\\' in piece and n != len(packets) - 1:
            faults.append('packet %d holds final but is not the last' % n)
        body += piece
    if ids:
        if len(set(q for q, _ in ids)) != 1:
            faults.append('query ids differ: %r' % ids)
        if [k for _, k in ids] != list(range(len(ids))):
            faults.append('packet numbers %r' % [k for _, k in ids])
    print('#packets %d' % len(packets))
    if ids:
        print('#queryid %d' % ids[0][0])
    if key:
        m = re.search(r'\\secure\\([^\\]*)', text)
        if m:
            print('#expected-validate %s' % validate(key, m.group(1)))
    for k, v in pairs(body):
        print('%s\t%s' % (k, v))
    for f in faults:
        print('#fault %s' % f)
    return 1 if faults else 0


def main(argv):
    if len(argv) >= 5 and argv[1] == 'master':
        return run_master(argv[2], int(argv[3]), float(argv[4]))
    if len(argv) >= 5 and argv[1] == 'query':
        return run_query(int(argv[2]), float(argv[3]), argv[4], argv[5] if len(argv) > 5 else '')
    if len(argv) == 4 and argv[1] == 'validate':
        print(validate(argv[2], argv[3]))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
