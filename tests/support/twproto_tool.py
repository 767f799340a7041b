#!/usr/bin/python3
"""Command-line face of twproto for the C++ tests' cross-checks: each
command reads its input lines from standard input and prints one result
line per item. Bytes travel as hex ("-" for none).

  msg-write            ops "bits N V", "float V", "string HEX" -> message hex
  msg-read HEX         ops "bits N", "float", "string" -> one value per line
  huff-compress        hex lines -> coded hex per line
  huff-decompress      hex lines -> decoded hex per line
  chan-send SIDE QPORT hex messages -> "packet HEX" lines, fragments included
  chan-recv SIDE       hex packets -> "message SEQ HEX" per whole message
  oob-data DIR         hex bodies -> packet hex per line
  oob-parse            hex packets -> "DIR HEX" per line
  client-recv CHALLENGE   "cmd I HEX" (the client's commands), "packet HEX"
                          -> "message SEQ HEX" unscrambled
  client-send CHALLENGE QPORT  "cmd I HEX" (server commands), "msg HEX"
                          -> "packet HEX", scrambled, fragments included
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import twproto as tp  # noqa: E402


def unhex(s):
    return b'' if s == '-' else bytes.fromhex(s)


def tohex(b):
    return b.hex() or '-'


def lines():
    for line in sys.stdin:
        line = line.strip()
        if line:
            yield line.split()


def msg_write():
    m = tp.Msg()
    for op in lines():
        if op[0] == 'bits':
            m.write_bits(int(op[2]), int(op[1]))
        elif op[0] == 'float':
            m.write_float(float(op[1]))
        elif op[0] == 'string':
            m.write_string(unhex(op[1]))
    print(tohex(m.bytes()))


def msg_read(data):
    m = tp.Msg.reader(unhex(data))
    for op in lines():
        if op[0] == 'bits':
            print(m.read_bits(int(op[1])))
        elif op[0] == 'float':
            print(repr(m.read_float()))
        elif op[0] == 'string':
            print(tohex(m.read_string().encode('latin-1')))


def main(argv):
    cmd = argv[1]
    if cmd == 'msg-write':
        msg_write()
    elif cmd == 'msg-read':
        msg_read(argv[2])
    elif cmd == 'huff-compress':
        for op in lines():
            print(tohex(tp.huff_compress(unhex(op[0]))))
    elif cmd == 'huff-decompress':
        for op in lines():
            print(tohex(tp.huff_decompress(unhex(op[0]))))
    elif cmd == 'chan-send':
        ch = tp.Netchan(int(argv[2]), int(argv[3]))
        for op in lines():
            for p in ch.transmit_all(unhex(op[0])):
                print('packet', tohex(p))
    elif cmd == 'chan-recv':
        ch = tp.Netchan(int(argv[2]))
        for op in lines():
            got = ch.process(unhex(op[0]))
            if got:
                print('message', got[0], tohex(got[1]))
    elif cmd == 'oob-data':
        for op in lines():
            print(tohex(tp.oob_data(unhex(op[0]), int(argv[2]))))
    elif cmd == 'oob-parse':
        for op in lines():
            d, body = tp.parse_oob(unhex(op[0]))
            print(d, tohex(body))
    elif cmd in ('client-recv', 'client-send'):
        challenge = int(argv[2])
        cmds = [b''] * 64
        ch = tp.Netchan(tp.SIDE_CLIENT, int(argv[3]) if len(argv) > 3 else 0)
        for op in lines():
            if op[0] == 'cmd':
                cmds[int(op[1]) & 63] = unhex(op[2])
            elif op[0] == 'packet':
                got = ch.process(unhex(op[1]))
                if got:
                    plain = tp.client_decode(got[1], got[0], challenge, cmds)
                    print('message', got[0], tohex(plain))
            elif op[0] == 'msg':
                for p in ch.transmit_all(tp.client_encode(unhex(op[1]), challenge, cmds)):
                    print('packet', tohex(p))
    else:
        print('unknown command', cmd, file=sys.stderr)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
