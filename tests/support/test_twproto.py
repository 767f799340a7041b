#!/usr/bin/python3
"""Self-test of twproto, the tests' independent protocol library: worked
cases of the coding rules, round trips and the channel's packet shapes."""
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import twproto as tp  # noqa: E402


class HuffmanTest(unittest.TestCase):
    def test_fixed_tree_code_lengths(self):
        codes = tp.fixed_tree().codes
        self.assertEqual(len(codes[0]), 2)
        self.assertEqual(max(len(c) for c in codes), 11)
        # A complete prefix code once the NYT leaf (the 2^-11 left) counts.
        self.assertEqual(sum(2.0 ** -len(c) for c in codes) + 2.0 ** -11, 1.0)
        seen = set()
        for c in codes:
            for k in range(1, len(c)):
                self.assertNotIn(c[:k], seen)
            seen.add(c)

    def test_fixed_tree_cache_matches_a_fresh_build(self):
        self.assertEqual(tp._build_fixed().codes, tp.fixed_tree().codes)

    def test_adaptive_round_trips(self):
        rnd = random.Random(7)
        cases = [b'a', b'connect "\\name\\x"', bytes(range(256)) * 3,
                 bytes(rnd.randrange(256) for _ in range(2000)), b'\0' * 500]
        for data in cases:
            coded = tp.huff_compress(data)
            self.assertEqual(tp.huff_decompress(coded), data)

    def test_first_byte_is_raw_and_empty_is_unchanged(self):
        coded = tp.huff_compress(b'\xa5')
        # length 1, then the 8 bits of 0xA5 most significant first, packed
        # from the low bit of each byte, plus the closing byte.
        bits = [(0xA5 >> (7 - i)) & 1 for i in range(8)]
        self.assertEqual(coded[:2], b'\x00\x01')
        self.assertEqual(coded[2], sum(b << i for i, b in enumerate(bits)))
        self.assertEqual(len(coded), 4)
        self.assertEqual(tp.huff_compress(b''), b'')
        self.assertEqual(tp.huff_decompress(b''), b'')

    def test_stated_length_is_limited_and_short_input_gives_zeros(self):
        coded = tp.huff_compress(b'abcdef')
        self.assertEqual(tp.huff_decompress(coded, maxsize=3), b'abc')
        lying = b'\x00\x20' + coded[2:]
        out = tp.huff_decompress(lying)
        self.assertEqual(len(out), 32)
        self.assertEqual(out[:6], b'abcdef')


class MsgTest(unittest.TestCase):
    def test_ten_bits_are_two_raw_bits_and_one_code(self):
        m = tp.Msg()
        m.write_bits(0x3FD, 10)    # low bits 01, upper byte 0xFF
        code = tp.fixed_tree().codes[0xFF]
        self.assertEqual(m.bit, 2 + len(code))
        self.assertEqual(m.data[0] & 3, 1)
        r = tp.Msg.reader(m.bytes())
        self.assertEqual(r.read_bits(10), 0x3FD)

    def test_round_trip_of_every_writer(self):
        m = tp.Msg()
        m.write_bits(-5, -7)
        m.write_byte(200)
        m.write_short(-1234)
        m.write_long(-123456789)
        m.write_float(3.25)
        m.write_string('hi % there\xff')
        m.write_bigstring('b' * 3000)
        m.write_angle16(90)
        m.write_coord(-100.03)
        m.write_delta(3, 3, 8)
        m.write_delta(3, 9, 8)
        m.write_deltakey(0x55, 1, 7, 16)
        r = tp.Msg.reader(m.bytes())
        self.assertEqual(r.read_bits(-7), -5)
        self.assertEqual(r.read_byte(), 200)
        self.assertEqual(r.read_short(), -1234)
        self.assertEqual(r.read_long(), -123456789)
        self.assertEqual(r.read_float(), 3.25)
        self.assertEqual(r.read_string(), 'hi . there.')
        self.assertEqual(r.read_bigstring(), 'b' * 3000)
        self.assertAlmostEqual(r.read_angle16(), 90.0, places=3)
        self.assertEqual(r.read_coord(), -100.0)
        self.assertEqual(r.read_delta(3, 8), 3)
        self.assertEqual(r.read_delta(3, 8), 9)
        self.assertEqual(r.read_deltakey(0x55, 1, 16), 7)

    def test_string_limits(self):
        m = tp.Msg()
        m.write_string('x' * 2047)
        m.write_string('y' * 2048)
        r = tp.Msg.reader(m.bytes())
        self.assertEqual(r.read_string(), 'x' * 2047)
        self.assertEqual(r.read_string(), '')

    def test_raw_mode_rules(self):
        m = tp.Msg(oob=True)
        with self.assertRaises(tp.ProtocolError):
            m.write_bits(1, 10)
        r = tp.Msg.reader(b'\1\2\3', oob=True)
        self.assertEqual(r.read_bits(32), 0)
        self.assertGreater(r.readcount, r.cursize)
        r = tp.Msg.reader(b'\xfe\xff', oob=True)
        self.assertEqual(r.read_short(), -2)

    def test_bad_bit_counts_and_overflow(self):
        for bits in (0, 33, -32):
            with self.assertRaises(tp.ProtocolError):
                tp.Msg().write_bits(1, bits)
        m = tp.Msg(maxsize=6)
        m.write_long(-1)
        self.assertFalse(m.overflowed)
        m.write_long(-1)
        self.assertTrue(m.overflowed)

    def test_past_the_end_and_angles(self):
        r = tp.Msg.reader(b'')
        self.assertEqual(r.read_long(), -1)
        self.assertEqual(r.read_float(), -1.0)
        m = tp.Msg()
        m.write_byte(255)
        self.assertEqual(tp.Msg.reader(m.bytes()).read_angle8(), 360.0)


