#!/usr/bin/python3
"""Independent reader of the server cache file ("servercache.dat").

Layout: three int32 counts (global list, second master, favourites), the
size check 414720, then 2048 + 128 + 128 entries of 180 bytes: address type
(int32), ip (4), ipx (10), port (uint16, as stored), host, map, game and an
unused name (32 bytes each), then eight int32 fields (net type, game type,
clients, max clients, min ping, max ping, ping, visible); all little-endian.

Prints "size <bytes>", "counts <g> <m> <f>", "check <n>" and one line per
counted entry: "<list> <i> <ip>:<port> <host>|<map>|<game> <ints...>".
"""
import struct
import sys

ENTRY = struct.Struct("<i4s10sH32s32s32s32s8i")


def name(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


def main():
    data = open(sys.argv[1], "rb").read()
    print("size %d" % len(data))
    if ENTRY.size != 180:
        print("entry layout is %d bytes" % ENTRY.size)
        return 1
    g, m, f, check = struct.unpack_from("<4i", data, 0)
    print("counts %d %d %d" % (g, m, f))
    print("check %d" % check)
    off = 16
    for label, size, count in (("global", 2048, g), ("mplayer", 128, m), ("favorite", 128, f)):
        for i in range(size):
            t, ip, ipx, port, host, mapn, game, unused, *ints = ENTRY.unpack_from(data, off)
            off += ENTRY.size
            if i < count:
                port_host = struct.unpack(">H", struct.pack("<H", port))[0]
                print("%s %d %d %s:%d %s|%s|%s %s" % (label, i, t, ".".join(str(b) for b in ip), port_host,
                                                      name(host), name(mapn), name(game),
                                                      " ".join(str(v) for v in ints)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
