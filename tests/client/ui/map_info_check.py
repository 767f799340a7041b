#!/usr/bin/python3
"""Independent reader of a map information file (maps/<map>.min).

Checks what a file written by the engine must hold: line 1 is the version
"3"; line 2 the entry count and the name-byte total (the sum of each name's
length plus 1); then per entry a name (a token, quoted when it holds blanks,
quotes, comment marks or backslashes) and a positive decimal weight; names
in byte order. Prints "ok <count> <total>" and then "<weight> <name>" per
entry (names as Python escapes them), or the first fault and exits 1.

Usage: map_info_check.py FILE [--allow-zero]
"""
import sys


def tokens(text, start):
    """Tokens from byte offset start: (token, first line) pairs."""
    i, n, line = start, len(text), 0
    out = []
    while i < n:
        c = text[i]
        if c == 0x0A:
            line += 1
            i += 1
        elif c < 0x21 or c >= 0x80:
            i += 1
        elif c in (0x3B, 0x23) or text[i:i + 2] == b"//":
            while i < n and text[i] != 0x0A:
                i += 1
        elif c == 0x22:
            i += 1
            tok = bytearray()
            while True:
                if i >= n or text[i] == 0x0A:
                    raise ValueError("unclosed quoted name")
                c = text[i]
                if c == 0x22:
                    i += 1
                    break
                if c == 0x5C and i + 1 < n:
                    e = text[i + 1]
                    tok.append(0x0A if e in (0x6E, 0x72) else e)
                    i += 2
                else:
                    tok.append(c)
                    i += 1
            out.append((bytes(tok), line))
        else:
            tok = bytearray()
            while i < n and 0x21 <= text[i] < 0x80 and not (
                    text[i] in (0x3B, 0x23) or text[i:i + 2] == b"//"):
                if text[i] == 0x5C and i + 1 < n:
                    e = text[i + 1]
                    tok.append(0x0A if e in (0x6E, 0x72) else e)
                    i += 2
                else:
                    tok.append(text[i])
                    i += 1
            out.append((bytes(tok), line))
    return out


def check(data, allow_zero):
    lines = data.split(b"\n", 2)
    if len(lines) < 3:
        raise ValueError("fewer than two header lines")
    if lines[0] != b"3":
        raise ValueError("line 1 is %r, not 3" % lines[0])
    header = lines[1].split(b" ")
    if len(header) != 2 or not all(h.isdigit() for h in header):
        raise ValueError("line 2 is %r, not two numbers" % lines[1])
    count, total = int(header[0]), int(header[1])
    toks = tokens(data, len(lines[0]) + len(lines[1]) + 2)
    if len(toks) != 2 * count:
        raise ValueError("%d tokens for %d entries" % (len(toks), count))
    entries = []
    for k in range(count):
        name, weight = toks[2 * k][0], toks[2 * k + 1][0]
        if not weight.isdigit():
            raise ValueError("weight %r of %r is no number" % (weight, name))
        w = int(weight)
        if w < (0 if allow_zero else 1) or w > 2**31 - 1:
            raise ValueError("weight %d of %r is out of range" % (w, name))
        entries.append((name, w))
    names = [e[0] for e in entries]
    if names != sorted(names):
        raise ValueError("names are not in byte order")
    if sum(len(n) + 1 for n in names) != total:
        raise ValueError("name-byte total %d, names hold %d" % (total, sum(len(n) + 1 for n in names)))
    return count, total, entries


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        count, total, entries = check(data, "--allow-zero" in sys.argv[2:])
    except ValueError as e:
        print("bad map information file: %s" % e)
        return 1
    print("ok %d %d" % (count, total))
    for name, w in entries:
        print("%d %s" % (w, name.decode("latin-1").encode("unicode_escape").decode("ascii")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