class NetchanTest(unittest.TestCase):
    def test_fragment_boundaries(self):
        cases = [(1299, [1299]), (1300, [1300, 0]), (2600, [1300, 1300, 0]), (3000, [1300, 1300, 400])]
        for length, pieces in cases:
            ch = tp.Netchan(tp.SIDE_SERVER)
            packets = ch.transmit_all(bytes(range(256)) * (length // 256) + bytes(length % 256))
            self.assertEqual(len(packets), len(pieces))
            if len(pieces) == 1:
                self.assertEqual(len(packets[0]), 4 + length)
            else:
                for p, n in zip(packets, pieces):
                    self.assertEqual(int.from_bytes(p[:4], 'little'), 1 | tp.FRAGMENT_BIT)
                    self.assertEqual(int.from_bytes(p[8:10], 'little'), n)
            self.assertEqual(ch.outgoing_sequence, 2)

    def test_reassembly_drops_and_order(self):
        tx = tp.Netchan(tp.SIDE_CLIENT, qport=0x1234)
        rx = tp.Netchan(tp.SIDE_SERVER)
        first = tx.transmit(b'one')[0]
        self.assertEqual(first[4:6], b'\x34\x12')    # qport after the sequence
        self.assertEqual(rx.process(first), (1, b'one'))
        tx.transmit(b'lost')
        msg = bytes(random.Random(1).randrange(256) for _ in range(3000))
        frags = tx.transmit_all(msg)
        self.assertIsNone(rx.process(frags[1]))      # out of place
        self.assertIn('Dropped a message fragment', rx.log)
        self.assertIsNone(rx.process(frags[0]))
        self.assertIsNone(rx.process(frags[1]))
        self.assertEqual(rx.process(frags[2]), (3, msg))
        self.assertEqual(rx.dropped, 1)
        self.assertIsNone(rx.process(frags[2]))      # now out of order
        self.assertIn('Out of order packet 3 at 3', rx.log)

    def test_illegal_fragment_length(self):
        rx = tp.Netchan(tp.SIDE_CLIENT)
        bad = (1 | tp.FRAGMENT_BIT).to_bytes(4, 'little') + b'\0\0\0\0' + (50).to_bytes(2, 'little') + b'short'
        self.assertIsNone(rx.process(bad))
        self.assertIn('illegal fragment length', rx.log)


class ScrambleTest(unittest.TestCase):
    def test_inverse_and_empty_text(self):
        data = bytes(range(40))
        s = tp.scramble(data, 4, 0x5A, 'say hi')
        self.assertNotEqual(s, data)
        self.assertEqual(tp.scramble(s, 4, 0x5A, 'say hi'), data)
        flat = tp.scramble(bytes(10), 0, 0x33, '')
        self.assertEqual(flat, b'\x33' * 10)

    def test_percent_and_high_bytes_count_as_full_stop(self):
        data = bytes(8)
        self.assertEqual(tp.scramble(data, 0, 1, '%\xc8'), tp.scramble(data, 0, 1, '..'))

    def test_client_message_of_twelve_bytes_is_plain(self):
        cmds = ['cmd'] * 64
        m = tp.Msg()
        for v in (1, 2, 3):
            m.write_long(v)
        payload = m.bytes()[:12].ljust(12, b'\1')
        self.assertEqual(tp.client_encode(payload, 99, cmds), payload)
        longer = payload + b'\7'
        enc = tp.client_encode(longer, 99, cmds)
        self.assertEqual(enc[:12], longer[:12])
        self.assertNotEqual(enc[12], 7)

    def test_both_directions_meet(self):
        cmds = ['print "%d"' % i for i in range(64)]
        m = tp.Msg()
        m.write_long(17)               # reliable acknowledge
        m.write_string('payload')
        m.write_byte(tp.SVC_EOF)
        plain = m.bytes()
        sent = tp.server_encode(plain, 0x1234, 41, cmds[17])
        self.assertEqual(tp.client_decode(sent, 41, 0x1234, cmds), plain)
        m = tp.Msg()
        for v in (5, 9, 30):           # server id, message and reliable acks
            m.write_long(v)
        m.write_string('move along')
        plain = m.bytes()
        sent = tp.client_encode(plain, 0x77, cmds)
        self.assertEqual(tp.server_decode(sent, 0x77, cmds), plain)


def bits_of(write):
    m = tp.Msg()
    write(m)
    return m.value_bits


# Values each field type carries, and how far a value may move on the wire.
RANGES = {tp.T_PLAIN: (-9000, 9000), tp.T_ANGLE: (0, 359), tp.T_ANIMTIME: (0, 300),
          tp.T_WEIGHT: (0, 1), tp.T_SCALE: (0, 10), tp.T_ALPHA: (0, 1),
          tp.T_COORD: (-8000, 8000), tp.T_VELOCITY: (-4000, 4000)}
STEP = {tp.T_PLAIN: 0.001, tp.T_ANGLE: 0.09, tp.T_ANIMTIME: 0.0101, tp.T_WEIGHT: 0.0021,
        tp.T_SCALE: 0.0101, tp.T_ALPHA: 0.0021, tp.T_COORD: 0.0626, tp.T_VELOCITY: 0.126}


class EntityDeltaTest(unittest.TestCase):
    def setUp(self):
        self.base = tp.null_entity_state()
        self.base['number'] = 5

    def round_trip(self, frm, to, force=False):
        m = tp.Msg()
        tp.write_delta_entity(m, frm, to, force)
        r = tp.Msg.reader(m.bytes())
        return tp.read_delta_entity(r, frm, tp.read_entity_num(r)), m

    def test_no_change(self):
        self.assertEqual(bits_of(lambda m: tp.write_delta_entity(m, self.base, self.base, False)), 0)
        self.assertEqual(bits_of(lambda m: tp.write_delta_entity(m, self.base, self.base, True)), 12)

    def test_first_row_only(self):
        to = dict(self.base, **{'netorigin[0]': 8.0})
        got, m = self.round_trip(self.base, to)
        r = tp.Msg.reader(m.bytes())
        self.assertEqual(tp.read_entity_num(r), 5)
        self.assertEqual((r.read_bits(1), r.read_bits(1), r.read_bits(8), r.read_bits(1)), (0, 1, 1, 1))
        self.assertEqual(r.read_bits(19), 128)
        self.assertEqual(got['netorigin[0]'], 8.0)
        self.assertEqual(got['origin[0]'], 8.0)

    def test_quantisation_cases(self):
        cases = [  # field, value sent, value read, bits of the value
            ('loopSoundVolume', 4095.0, 4095.0, 1 + 13), ('loopSoundVolume', 4096.0, 4096.0, 1 + 32),
            ('loopSoundVolume', -4097.0, -4097.0, 1 + 32), ('loopSoundVolume', 0.5, 0.5, 1 + 32),
            ('frameInfo[0].time', 400.0, 327.67, 15), ('frameInfo[0].weight', 1.2, 1.0, 8),
            ('netorigin[0]', -100.03, -100.0, 19), ('bone_angles[0][0]', -90.0, -90.0, 13),
            ('netangles[1]', 360.0, 0.0, 12), ('scale', 20.0, 10.23, 10),
        ]
        for field, sent, read, _ in cases:
            to = dict(self.base, **{field: sent})
            got, _ = self.round_trip(self.base, to)
            self.assertAlmostEqual(got[field], read, places=4, msg=field)

    def test_negative_zero_is_the_zero_bit(self):
        base = dict(self.base, **{'loopSoundVolume': 3.0})
        to = dict(base, **{'loopSoundVolume': -0.0})
        got, m = self.round_trip(base, to)
        self.assertEqual(got['loopSoundVolume'], 0.0)
        lc = 60
        # number, two flags, the count, 59 unchanged rows, then changed + zero.
        self.assertEqual(m.value_bits, 10 + 2 + 8 + 59 + 2)
        self.assertEqual(lc, tp.ENTITY_FIELDS.index(('loopSoundVolume', 0, 0)) + 1)

    def test_client_num_keeps_surfaces(self):
        base = dict(self.base, **{'surfaces[31]': 7})
        to = dict(base, clientNum=3)
        got, _ = self.round_trip(base, to)
        self.assertEqual((got['clientNum'], got['surfaces[31]']), (3, 7))

    def test_removal_and_bad_numbers(self):
        self.assertEqual(bits_of(lambda m: tp.write_delta_entity(m, self.base, None, False)), 11)
        got, _ = self.round_trip(self.base, None)
        self.assertEqual(got['number'], 1023)
        with self.assertRaises(tp.ProtocolError):
            tp.write_delta_entity(tp.Msg(), None, dict(self.base, number=1024), True)
        m = tp.Msg()
        tp.write_entity_num(m, 5)
        m.write_bits(0, 1)
        m.write_bits(1, 1)
        m.write_bits(147, 8)
        r = tp.Msg.reader(m.bytes())
        with self.assertRaises(tp.ProtocolError):
            tp.read_delta_entity(r, None, tp.read_entity_num(r))

    def test_random_round_trips_are_exact_on_wire_values(self):
        rnd = random.Random(3)
        frm = self.base
        for _ in range(30):
            to = dict(frm)
            for name, bits, ftype in rnd.sample(tp.ENTITY_FIELDS, 6):
                n = abs(bits)
                if ftype == tp.T_PLAIN and bits:
                    if name.startswith('surfaces['):
                        to[name] = rnd.randrange(256)
                    elif bits < 0:
                        to[name] = rnd.randrange(-(1 << (n - 1)), 1 << (n - 1))
                    else:
                        to[name] = rnd.randrange(1 << n) if n < 32 else rnd.randrange(-2**31, 2**31)
                else:
                    to[name] = rnd.uniform(*RANGES[ftype] if ftype != tp.T_ANGLE or bits > 0 else (-179, 179))
            got, _ = self.round_trip(frm, to)
            for name, bits, ftype in tp.ENTITY_FIELDS:
                self.assertAlmostEqual(got[name], to[name], delta=STEP[ftype], msg=name)
            frm = got


class PlayerAndCommandTest(unittest.TestCase):
    def test_player_state_rules(self):
        ps = {'commandTime': 100, 'stats': [0] * 32}
        self.assertEqual(bits_of(lambda m: tp.write_delta_playerstate(m, ps, ps)), 9)
        to = dict(ps, max_ammo_amount=[0, 0, 0, 50], stats=[70000] + [0] * 31, fov=80.0,
                  **{'origin[2]': -12.5, 'viewangles[1]': 0.25})
        m = tp.Msg()
        tp.write_delta_playerstate(m, ps, to)
        got = tp.read_delta_playerstate(tp.Msg.reader(m.bytes()), ps)
        self.assertEqual(got['stats'][0], 4464)
        self.assertEqual(got['max_ammo_amount'][3], 50)
        self.assertEqual(got['ammo_name_index'], [0] * 16)
        self.assertEqual((got['fov'], got['origin[2]'], got['viewangles[1]']), (80.0, -12.5, 0.25))

    def test_user_commands(self):
        a = {'serverTime': 1000, 'forwardmove': -127, 'buttons': 0x8001, 'angles[1]': -300}
        b = dict(a, serverTime=1016)
        self.assertEqual(bits_of(lambda m: tp.write_delta_usercmd_key(m, 0x1234, a, b)), 10)
        for to in (dict(a, serverTime=1300, upmove=64), dict(a, serverTime=900, rightmove=-1)):
            m = tp.Msg()
            tp.write_delta_usercmd_key(m, 0x4321, a, to)
            self.assertEqual(m.data[0] & 1, 0)        # the full time
            got = tp.read_delta_usercmd_key(tp.Msg.reader(m.bytes()), 0x4321, a)
            for k, v in to.items():
                self.assertEqual(got[k], v, k)

    def test_eyes_and_sounds(self):
        eye = {'ofs': [1, -2, 3], 'angles': [10.0, -5.5]}
        self.assertEqual(bits_of(lambda m: tp.write_delta_eyeinfo(m, eye, eye)), 1)
        m = tp.Msg()
        tp.write_delta_eyeinfo(m, None, eye)
        self.assertEqual(tp.read_delta_eyeinfo(tp.Msg.reader(m.bytes()), None), eye)
        sounds = [{'stop_flag': 1, 'entnum': 1000, 'channel': 3},
                  {'stop_flag': 0, 'streamed': 1, 'origin': [1.0, 2.0, 3.0], 'entnum': 2000, 'channel': 5,
                   'sound_index': 300, 'volume': -1.0, 'min_dist': 64.0, 'pitch': -1.0, 'maxDist': 512.0}]
        m = tp.Msg()
        tp.write_sounds(m, sounds)
        got = tp.read_sounds(tp.Msg.reader(m.bytes()))
        self.assertEqual(got[0], sounds[0])
        self.assertEqual(got[1]['pitch'], 1.0)
        self.assertEqual(got[1]['volume'], -1.0)
        self.assertEqual(got[1]['entnum'], 2000)


class ServerMessageTest(unittest.TestCase):
    def test_gamestate_and_snapshots_round_trip(self):
        ent = dict(tp.null_entity_state(), **{'netorigin[0]': 64.0, 'modelindex': 3})
        m = tp.Msg()
        m.write_long(0)
        tp.write_gamestate(m, 4, {0: '\\sv_hostname\\x', 5: ''}, {7: ent}, 2, 99)
        m.write_byte(tp.SVC_EOF)
        r = tp.ServerMessageReader()
        events = r.parse(1, m.bytes())
        gs = events[1][1]
        self.assertEqual(gs['configstrings'], {0: '\\sv_hostname\\x'})
        self.assertEqual((gs['client_num'], gs['checksum_feed']), (2, 99))
        self.assertEqual(r.baselines[7]['modelindex'], 3)

        ps = {'commandTime': 50, 'origin[0]': 10.0}
        first = {7: dict(ent, **{'netorigin[1]': 8.0}), 9: dict(tp.null_entity_state(), eType=2)}
        m = tp.Msg()
        m.write_long(0)
        tp.write_snapshot(m, 1000, ps, first, baselines=r.baselines, centerprint='hi')
        m.write_byte(tp.SVC_EOF)
        events = r.parse(2, m.bytes())
        snap = events[1][1]
        self.assertEqual(snap['server_time'], 1000)
        self.assertEqual(sorted(snap['entities']), [7, 9])
        self.assertEqual(snap['entities'][7]['netorigin[1]'], 8.0)
        self.assertEqual(events[2], ('print', 'hi'))

        second = {7: dict(first[7], **{'netorigin[0]': 80.0})}
        m = tp.Msg()
        m.write_long(0)
        tp.write_snapshot(m, 1050, dict(ps, commandTime=100), second, old=(ps, first), delta_num=1)
        m.write_byte(tp.SVC_EOF)
        snap = r.parse(3, m.bytes())[1][1]
        self.assertEqual(sorted(snap['entities']), [7], 'entity 9 removed')
        self.assertEqual(snap['entities'][7]['netorigin[0]'], 80.0)
        self.assertEqual(snap['entities'][7]['netorigin[1]'], 8.0)
        self.assertEqual(snap['ps']['commandTime'], 100)
        self.assertEqual(snap['ps']['origin[0]'], 10.0)


class ConnectionlessTest(unittest.TestCase):
    def test_forms(self):
        p = tp.oob_print('getchallenge', tp.DIR_FROM_CLIENT)
        self.assertEqual(p[:5], b'\xff\xff\xff\xff\x02')
        self.assertEqual(tp.parse_oob(p), (2, b'getchallenge'))
        info = b'connect "\\challenge\\5\\qport\\9\\protocol\\8"'
        d = tp.oob_data(info, tp.DIR_FROM_CLIENT)
        self.assertEqual(d[:13], b'\xff\xff\xff\xff\x02connect ')
        self.assertNotEqual(d[13:], info[8:])
        self.assertEqual(tp.parse_oob(d), (2, info))
        self.assertIsNone(tp.parse_oob(b'\x01\x00\x00\x00hi'))


if __name__ == '__main__':
    unittest.main()
