#!/usr/bin/python3
"""Reads and writes demo files with twproto's own message code, for the
client's demo tests.

  demo_tool.py walk FILE
      Walks the record chain: every record's sequence and length (each at
      most 49152), the end record (-1, -1), and each message read as the
      client would. Prints "record SEQ LEN" per record, then for the first
      one "gamestate CMDSEQ CLIENTNUM FEED", "configstring I TEXT" lines and
      "baseline N X" lines (N the number, X origin[0]); for later ones
      "snapshot TIME DELTA" per snapshot; at the end "end" or "error TEXT".

  demo_tool.py write FILE SEQ SNAPSHOTS [cut]
      Writes a demo of a gamestate (map "sample", client 2, feed 77) and
      SNAPSHOTS full snapshots 50 ms apart from server time 1000, the first
      record with sequence SEQ. With "cut" the last record loses its tail.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import twproto as tp  # noqa: E402

MAX_MSGLEN = 49152


def walk(path):
    data = open(path, 'rb').read()
    pos = 0
    reader = tp.ServerMessageReader()
    first = True
    while True:
        if len(data) - pos < 8:
            print('error short record head at %d' % pos)
            return 1
        seq, length = struct.unpack_from('<ii', data, pos)
        pos += 8
        if seq == -1 and length == -1:
            print('end')
            return 0 if pos == len(data) else 1
        if length < 0 or length > MAX_MSGLEN:
            print('error length %d' % length)
            return 1
        if len(data) - pos < length:
            print('error truncated record')
            return 1
        payload = data[pos:pos + length]
        pos += length
        print('record %d %d' % (seq, length))
        events = reader.parse(seq, payload)
        for ev in events:
            if ev[0] == 'gamestate':
                print('gamestate %d %d %d' % (reader.server_command_sequence, reader.client_num,
                                              reader.checksum_feed))
                for i in sorted(reader.configstrings):
                    print('configstring %d %s' % (i, reader.configstrings[i]))
                for n in sorted(reader.baselines):
                    print('baseline %d %g' % (n, reader.baselines[n]['netorigin[0]']))
                if not first:
                    print('error gamestate after the first record')
            elif ev[0] == 'snapshot':
                print('snapshot %d %d' % (ev[1]['server_time'], ev[1]['delta_num']))
        first = False


def write(path, seq, snapshots, cut):
    out = bytearray()

    def record(s, payload):
        out.extend(struct.pack('<ii', s, len(payload)))
        out.extend(payload)

    m = tp.Msg()
    m.write_long(0)
    tp.write_gamestate(m, 0, {0: '\\mapname\\sample\\sv_hostname\\demo', 1: '\\sv_serverid\\5'},
                       {7: {'netorigin[0]': 64.0}}, 2, 77)
    m.write_byte(tp.SVC_EOF)
    record(seq, m.bytes())
    ps = {}
    for i in range(snapshots):
        m = tp.Msg()
        m.write_long(0)
        tp.write_snapshot(m, 1000 + 50 * i, ps, [], delta_num=0)
        m.write_byte(tp.SVC_EOF)
        record(seq + 1 + i, m.bytes())
    if cut:
        del out[-3:]
    else:
        out.extend(struct.pack('<ii', -1, -1))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, 'wb').write(out)
    return 0


def main():
    if sys.argv[1] == 'walk':
        return walk(sys.argv[2])
    return write(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), len(sys.argv) > 5 and sys.argv[5] == 'cut')


if __name__ == '__main__':
    sys.exit(main())
