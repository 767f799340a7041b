#!/usr/bin/python3
"""The network around the browser test, inside its own namespace: a master
server on port 27950 that answers "getservers" with 300 address records and
the end mark in one packet, and listeners on the LAN ports 12205 and 12206
that log every datagram the client's scan broadcasts to them.

  browser_peers.py SECONDS

Logs, one a line: "master TEXT" for each request the master got,
"lan PORT HEX" for each datagram on a LAN port.
"""
import select
import socket
import sys
import time

MASTER_PORT = 27950
LAN_PORTS = (12205, 12206)


def master_answer():
    body = bytearray(b'\xff\xff\xff\xff\x01getserversResponse')
    for i in range(300):
        port = 28000 + i
        body += b'\\' + bytes([10, 1, i // 256, i % 256, port >> 8, port & 0xff])
    body += b'\\EOT'
    return bytes(body)


def main():
    seconds = float(sys.argv[1])
    master = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    master.bind(('127.0.0.1', MASTER_PORT))
    lans = {}
    for port in LAN_PORTS:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.bind(('0.0.0.0', port))  # a broadcast reaches only an unbound address
        lans[s] = port
    print('ready', flush=True)
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([master] + list(lans), [], [], 0.2)
        for s in ready:
            data, sender = s.recvfrom(65536)
            if s is master:
                text = data[5:].decode('latin-1') if data[4:5] in (b'\x01', b'\x02') else data[4:].decode('latin-1')
                print('master %s' % text.strip(), flush=True)
                if text.startswith('getservers'):
                    master.sendto(master_answer(), sender)
            else:
                print('lan %d %s' % (lans[s], data.hex()), flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
