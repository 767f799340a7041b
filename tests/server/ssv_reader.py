#!/usr/bin/python3
"""Independent reader of the server's save file (.ssv): prints its fields,
one per line, and fails on anything that does not add up."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
if len(data) < 276:
    sys.exit("short header")
version, saved, level_time = struct.unpack_from("<iIi", data, 0)


def field(offset):
    raw = data[offset:offset + 64]
    if b"\0" not in raw:
        sys.exit("unterminated field at %d" % offset)
    return raw.split(b"\0", 1)[0].decode("latin-1")


reserved = data[204:276]
if reserved != bytes(72):
    sys.exit("reserved bytes not zero")
(areas,) = struct.unpack_from("<i", data, 276)
counts = struct.unpack_from("<%di" % (areas * areas), data, 280)
if len(data) != 280 + 4 * areas * areas:
    sys.exit("trailing bytes")
print("version", version)
print("time", saved)
print("levelTime", level_time)
print("comment", field(12))
print("map", field(76))
print("save", field(140))
print("areas", areas)
print("counts", " ".join(str(c) for c in counts))
