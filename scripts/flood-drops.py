#!/usr/bin/python3
# Measures how much of a fast datagram flood the dedicated server loses:
# starts tarnded on 127.0.0.1 in a scratch copy of the sample data, sends it
# small datagrams as fast as one socket can for a while, and reads the
# kernel's drop count for the server's socket from /proc/net/udp (packets
# dropped because the socket's buffer was full), plus the lines the server
# printed for events it had no room for.
#
#   scripts/flood-drops.py [tarnded] [seconds] [runs]
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# the port helper the programs' test drivers use
sys.path.insert(0, os.path.join(here, "tests", "e2e"))
from loopback import free_port  # noqa: E402
tarnded = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "build", "tarnded")
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3


def socket_drops(port):
    # local address is hex ip:port; "drops" is the last column
    want = ":%04X" % port
    with open("/proc/net/udp") as f:
        for line in f.readlines()[1:]:
            cols = line.split()
            if cols[1].endswith(want) and cols[1].startswith("0100007F"):
                return int(cols[-1])
    return None


def one_run():
    base = tempfile.mkdtemp(prefix="flood-")
    try:
        shutil.copytree(os.path.join(here, "sample_data"), base, dirs_exist_ok=True)
        port = free_port()
        proc = subprocess.Popen(
            [tarnded, "+set", "fs_basepath", base, "+set", "dedicated", "1", "+set", "net_ip",
             "127.0.0.1", "+set", "net_port", str(port)],
            cwd=base, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        deadline = time.time() + 10
        while socket_drops(port) is None:
            if time.time() > deadline or proc.poll() is not None:
                proc.kill()
                raise SystemExit("tarnded did not open its socket")
            time.sleep(0.02)
        time.sleep(0.3)  # past start-up, into the frame loop
        before = socket_drops(port)
        tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        payload = b"\xff\xff\xff\xffflood" + b"x" * 24
        sent = 0
        end = time.time() + seconds
        while time.time() < end:
            for _ in range(256):
                try:
                    tx.sendto(payload, ("127.0.0.1", port))
                    sent += 1
                except BlockingIOError:
                    pass
        time.sleep(0.3)
        dropped = socket_drops(port) - before
        tx.close()
        out, _ = proc.communicate(b"quit\n", timeout=10)
        overflow = out.count(b"Sys_QueEvent: overflow")
        return sent, dropped, overflow
    finally:
        shutil.rmtree(base, ignore_errors=True)


shares = []
for i in range(runs):
    sent, dropped, overflow = one_run()
    share = (dropped + overflow) / sent if sent else 0.0
    shares.append(share)
    print("run %d: sent %d, dropped by the kernel %d, dropped by the event queue %d: %.1f%% lost"
          % (i + 1, sent, dropped, overflow, 100.0 * share))
shares.sort()
print("median loss %.1f%% over %d runs of %.1f s" % (100.0 * shares[len(shares) // 2], runs, seconds))
