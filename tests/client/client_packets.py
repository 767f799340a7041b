#!/usr/bin/python3
"""Plays the server for the client's tests: reads the client's packets
(hex, one a line, from standard input) through twproto's own channel and
unscrambling, with the server's command texts given as arguments, and
prints each message's header, reliable commands and user commands.

  client_packets.py CHALLENGE CHECKSUMFEED QPORT SERVER-COMMAND-HEX...

A server command argument "N=HEX" puts the text in slot N (others empty).
Output per message: "msg SERVERID MSGACK RELACK", then "command SEQ TEXT-HEX"
lines, "move OP COUNT", "cmd TIME BUTTONS FORWARD RIGHT UP" lines, "end".
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import twproto as tp  # noqa: E402


def hash_key(text, maxlen):
    total = 0
    for i, c in enumerate(text[:maxlen]):
        if c == 0:
            break
        sc = c - 256 if c >= 128 else c
        total += sc * (119 + i)
    total &= 0xFFFFFFFF
    h = total - (1 << 32) if total & 0x80000000 else total
    return tp.s32(h ^ (h >> 10) ^ (h >> 20))


def main():
    challenge, feed, qport = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    commands = [b''] * 64
    for arg in sys.argv[4:]:
        slot, text = arg.split('=', 1)
        commands[int(slot)] = bytes.fromhex(text)
    chan = tp.Netchan(tp.SIDE_SERVER, qport)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        got = chan.process(bytes.fromhex(line))
        if got is None:
            continue
        _, payload = got
        plain = tp.server_decode(payload, challenge, commands)
        m = tp.Msg.reader(plain)
        server_id, msg_ack, rel_ack = m.read_long(), m.read_long(), m.read_long()
        print('msg %d %d %d' % (server_id, msg_ack, rel_ack))
        while True:
            op = m.read_byte()
            if op == tp.CLC_EOF or op < 0:
                break
            if op == tp.CLC_CLIENTCOMMAND:
                seq = m.read_long()
                print('command %d %s' % (seq, m.read_string().encode('latin-1').hex() or '-'))
                continue
            if op not in (tp.CLC_MOVE, tp.CLC_MOVENODELTA):
                print('bad %d' % op)
                break
            count = m.read_byte()
            print('move %d %d' % (op, count))
            tp.read_delta_eyeinfo(m, None)
            key = tp.s32(feed ^ msg_ack ^ hash_key(commands[rel_ack & 63], 32))
            prev = None
            for _ in range(count):
                cmd = tp.read_delta_usercmd_key(m, key, prev)
                print('cmd %d %d %d %d %d' % (cmd['serverTime'], cmd.get('buttons', 0), cmd.get('forwardmove', 0),
                                              cmd.get('rightmove', 0), cmd.get('upmove', 0)))
                prev = cmd
        print('end')
    return 0


if __name__ == '__main__':
    sys.exit(main())
