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
  ent-write            "ent N v0..v145" (values in table order) or "remove N":
                       each a forced delta against the line before (the
                       first against the null state) -> message hex
  ent-read HEX COUNT   COUNT chained deltas -> "N v0..v145" or "removed N"
  ps-write             "ps v0..v53 a0..a87" (the arrays in wire order), each
                       against the line before (the first against zero)
  ps-read HEX COUNT    -> "ps v0..v53 a0..a87" per state
  cmd-write KEY        "cmd time buttons a0 a1 a2 fwd right up" chained
  cmd-read HEX KEY COUNT
  snap-read CHALLENGE  "cmd I HEX" (the client's commands), "packet HEX":
                       each whole server message unscrambled and parsed ->
                       "snap MSG TIME DELTA FLAGS AREAS ps=X,Y,Z N:X,Y,Z ..."
                       per snapshot, "command SEQ HEX" per server command,
                       "print HEX" per centre print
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


def value_text(v):
    return repr(v) if isinstance(v, float) else str(v)


def parse_value(text, bits, ftype):
    return tp.f32(float(text)) if tp._is_float(bits, ftype) else int(text)


def ent_write():
    m = tp.Msg()
    prev = None
    for op in lines():
        if op[0] == 'remove':
            tp.write_delta_entity(m, prev or dict(tp.null_entity_state(), number=int(op[1])), None, True)
            prev = None
            continue
        to = {'number': int(op[1])}
        for (name, bits, ftype), text in zip(tp.ENTITY_FIELDS, op[2:]):
            to[name] = parse_value(text, bits, ftype)
        tp.write_delta_entity(m, prev or dict(tp.null_entity_state(), number=to['number']), to, True)
        prev = to
    print(tohex(m.bytes()))


def ent_read(data, count):
    m = tp.Msg.reader(unhex(data))
    prev = None
    for _ in range(count):
        number = tp.read_entity_num(m)
        st = tp.read_delta_entity(m, prev or tp.null_entity_state(), number)
        if st.get('removed'):
            print('removed', number)
            prev = None
            continue
        print(number, ' '.join(value_text(st[name]) for name, _, _ in tp.ENTITY_FIELDS))
        prev = st


def ps_from(op):
    ps = {}
    for (name, bits, ftype), text in zip(tp.PLAYER_FIELDS, op[1:]):
        ps[name] = parse_value(text, bits, ftype)
    rest = [int(x) for x in op[1 + len(tp.PLAYER_FIELDS):]]
    for name, count, _ in tp.PLAYER_ARRAYS:
        ps[name], rest = rest[:count], rest[count:]
    return ps


def ps_text(ps):
    vals = [value_text(ps[name]) for name, _, _ in tp.PLAYER_FIELDS]
    for name, _, _ in tp.PLAYER_ARRAYS:
        vals += [str(v) for v in ps[name]]
    return 'ps ' + ' '.join(vals)


CMD_KEYS = ['serverTime', 'buttons', 'angles[0]', 'angles[1]', 'angles[2]', 'forwardmove', 'rightmove', 'upmove']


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
    elif cmd == 'ent-write':
        ent_write()
    elif cmd == 'ent-read':
        ent_read(argv[2], int(argv[3]))
    elif cmd == 'ps-write':
        m = tp.Msg()
        prev = None
        for op in lines():
            ps = ps_from(op)
            tp.write_delta_playerstate(m, prev, ps)
            prev = ps
        print(tohex(m.bytes()))
    elif cmd == 'ps-read':
        m = tp.Msg.reader(unhex(argv[2]))
        prev = None
        for _ in range(int(argv[3])):
            prev = tp.read_delta_playerstate(m, prev)
            print(ps_text(prev))
    elif cmd == 'cmd-write':
        m = tp.Msg()
        prev = None
        for op in lines():
            to = dict(zip(CMD_KEYS, (int(x) for x in op[1:])))
            tp.write_delta_usercmd_key(m, int(argv[2]), prev, to)
            prev = to
        print(tohex(m.bytes()))
    elif cmd == 'cmd-read':
        m = tp.Msg.reader(unhex(argv[2]))
        prev = None
        for _ in range(int(argv[4])):
            prev = tp.read_delta_usercmd_key(m, int(argv[3]), prev)
            print('cmd', ' '.join(str(prev[k]) for k in CMD_KEYS))
    elif cmd == 'snap-read':
        challenge = int(argv[2])
        cmds = [b''] * 64
        ch = tp.Netchan(tp.SIDE_CLIENT)
        reader = tp.ServerMessageReader()
        for op in lines():
            if op[0] == 'cmd':
                cmds[int(op[1]) & 63] = unhex(op[2])
                continue
            got = ch.process(unhex(op[1]))
            if not got:
                continue
            for ev in reader.parse(got[0], tp.client_decode(got[1], got[0], challenge, cmds)):
                if ev[0] == 'snapshot':
                    sn = ev[1]
                    ps = sn['ps']
                    ents = ' '.join('%d:%s' % (n, ','.join('%g' % e['origin[%d]' % i] for i in range(3)))
                                    for n, e in sorted(sn['entities'].items()))
                    print('snap', sn['message_num'], sn['server_time'], sn['delta_num'], sn['flags'],
                          tohex(sn['areabits']), 'ps=%g,%g,%g' % (ps['origin[0]'], ps['origin[1]'], ps['origin[2]']),
                          ents)
                elif ev[0] == 'command':
                    print('command', ev[1], tohex(ev[2].encode('latin-1')))
                elif ev[0] == 'print':
                    print('print', tohex(ev[1].encode('latin-1')))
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
