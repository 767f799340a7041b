"""twproto: an independent Python reader and writer of the engine's wire
protocol, used by tests to check the C++ client and server from the outside.
It is written from the protocol's description, not from the engine's code, so
that a fault shared by both of the engine's ends still shows.

Run it with Debian's interpreter (/usr/bin/python3). Import it with
    sys.path.insert(0, "<source>/tests/support"); import twproto

API summary
-----------
Huffman
    fixed_tree()                  the process-wide fixed tree (built once,
                                  cached on disk under $TWPROTO_CACHE or
                                  /tmp, since building it is ~1M steps)
    huff_compress(data)           per-message adaptive code (length + bits)
    huff_decompress(data, maxsize=None)
Messages (class Msg, like the engine's msg_t)
    m = Msg(maxsize=0xC000, oob=False)       a writer
    m = Msg.reader(data, oob=False)          a reader over bytes
    m.write_bits(v, bits) / m.read_bits(bits)   bits < 0 = signed
    write_/read_ byte char short long float string bigstring data
    angle8 angle16 coord delta deltafloat deltakey; read_string_line
    m.bytes()                     the written bytes (cursize of them)
    m.overflowed, m.cursize, m.readcount, m.bit
    m.value_bits                  bits of values written, before coding
    past the end the typed readers give -1 (or -1.0), as the engine's do
Delta coding (records are plain dicts; missing keys read as 0)
    ENTITY_FIELDS, PLAYER_FIELDS  (name, bits, type) in wire order
    null_entity_state()
    write_delta_entity(m, frm, to, force)       frm/to None = absent
    read_entity_num(m); read_delta_entity(m, frm, number)
    write_delta_playerstate(m, frm, to); read_delta_playerstate(m, frm)
    write_delta_usercmd_key(m, key, frm, to); read_delta_usercmd_key(m, key, frm)
    write_delta_eyeinfo(m, frm, to); read_delta_eyeinfo(m, frm)
    write_sounds(m, sounds); read_sounds(m)
Channel (class Netchan: side SIDE_CLIENT or SIDE_SERVER)
    ch = Netchan(side, qport=0)
    ch.transmit(data) -> [packets]; ch.transmit_next_fragment() -> packet
    ch.unsent_fragments; ch.process(packet) -> (sequence, payload) or None
Scrambling (payload = the message without the channel header)
    scramble(data, start, key, text)
    server_encode(payload, challenge, sequence, last_client_command)
    server_decode(payload, challenge, reliable_commands)    a 64-list
    client_encode(payload, challenge, server_commands)      a 64-list
    client_decode(payload, sequence, challenge, reliable_commands)
Connectionless packets
    oob_print(text, direction) / oob_data(data, direction)
    parse_oob(packet) -> (direction, body bytes), body of a data packet
    decoded; DIR_FROM_SERVER = 1, DIR_FROM_CLIENT = 2
Server messages (what a client reads)
    r = ServerMessageReader(); r.parse(sequence, payload) -> events
    r.baselines, r.configstrings, r.snapshots (by message number)
Server messages (what a server writes, for tests playing the server)
    write_gamestate(m, seq, configstrings, baselines, client_num, feed)
    write_snapshot(m, server_time, ps, entities, old=None, delta_num=0, ...)
Operation codes: SVC_* and CLC_* constants.

Errors in hostile input where the engine would drop the connection raise
ProtocolError.
"""

import hashlib
import math
import os
import pickle
import struct

# ---------------------------------------------------------------- constants

SVC_BAD, SVC_NOP, SVC_GAMESTATE, SVC_CONFIGSTRING, SVC_BASELINE = 0, 1, 2, 3, 4
SVC_SERVERCOMMAND, SVC_DOWNLOAD, SVC_SNAPSHOT, SVC_CENTERPRINT = 5, 6, 7, 8
SVC_LOCPRINT, SVC_CGAMEMESSAGE, SVC_EOF = 9, 10, 11
CLC_MOVE, CLC_MOVENODELTA, CLC_CLIENTCOMMAND, CLC_EOF = 2, 3, 4, 5

SIDE_CLIENT, SIDE_SERVER = 0, 1
DIR_FROM_SERVER, DIR_FROM_CLIENT = 1, 2

MAX_MSGLEN = 0xC000
MAX_PACKETLEN = 1400
FRAGMENT_SIZE = 1300
FRAGMENT_BIT = 1 << 31

NYT = 256
INTERNAL = 257


class ProtocolError(Exception):
    """What the engine would treat as a drop error on hostile input."""


def f32(x):
    """Rounds a Python float to single precision, as the engine stores it."""
    return struct.unpack('<f', struct.pack('<f', x))[0]


def float_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def bits_float(v):
    return struct.unpack('<f', struct.pack('<I', v & 0xFFFFFFFF))[0]


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def signed(v, n):
    v &= (1 << n) - 1
    return v - (1 << n) if v & (1 << (n - 1)) else v


# ------------------------------------------------------------------ huffman

# Byte counts the fixed tree is built from, by byte value.
HUFF_COUNTS = [
    250315, 41193, 6292, 7106, 3730, 3750, 6110, 23283, 33317, 6950, 7838, 9714, 9257, 17259, 3949, 1778,
    8288, 1604, 1590, 1663, 1100, 1213, 1238, 1134, 1749, 1059, 1246, 1149, 1273, 4486, 2805, 3472,
    21819, 1159, 1670, 1066, 1043, 1012, 1053, 1070, 1726, 888, 1180, 850, 960, 780, 1752, 3296,
    10630, 4514, 5881, 2685, 4650, 3837, 2093, 1867, 2584, 1949, 1972, 940, 1134, 1788, 1670, 1206,
    5719, 6128, 7222, 6654, 3710, 3795, 1492, 1524, 2215, 1140, 1355, 971, 2180, 1248, 1328, 1195,
    1770, 1078, 1264, 1266, 1168, 965, 1155, 1186, 1347, 1228, 1529, 1600, 2617, 2048, 2546, 3275,
    2410, 3585, 2504, 2800, 2675, 6146, 3663, 2840, 14253, 3164, 2221, 1687, 3208, 2739, 3512, 4796,
    4091, 3515, 5288, 4016, 7937, 6031, 5360, 3924, 4892, 3743, 4566, 4807, 5852, 6400, 6225, 8291,
    23243, 7838, 7073, 8935, 5437, 4483, 3641, 5256, 5312, 5328, 5370, 3492, 2458, 1694, 1821, 2121,
    1916, 1149, 1516, 1367, 1236, 1029, 1258, 1104, 1245, 1006, 1149, 1025, 1241, 952, 1287, 997,
    1713, 1009, 1187, 879, 1099, 929, 1078, 951, 1656, 930, 1153, 1030, 1262, 1062, 1214, 1060,
    1621, 930, 1106, 912, 1034, 892, 1158, 990, 1175, 850, 1121, 903, 1087, 920, 1144, 1056,
    3462, 2240, 4397, 12136, 7758, 1345, 1307, 3278, 1950, 886, 1023, 1112, 1077, 1042, 1061, 1071,
    1484, 1001, 1096, 915, 1052, 995, 1070, 876, 1111, 851, 1059, 805, 1112, 923, 1103, 817,
    1899, 1872, 976, 841, 1127, 956, 1159, 950, 7791, 954, 1289, 933, 1127, 3207, 1020, 927,
    1355, 768, 1040, 745, 952, 805, 1073, 740, 1013, 805, 1008, 796, 996, 1057, 11457, 13504,
]


class HuffTree:
    """The adaptive coder: a tree with a not-yet-transmitted node, a node
    list ordered by weight and leader cells shared by each weight block.
    Nodes are indices into parallel lists; -1 is an empty link; a leader
    cell is an index into `cell`."""

    def __init__(self):
        self.left, self.right, self.parent = [-1], [-1], [-1]
        self.next, self.prev = [-1], [-1]
        self.head, self.weight, self.symbol = [-1], [0], [NYT]
        self.cell = []
        self.free_cells = []
        self.root = 0
        self.list_head = 0
        self.leaf_of = [-1] * 257
        self.leaf_of[NYT] = 0

    def _node(self, symbol, weight):
        for lst in (self.left, self.right, self.parent, self.next, self.prev, self.head):
            lst.append(-1)
        self.weight.append(weight)
        self.symbol.append(symbol)
        return len(self.weight) - 1

    def _new_cell(self, node):
        if self.free_cells:
            c = self.free_cells.pop()
            self.cell[c] = node
            return c
        self.cell.append(node)
        return len(self.cell) - 1

    def _swap(self, a, b):
        pa, pb = self.parent[a], self.parent[b]
        if pa != -1:
            if self.left[pa] == a:
                self.left[pa] = b
            else:
                self.right[pa] = b
        else:
            self.root = b
        if pb != -1:
            if self.left[pb] == b:
                self.left[pb] = a
            else:
                self.right[pb] = a
        else:
            self.root = a
        self.parent[a], self.parent[b] = pb, pa

    def _swap_list(self, a, b):
        nx, pv = self.next, self.prev
        nx[a], nx[b] = nx[b], nx[a]
        pv[a], pv[b] = pv[b], pv[a]
        if nx[a] == a:
            nx[a] = b
        if nx[b] == b:
            nx[b] = a
        if nx[a] != -1:
            pv[nx[a]] = a
        if nx[b] != -1:
            pv[nx[b]] = b
        if pv[a] != -1:
            nx[pv[a]] = a
        if pv[b] != -1:
            nx[pv[b]] = b

    def _increment(self, node):
        # The walk up to the root is a loop; each node's after-step (which
        # runs once its parent is done) is kept for the way back down.
        nx, pv, w, hd, cell = self.next, self.prev, self.weight, self.head, self.cell
        chain = []
        while node != -1:
            if nx[node] != -1 and w[nx[node]] == w[node]:
                lead = cell[hd[node]]
                if lead != self.parent[node]:
                    self._swap(lead, node)
                self._swap_list(lead, node)
            if pv[node] != -1 and w[pv[node]] == w[node]:
                cell[hd[node]] = pv[node]
            else:
                cell[hd[node]] = -1
                self.free_cells.append(hd[node])
            w[node] += 1
            if nx[node] != -1 and w[nx[node]] == w[node]:
                hd[node] = hd[nx[node]]
            else:
                hd[node] = self._new_cell(node)
            par = self.parent[node]
            if par == -1:
                break
            chain.append(node)
            node = par
        for node in reversed(chain):
            par = self.parent[node]
            if pv[node] == par:
                self._swap_list(node, par)
                if cell[hd[node]] == node:
                    cell[hd[node]] = par

    def add_ref(self, b):
        if self.leaf_of[b] != -1:
            self._increment(self.leaf_of[b])
            return
        nyt = self.leaf_of[NYT]
        leaf = self._node(b, 1)
        inner = self._node(INTERNAL, 1)
        lh = self.list_head
        old = self.next[lh]
        self.next[inner] = old
        if old != -1:
            self.prev[old] = inner
            if self.weight[old] == 1:
                self.head[inner] = self.head[old]
            else:
                self.head[inner] = self._new_cell(inner)
        else:
            self.head[inner] = self._new_cell(inner)
        self.next[lh] = inner
        self.prev[inner] = lh
        self.next[leaf] = inner
        self.prev[inner] = leaf
        self.next[lh] = leaf
        self.prev[leaf] = lh
        self.head[leaf] = self.head[inner]
        par = self.parent[nyt]
        if par != -1:
            if self.left[par] == nyt:
                self.left[par] = inner
            else:
                self.right[par] = inner
        else:
            self.root = inner
        self.right[inner] = leaf
        self.left[inner] = nyt
        self.parent[inner] = par
        self.parent[nyt] = inner
        self.parent[leaf] = inner
        self.leaf_of[b] = leaf
        self._increment(par)

    def code(self, node):
        """The bits from the root to a node, root first."""
        bits = []
        while self.parent[node] != -1:
            par = self.parent[node]
            bits.append(1 if self.right[par] == node else 0)
            node = par
        bits.reverse()
        return bits

    def transmit_bits(self, b):
        """An adaptive coder's bits for a byte: its leaf's code, or the NYT
        code and the byte's 8 bits, most significant first."""
        if self.leaf_of[b] == -1:
            return self.code(self.leaf_of[NYT]) + [(b >> (7 - i)) & 1 for i in range(8)]
        return self.code(self.leaf_of[b])


class FixedTree:
    """The fixed tree as a code table and a decoding table, so messages do
    not walk a Python object graph per bit."""

    def __init__(self, codes, left, right, symbol, root):
        self.codes = codes          # byte -> tuple of bits
        self.left, self.right, self.symbol, self.root = left, right, symbol, root


_fixed = None


def _build_fixed():
    t = HuffTree()
    for b in range(256):
        for _ in range(HUFF_COUNTS[b]):
            t.add_ref(b)
    codes = [tuple(t.code(t.leaf_of[b])) for b in range(256)]
    return FixedTree(codes, t.left, t.right, t.symbol, t.root)


def fixed_tree():
    global _fixed
    if _fixed is None:
        with open(__file__, 'rb') as f:
            tag = hashlib.sha1(f.read()).hexdigest()[:16]
        folder = os.environ.get('TWPROTO_CACHE') or '/tmp'
        path = os.path.join(folder, 'twproto-huff-%s.pickle' % tag)
        try:
            with open(path, 'rb') as f:
                _fixed = FixedTree(*pickle.load(f))
        except (OSError, EOFError, pickle.PickleError, TypeError, ValueError):
            _fixed = _build_fixed()
            tmp = '%s.%d' % (path, os.getpid())
            try:
                with open(tmp, 'wb') as f:
                    pickle.dump((_fixed.codes, _fixed.left, _fixed.right, _fixed.symbol, _fixed.root), f)
                os.replace(tmp, path)
            except OSError:
                pass
    return _fixed


def _get_bit(data, pos):
    i = pos >> 3
    return (data[i] >> (pos & 7)) & 1 if i < len(data) else 0


def _put_bit(data, pos, bit):
    i = pos >> 3
    while len(data) <= i:
        data.append(0)
    if pos & 7 == 0:
        data[i] = 0
    data[i] |= bit << (pos & 7)


def huff_compress(data):
    """Adaptive coding of bytes: a big-endian 16-bit length and the bits.
    The packet forms apply it from a byte offset; see oob_data."""
    size = len(data)
    if size <= 0:
        return bytes(data)
    out = bytearray([(size >> 8) & 0xFF, size & 0xFF])
    pos = 16
    t = HuffTree()
    for b in data:
        for bit in t.transmit_bits(b):
            _put_bit(out, pos, bit)
            pos += 1
        t.add_ref(b)
    pos += 8
    n = pos >> 3
    while len(out) < n:
        out.append(0)
    return bytes(out[:n])


def huff_decompress(data, maxsize=None):
    """Reverse of huff_compress; maxsize limits the stated length as the
    receiving buffer would (default: no limit). Input that runs out gives
    zero bytes up to the stated length."""
    size = len(data)
    if size <= 0:
        return bytes(data)
    length = (data[0] << 8) | (data[1] if size > 1 else 0)
    if maxsize is not None:
        length = min(length, maxsize)
    t = HuffTree()
    out = bytearray(length)
    pos = 16
    for j in range(length):
        if (pos >> 3) > size:
            break
        node = t.root
        while node != -1 and t.symbol[node] == INTERNAL:
            node = t.right[node] if _get_bit(data, pos) else t.left[node]
            pos += 1
        sym = 0 if node == -1 else t.symbol[node]
        if sym == NYT:
            sym = 0
            for _ in range(8):
                sym = (sym << 1) | _get_bit(data, pos)
                pos += 1
        out[j] = sym
        t.add_ref(sym)
    return bytes(out)


# ----------------------------------------------------------------- messages

class Msg:
    """A message buffer in bit-stream (Huffman) or raw byte mode, with the
    engine's position rules: after a write cursize = (bit >> 3) + 1, after a
    read readcount = (bit >> 3) + 1."""

    def __init__(self, maxsize=MAX_MSGLEN, oob=False):
        self.data = bytearray()
        self.maxsize = maxsize
        self.cursize = 0
        self.readcount = 0
        self.bit = 0
        self.oob = oob
        self.overflowed = False
        self.value_bits = 0     # bits of values written, before coding

    @classmethod
    def reader(cls, data, oob=False):
        m = cls(maxsize=len(data), oob=oob)
        m.data = bytearray(data)
        m.cursize = len(data)
        return m

    def bytes(self):
        return bytes(self.data[:self.cursize]).ljust(self.cursize, b'\0')

    # --- the two primitives

    def write_bits(self, value, bits):
        if self.maxsize - self.cursize < 4:
            self.overflowed = True
            return
        if bits == 0 or bits < -31 or bits > 32:
            raise ProtocolError('MSG_WriteBits: bad bits %i' % bits)
        n = -bits if bits < 0 else bits
        self.value_bits += n
        if self.oob:
            if n not in (8, 16, 32):
                raise ProtocolError("can't write %d bits" % n)
            if self.cursize + n // 8 > self.maxsize:
                self.overflowed = True
                return
            raw = (value & ((1 << n) - 1)).to_bytes(n // 8, 'little')
            del self.data[self.cursize:]
            self.data.extend(raw)
            self.cursize += n // 8
            self.bit += n
            return
        value &= (1 << n) - 1
        low = n & 7
        for i in range(low):
            _put_bit(self.data, self.bit, (value >> i) & 1)
            self.bit += 1
        value >>= low
        codes = fixed_tree().codes
        for _ in range(n >> 3):
            for b in codes[value & 0xFF]:
                _put_bit(self.data, self.bit, b)
                self.bit += 1
            value >>= 8
        self.cursize = (self.bit >> 3) + 1

    def read_bits(self, bits):
        n = -bits if bits < 0 else bits
        if self.oob:
            if n not in (8, 16, 32):
                raise ProtocolError("can't read %d bits" % n)
            if self.readcount + n // 8 > self.cursize:
                self.readcount = self.cursize + 1
                return 0
            v = int.from_bytes(self.data[self.readcount:self.readcount + n // 8], 'little')
            self.readcount += n // 8
            self.bit += n
            if n == 16:
                v = signed(v, 16)
            elif n == 32:
                v = s32(v)
            return v
        data = self.data
        value = 0
        low = n & 7
        for i in range(low):
            value |= _get_bit(data, self.bit) << i
            self.bit += 1
        t = fixed_tree()
        left, right, symbol = t.left, t.right, t.symbol
        for k in range(n >> 3):
            node = t.root
            pos = self.bit
            while node != -1 and symbol[node] == INTERNAL:
                node = right[node] if _get_bit(data, pos) else left[node]
                pos += 1
            if node == -1:
                sym = 0
            else:
                sym = symbol[node]
                self.bit = pos
            value |= sym << (low + 8 * k)
        self.readcount = (self.bit >> 3) + 1
        if bits < 0 and value & (1 << (n - 1)):
            value |= -1 << n
        elif n == 32:
            value = s32(value)
        return value

    def _past_end(self):
        return self.readcount > self.cursize

    # --- writers

    def write_byte(self, v):
        self.write_bits(v, 8)

    def write_short(self, v):
        self.write_bits(v, 16)

    def write_long(self, v):
        self.write_bits(v, 32)

    def write_float(self, x):
        self.write_bits(float_bits(x), 32)

    def write_data(self, data):
        for b in data:
            self.write_byte(b)

    def _write_text(self, s, limit, warning):
        if s is None:
            self.write_byte(0)
            return
        if isinstance(s, str):
            s = s.encode('latin-1')
        if len(s) >= limit:
            print(warning)
            self.write_byte(0)
            return
        self.write_data(s + b'\0')

    def write_string(self, s):
        self._write_text(s, 2048, 'MSG_WriteString: MAX_STRING_CHARS')

    def write_bigstring(self, s):
        self._write_text(s, 8192, 'MSG_WriteString: BIG_INFO_STRING')

    def write_angle8(self, a):
        self.write_byte(int(f32(a * 256 / 360)) & 0xFF)

    def write_angle16(self, a):
        self.write_short(int(f32(a * 65536 / 360)) & 0xFFFF)

    def write_coord(self, x):
        self.write_bits(_coord_bits(x), 19)

    def write_delta(self, old, new, bits):
        if old == new:
            self.write_bits(0, 1)
        else:
            self.write_bits(1, 1)
            self.write_bits(new, bits)

    def write_deltafloat(self, old, new):
        if float_bits(old) == float_bits(new):
            self.write_bits(0, 1)
        else:
            self.write_bits(1, 1)
            self.write_float(new)

    def write_deltakey(self, key, old, new, bits):
        if old == new:
            self.write_bits(0, 1)
        else:
            self.write_bits(1, 1)
            self.write_bits(new ^ key, bits)

    # --- readers (-1 past the end)

    def _typed(self, bits):
        v = self.read_bits(bits)
        return -1 if self._past_end() else v

    def read_char(self):
        return self._typed(-8)

    def read_byte(self):
        return self._typed(8)

    def read_short(self):
        return self._typed(-16)

    def read_long(self):
        return self._typed(32)

    def read_float(self):
        v = self.read_bits(32)
        return -1.0 if self._past_end() else bits_float(v)

    def read_data(self, count):
        return bytes(self.read_byte() & 0xFF for _ in range(count))

    def _read_text(self, limit, stop_at_newline=False):
        out = bytearray()
        while len(out) < limit - 1:
            c = self.read_byte()
            if c == -1 or c == 0:
                break
            if stop_at_newline and c == 0x0A:
                break
            if c == ord('%') or c >= 128:
                c = ord('.')
            out.append(c)
        return out.decode('latin-1')

    def read_string(self):
        return self._read_text(2048)

    def read_bigstring(self):
        return self._read_text(8192)

    def read_string_line(self):
        return self._read_text(2048, True)

    def read_angle8(self):
        return f32(self.read_byte() * 360 / 255)

    def read_angle16(self):
        return f32(self.read_short() * 360 / 65536)

    def read_coord(self):
        return _coord_value(self.read_bits(19))

    def read_delta(self, old, bits):
        return self.read_bits(bits) if self.read_bits(1) else old

    def read_deltafloat(self, old):
        return self.read_float() if self.read_bits(1) else old

    def read_deltakey(self, key, old, bits):
        if self.read_bits(1):
            n = -bits if bits < 0 else bits
            return (self.read_bits(bits) ^ key) & ((1 << n) - 1)
        return old


# ------------------------------------------------------------- field coders

# Field types of the delta tables.
T_PLAIN, T_ANGLE, T_ANIMTIME, T_WEIGHT, T_SCALE, T_ALPHA, T_COORD, T_VELOCITY = 0, 1, 2, 3, 4, 5, 6, 8


def _coord_bits(x):
    c = int(f32(x * 16))
    if x < 0:
        return ((-c) & 0x3FFFF) | 0x40000
    return c & 0x3FFFF


def _coord_value(v):
    mag = f32((v & 0x3FFFF) / 16)
    return -mag if v & 0x40000 else mag


def _velocity_bits(x):
    c = int(f32(x * 8))
    if x < 0:
        return ((-c) & 0xFFFF) + 0x10000
    return c & 0xFFFF


def _velocity_value(v):
    mag = f32((v & 0xFFFF) / 8)
    return -mag if v & 0x10000 else mag


def _clamp(v, top):
    return 0 if v < 0 else top if v > top else v


def _write_typed(m, value, bits, ftype):
    """A changed field's value by its type (the plain form without the
    entity table's leading zero bit)."""
    if ftype == T_PLAIN:
        if bits == 0:
            value = f32(value)
            if math.isfinite(value) and value == int(value) and 0 <= int(value) + 4096 < 8192:
                m.write_bits(0, 1)
                m.write_bits(int(value) + 4096, 13)
            else:
                m.write_bits(1, 1)
                m.write_float(value)
        else:
            m.write_bits(value, bits)
    elif ftype == T_ANGLE:
        a = f32(value)
        if bits < 0:
            m.write_bits(1 if a < 0 else 0, 1)
            a = abs(a)
            n = -bits - 1
        else:
            n = bits
        m.write_bits(int(f32(a * (1 << n) / 360)) & ((1 << n) - 1), n)
    elif ftype == T_ANIMTIME:
        m.write_bits(_clamp(int(f32(f32(value) * f32(100))), 32767), 15)
    elif ftype in (T_WEIGHT, T_ALPHA):
        m.write_bits(_clamp(int(f32(f32(f32(value) * f32(255)) + 0.5)), 255), 8)
    elif ftype == T_SCALE:
        m.write_bits(_clamp(int(f32(f32(value) * f32(100))), 1023), 10)
    elif ftype == T_COORD:
        m.write_bits(_coord_bits(f32(value)), 19)
    elif ftype == T_VELOCITY:
        m.write_bits(_velocity_bits(f32(value)), 17)
    else:
        raise ProtocolError('unrecognized field type %i' % ftype)


def _read_typed(m, bits, ftype):
    if ftype == T_PLAIN:
        if bits == 0:
            if m.read_bits(1):
                return bits_float(m.read_bits(32))
            return float(m.read_bits(13) - 4096)
        return m.read_bits(bits)
    if ftype == T_ANGLE:
        neg = False
        if bits < 0:
            neg = m.read_bits(1) == 1
            n = -bits - 1
        else:
            n = bits
        a = f32(m.read_bits(n) * 360 / (1 << n))
        return -a if neg else a
    if ftype == T_ANIMTIME:
        return f32(m.read_bits(15) * f32(0.01))
    if ftype in (T_WEIGHT, T_ALPHA):
        return f32(m.read_bits(8) / 255)
    if ftype == T_SCALE:
        return f32(m.read_bits(10) * f32(0.01))
    if ftype == T_COORD:
        return _coord_value(m.read_bits(19))
    if ftype == T_VELOCITY:
        return _velocity_value(m.read_bits(17))
    raise ProtocolError('unrecognized field type %i' % ftype)


# ------------------------------------------------------------------ channel

class Netchan:
    """One end of a sequenced channel. transmit() gives the packets to send
    (a message of 1300 bytes or more gives its first fragment; call
    transmit_next_fragment() while unsent_fragments); process() takes a
    received packet and gives (sequence, payload) for a whole new message,
    None for one to discard. The payload is the message without the
    channel header."""

    def __init__(self, side, qport=0):
        self.side = side
        self.qport = qport & 0xFFFF
        self.incoming_sequence = 0
        self.outgoing_sequence = 1
        self.dropped = 0
        self.fragment_sequence = 0
        self.fragment_buffer = bytearray()
        self.unsent_fragments = False
        self.unsent_start = 0
        self.unsent = b''
        self.log = []           # what the engine prints under showdrop

    def _header(self, sequence):
        h = struct.pack('<I', sequence & 0xFFFFFFFF)
        if self.side == SIDE_CLIENT:
            h += struct.pack('<H', self.qport)
        return h

    def transmit(self, data):
        data = bytes(data)
        if len(data) > MAX_MSGLEN:
            raise ProtocolError('Netchan_Transmit: length = %d' % len(data))
        self.unsent_start = 0
        if len(data) >= FRAGMENT_SIZE:
            self.unsent_fragments = True
            self.unsent = data
            return [self.transmit_next_fragment()]
        packet = self._header(self.outgoing_sequence) + data
        self.outgoing_sequence += 1
        return [packet]

    def transmit_all(self, data):
        """Every packet of a message, fragments included."""
        packets = self.transmit(data)
        while self.unsent_fragments:
            packets.append(self.transmit_next_fragment())
        return packets

    def transmit_next_fragment(self):
        length = min(len(self.unsent) - self.unsent_start, FRAGMENT_SIZE)
        packet = (self._header(self.outgoing_sequence | FRAGMENT_BIT)
                  + struct.pack('<IH', self.unsent_start, length)
                  + self.unsent[self.unsent_start:self.unsent_start + length])
        self.unsent_start += length
        if self.unsent_start == len(self.unsent) and length != FRAGMENT_SIZE:
            self.outgoing_sequence += 1
            self.unsent_fragments = False
        return packet

    def process(self, packet, maxsize=MAX_MSGLEN):
        m = Msg.reader(packet, oob=True)
        sequence = m.read_bits(32) & 0xFFFFFFFF
        if self.side == SIDE_SERVER:
            m.read_bits(16)
        fragmented = bool(sequence & FRAGMENT_BIT)
        if fragmented:
            sequence &= ~FRAGMENT_BIT
            start = m.read_bits(32)
            length = m.read_bits(16)
        if s32(sequence) <= s32(self.incoming_sequence):
            self.log.append('Out of order packet %i at %i' % (sequence, self.incoming_sequence))
            return None
        self.dropped = sequence - (self.incoming_sequence + 1)
        if self.dropped > 0:
            self.log.append('Dropped %i packets at %i' % (self.dropped, sequence))
        if not fragmented:
            self.incoming_sequence = sequence
            return sequence, bytes(packet[m.readcount:])
        if sequence != self.fragment_sequence:
            self.fragment_sequence = sequence
            self.fragment_buffer = bytearray()
        if start != len(self.fragment_buffer):
            self.log.append('Dropped a message fragment')
            return None
        if (length < 0 or m.readcount + length > len(packet)
                or len(self.fragment_buffer) + length > MAX_MSGLEN):
            self.log.append('illegal fragment length')
            return None
        self.fragment_buffer += packet[m.readcount:m.readcount + length]
        if length == FRAGMENT_SIZE:
            return None
        if len(self.fragment_buffer) + 4 > maxsize:
            self.log.append('fragmentLength %i > msg->maxsize' % len(self.fragment_buffer))
            return None
        payload = bytes(self.fragment_buffer)
        self.fragment_buffer = bytearray()
        self.incoming_sequence = sequence
        return sequence, payload


# --------------------------------------------------------------- scrambling

def scramble(data, start, key, text):
    """The running-key scramble of bytes start.. with the characters of
    text (bytes or str, read up to its first zero); its own inverse."""
    if isinstance(text, str):
        text = text.encode('latin-1')
    text = bytes(text).split(b'\0', 1)[0]
    out = bytearray(data)
    key &= 0xFF
    j = 0
    for i in range(start, len(out)):
        if j >= len(text):
            j = 0
        c = text[j] if text else 0
        j += 1
        if c >= 128 or c == ord('%'):
            c = ord('.')
        key ^= (c << (i & 1)) & 0xFF
        out[i] ^= key
    return bytes(out)


def _three_longs(payload):
    m = Msg.reader(payload)
    return m.read_bits(32), m.read_bits(32), m.read_bits(32)


def server_encode(payload, challenge, sequence, last_client_command):
    """A server message (svc_EOF included) as the server sends it with the
    channel sequence it goes out with."""
    if len(payload) < 4:
        return bytes(payload)
    return scramble(payload, 4, (challenge ^ sequence) & 0xFF, last_client_command)


def client_decode(payload, sequence, challenge, reliable_commands):
    """Unscrambles a server message received with the given sequence;
    reliable_commands are the client's 64 command texts."""
    ack = Msg.reader(payload).read_bits(32)
    text = reliable_commands[ack & 63]
    return scramble(payload, 4, (sequence & 0xFF) ^ (challenge & 0xFF), text)


def client_encode(payload, challenge, server_commands):
    """A client message (clc_EOF included) as the client sends it;
    server_commands are the 64 server command texts it holds."""
    if len(payload) <= 12:
        return bytes(payload)
    server_id, message_ack, reliable_ack = _three_longs(payload)
    key = (server_id ^ challenge ^ message_ack) & 0xFF
    return scramble(payload, 12, key, server_commands[reliable_ack & 63])


def server_decode(payload, challenge, reliable_commands):
    """Unscrambles a client message; reliable_commands are the 64 server
    command texts the server queued for that client."""
    server_id, message_ack, reliable_ack = _three_longs(payload)
    key = (challenge ^ server_id ^ message_ack) & 0xFF
    return scramble(payload, 12, key, reliable_commands[reliable_ack & 63])


# ----------------------------------------------------------- connectionless

OOB_MARKER = b'\xff\xff\xff\xff'
OOB_CODED_FROM = 13


def oob_print(text, direction):
    if isinstance(text, str):
        text = text.encode('latin-1')
    return OOB_MARKER + bytes([direction]) + text


def oob_data(data, direction):
    """A connectionless data packet: its bytes from 13 on (after the marker,
    the direction and "connect ") adaptively coded."""
    plain = OOB_MARKER + bytes([direction]) + bytes(data)
    if len(plain) <= OOB_CODED_FROM:
        return plain
    return plain[:OOB_CODED_FROM] + huff_compress(plain[OOB_CODED_FROM:])


def parse_oob(packet, coded=None):
    """(direction, body) of a connectionless packet, None when it is not
    one. The body of a client's "connect" packet (or coded=True) is
    decoded; the server's "connectResponse" is plain text."""
    if len(packet) < 5 or packet[:4] != OOB_MARKER:
        return None
    body = packet[5:]
    if coded is None:
        coded = body[:7] == b'connect' and packet[4] == DIR_FROM_CLIENT
    if coded and len(packet) > OOB_CODED_FROM:
        body = packet[5:OOB_CODED_FROM] + huff_decompress(packet[OOB_CODED_FROM:])
    return packet[4], bytes(body)


# ------------------------------------------------------------ entity deltas

def _table(text):
    rows = []
    for line in text.strip().splitlines():
        name, bits, ftype = line.split()
        rows.append((name, int(bits), int(ftype)))
    return rows


def _expand(table):
    """'surfaces[6..31] 8 0' style rows into one row per entry."""
    out = []
    for line in table.strip().splitlines():
        name, bits, ftype = line.split()
        if '..' in name:
            base, rng = name.split('[', 1)
            rng, rest = rng.split(']', 1)
            lo, hi = (int(x) for x in rng.split('..'))
            out.extend('%s[%d]%s %s %s' % (base, i, rest, bits, ftype) for i in range(lo, hi + 1))
        else:
            out.append(line.strip())
    return '\n'.join(out)


# Wire order of an entity's fields: (name, bits, type).
ENTITY_FIELDS = _table(_expand('''
netorigin[0] 0 6
netorigin[1] 0 6
netangles[1] 12 1
frameInfo[0].time 0 2
frameInfo[1].time 0 2
bone_angles[0][0] -13 1
bone_angles[3][0] -13 1
bone_angles[1][0] -13 1
bone_angles[2][0] -13 1
netorigin[2] 0 6
frameInfo[0].weight 0 3
frameInfo[1].weight 0 3
frameInfo[2].time 0 2
frameInfo[3].time 0 2
frameInfo[0].index 12 0
frameInfo[1].index 12 0
actionWeight 0 3
frameInfo[2].weight 0 3
frameInfo[3].weight 0 3
frameInfo[2].index 12 0
frameInfo[3].index 12 0
eType 8 0
modelindex 16 0
parent 16 0
constantLight 32 0
renderfx 32 0
bone_tag[0..4] -8 0
scale 0 4
alpha 0 5
usageIndex 16 0
eFlags 16 0
solid 32 0
netangles[2] 12 1
netangles[0] 12 1
tag_num 10 0
bone_angles[1][2] -13 1
attach_use_angles 1 0
origin2[1] 0 6
origin2[0] 0 6
origin2[2] 0 6
bone_angles[0][2] -13 1
bone_angles[2][2] -13 1
bone_angles[3][2] -13 1
surfaces[0..3] 8 0
bone_angles[0][1] -13 1
surfaces[4..5] 8 0
pos.trTime 32 0
pos.trDelta[0..2] 0 8
loopSound 16 0
loopSoundVolume 0 0
loopSoundMinDist 0 0
loopSoundMaxDist 0 0
loopSoundPitch 0 0
loopSoundFlags 8 0
attach_offset[0..2] 0 0
beam_entnum 16 0
skinNum 16 0
wasframe 10 0
frameInfo[4..15].index 12 0
frameInfo[4..15].time 0 2
frameInfo[4..15].weight 0 3
bone_angles[1][1] -13 1
bone_angles[2][1] -13 1
bone_angles[3][1] -13 1
bone_angles[4][0] -13 1
bone_angles[4][1] -13 1
bone_angles[4][2] -13 1
clientNum 8 0
groundEntityNum 10 0
shader_data[0..1] 0 0
shader_time 0 0
eyeVector[0..2] 0 0
surfaces[6..31] 8 0
'''))
assert len(ENTITY_FIELDS) == 146

MAX_GENTITIES = 1024
ENTITYNUM_NONE = 1023


def _is_float(bits, ftype):
    return ftype != T_PLAIN or bits == 0


def _stored(name, bits, ftype, value):
    """A field's value as it is stored and compared: float fields as their
    32 bits, surfaces as one byte, other integers as 32 bits."""
    if _is_float(bits, ftype):
        return float_bits(value)
    if name.startswith('surfaces['):
        return value & 0xFF
    return value & 0xFFFFFFFF


def _field_default(name, bits, ftype):
    return 0.0 if _is_float(bits, ftype) else 0


def null_entity_state():
    s = {name: _field_default(name, bits, ftype) for name, bits, ftype in ENTITY_FIELDS}
    s.update({'number': 0, 'scale': 1.0, 'alpha': 1.0, 'parent': ENTITYNUM_NONE,
              'tag_num': -1, 'constantLight': 0xFFFFFF, 'renderfx': 16})
    for i in range(5):
        s['bone_tag[%d]' % i] = -1
    return s


def _get(state, name, bits, ftype):
    return state.get(name, _field_default(name, bits, ftype))


def write_entity_num(m, number):
    n = signed(number, 16)
    m.write_bits(int(n - 1024 * int(n / 1024)), 10)   # C remainder


def read_entity_num(m):
    return m.read_bits(10) % 1024


def write_delta_entity(m, frm, to, force):
    """The delta from frm to to (dicts); to None removes frm's entity."""
    if to is None:
        if frm is not None:
            write_entity_num(m, frm['number'])
            m.write_bits(1, 1)
        return
    if to['number'] < 0 or to['number'] >= MAX_GENTITIES:
        raise ProtocolError('MSG_WriteDeltaEntity: Bad entity number: %i' % to['number'])
    frm = frm or {}
    lc = 0
    for i, (name, bits, ftype) in enumerate(ENTITY_FIELDS):
        if _stored(name, bits, ftype, _get(frm, name, bits, ftype)) != _stored(name, bits, ftype, _get(to, name, bits, ftype)):
            lc = i + 1
    if lc == 0:
        if force:
            write_entity_num(m, to['number'])
            m.write_bits(0, 1)
            m.write_bits(0, 1)
        return
    write_entity_num(m, to['number'])
    m.write_bits(0, 1)
    m.write_bits(1, 1)
    m.write_bits(lc, 8)
    for name, bits, ftype in ENTITY_FIELDS[:lc]:
        old, new = _get(frm, name, bits, ftype), _get(to, name, bits, ftype)
        if _stored(name, bits, ftype, old) == _stored(name, bits, ftype, new):
            m.write_bits(0, 1)
            continue
        m.write_bits(1, 1)
        if ftype == T_PLAIN:
            # Entity plain fields say "zero" in one bit.
            if (float_bits(new) & 0x7FFFFFFF if bits == 0 else new) == 0:
                m.write_bits(0, 1)
                continue
            m.write_bits(1, 1)
        _write_typed(m, new, bits, ftype)


def read_delta_entity(m, frm, number):
    """The entity after its number (already read): a new dict. A removed
    entity comes back as all zero with number 1023 and 'removed' True."""
    if number < 0 or number >= MAX_GENTITIES:
        raise ProtocolError('Bad delta entity number: %i' % number)
    frm = frm or {}
    if m.read_bits(1):
        to = {name: _field_default(name, bits, ftype) for name, bits, ftype in ENTITY_FIELDS}
        to.update(number=ENTITYNUM_NONE, removed=True)
        return to
    if not m.read_bits(1):
        to = dict(frm)
        to['number'] = number
        to.pop('removed', None)
        return to
    lc = m.read_bits(8)
    if lc > len(ENTITY_FIELDS):
        raise ProtocolError('MSG_ReadDeltaEntity: number of changed fields (%i) is higher than '
                            'total field count (%i)' % (lc, len(ENTITY_FIELDS)))
    to = {}
    for i, (name, bits, ftype) in enumerate(ENTITY_FIELDS):
        if i < lc and m.read_bits(1):
            if ftype == T_PLAIN and not m.read_bits(1):
                value = _field_default(name, bits, ftype)
            else:
                value = _read_typed(m, bits, ftype)
                if name.startswith('surfaces['):
                    value &= 0xFF
            to[name] = value
        else:
            to[name] = _get(frm, name, bits, ftype)
    to['number'] = number
    for i in range(3):
        to['origin[%d]' % i] = to['netorigin[%d]' % i]
        to['angles[%d]' % i] = to['netangles[%d]' % i]
    return to


# ------------------------------------------------------------ player states

PLAYER_FIELDS = _table('''
commandTime 32 0
origin[0] 0 6
origin[1] 0 6
viewangles[1] 0 0
velocity[1] 0 8
velocity[0] 0 8
viewangles[0] 0 0
pm_time -16 0
origin[2] 0 6
velocity[2] 0 8
iViewModelAnimChanged 2 0
damage_angles[0] -13 1
damage_angles[1] -13 1
damage_angles[2] -13 1
speed 16 0
delta_angles[1] 16 0
viewheight -8 0
groundEntityNum 10 0
delta_angles[0] 16 0
iViewModelAnim 4 0
fov 0 0
current_music_mood 8 0
gravity 16 0
fallback_music_mood 8 0
music_volume 0 0
pm_flags 16 0
clientNum 8 0
fLeanAngle 0 0
blend[3] 0 0
blend[0] 0 0
pm_type 8 0
feetfalling 8 0
camera_angles[0] 16 1
camera_angles[1] 16 1
camera_angles[2] 16 1
camera_origin[0] 0 6
camera_origin[1] 0 6
camera_origin[2] 0 6
camera_posofs[0] 0 6
camera_posofs[2] 0 6
camera_time 0 0
bobCycle 8 0
delta_angles[2] 16 0
viewangles[2] 0 0
music_volume_fade_time 0 0
reverb_type 6 0
reverb_level 0 0
blend[1] 0 0
blend[2] 0 0
camera_offset[0] 0 0
camera_offset[1] 0 0
camera_offset[2] 0 0
camera_posofs[1] 0 6
camera_flags 16 0
''')
assert len(PLAYER_FIELDS) == 54

# The arrays sent behind masks, in wire order: (name, entries, mask bits).
PLAYER_ARRAYS = [('stats', 32, 32), ('activeItems', 8, 8), ('ammo_amount', 16, 16),
                 ('ammo_name_index', 16, 16), ('max_ammo_amount', 16, 16)]


def write_delta_playerstate(m, frm, to):
    """frm None is the all-zero base. Arrays are lists under their names."""
    frm = frm or {}
    lc = 0
    for i, (name, bits, ftype) in enumerate(PLAYER_FIELDS):
        if _stored(name, bits, ftype, _get(frm, name, bits, ftype)) != _stored(name, bits, ftype, _get(to, name, bits, ftype)):
            lc = i + 1
    m.write_bits(lc, 8)
    for name, bits, ftype in PLAYER_FIELDS[:lc]:
        old, new = _get(frm, name, bits, ftype), _get(to, name, bits, ftype)
        if _stored(name, bits, ftype, old) == _stored(name, bits, ftype, new):
            m.write_bits(0, 1)
        else:
            m.write_bits(1, 1)
            _write_typed(m, new, bits, ftype)
    masks = []
    for name, count, _ in PLAYER_ARRAYS:
        old = list(frm.get(name, [])) + [0] * count
        new = list(to.get(name, [])) + [0] * count
        masks.append(sum(1 << i for i in range(count) if (old[i] ^ new[i]) & 0xFFFFFFFF))
    if not any(masks):
        m.write_bits(0, 1)
        return
    m.write_bits(1, 1)
    for (name, count, mbits), mask in zip(PLAYER_ARRAYS, masks):
        if not mask:
            m.write_bits(0, 1)
            continue
        m.write_bits(1, 1)
        m.write_bits(mask, mbits)
        new = list(to.get(name, [])) + [0] * count
        for i in range(count):
            if mask & (1 << i):
                m.write_bits(new[i], 16)


def read_delta_playerstate(m, frm):
    frm = frm or {}
    to = {name: _get(frm, name, bits, ftype) for name, bits, ftype in PLAYER_FIELDS}
    for name, count, _ in PLAYER_ARRAYS:
        to[name] = (list(frm.get(name, [])) + [0] * count)[:count]
    lc = m.read_bits(8)
    if lc > len(PLAYER_FIELDS):
        raise ProtocolError('playerstate change count %i above %i' % (lc, len(PLAYER_FIELDS)))
    for name, bits, ftype in PLAYER_FIELDS[:lc]:
        if m.read_bits(1):
            to[name] = _read_typed(m, bits, ftype)
    if m.read_bits(1):
        for name, count, mbits in PLAYER_ARRAYS:
            if not m.read_bits(1):
                continue
            mask = m.read_bits(mbits) & ((1 << mbits) - 1)
            for i in range(count):
                if mask & (1 << i):
                    to[name][i] = m.read_bits(-16)
    return to


# ---------------------------------------------- user commands, eyes, sounds

# Members after the time, in wire order, with their bits and C types' widths.
USERCMD_FIELDS = [('angles[0]', 16, True), ('angles[1]', 16, True), ('angles[2]', 16, True),
                  ('forwardmove', 8, True), ('rightmove', 8, True), ('upmove', 8, True),
                  ('buttons', 16, False)]


def write_delta_usercmd_key(m, key, frm, to):
    frm = frm or {}
    ft, tt = frm.get('serverTime', 0), to.get('serverTime', 0)
    if 0 <= tt - ft < 256:
        m.write_bits(1, 1)
        m.write_bits(tt - ft, 8)
    else:
        m.write_bits(0, 1)
        m.write_bits(tt, 32)
    if all(frm.get(n, 0) == to.get(n, 0) for n, _, _ in USERCMD_FIELDS):
        m.write_bits(0, 1)
        return
    m.write_bits(1, 1)
    key ^= tt
    for name, bits, _ in USERCMD_FIELDS:
        m.write_deltakey(key, frm.get(name, 0), to.get(name, 0), bits)


def read_delta_usercmd_key(m, key, frm):
    frm = frm or {}
    to = {}
    if m.read_bits(1):
        to['serverTime'] = s32(frm.get('serverTime', 0) + m.read_bits(8))
    else:
        to['serverTime'] = m.read_bits(32)
    if m.read_bits(1):
        key ^= to['serverTime']
        for name, bits, is_signed in USERCMD_FIELDS:
            v = m.read_deltakey(key, frm.get(name, 0) & ((1 << bits) - 1), bits)
            to[name] = signed(v, bits) if is_signed else v & ((1 << bits) - 1)
    else:
        for name, _, _ in USERCMD_FIELDS:
            to[name] = frm.get(name, 0)
    return to


def write_delta_eyeinfo(m, frm, to):
    """Eye records: 'ofs' (3 small ints) and 'angles' (2 floats)."""
    fo, fa = (frm or {}).get('ofs', [0, 0, 0]), (frm or {}).get('angles', [0.0, 0.0])
    to_, ta = to.get('ofs', [0, 0, 0]), to.get('angles', [0.0, 0.0])
    if list(fo) == list(to_) and all(f32(a) == f32(b) for a, b in zip(fa, ta)):
        m.write_bits(0, 1)
        return
    m.write_bits(1, 1)
    for a, b in zip(fo, to_):
        m.write_delta(a, b, 8)
    for a, b in zip(fa, ta):
        m.write_deltafloat(a, b)


def read_delta_eyeinfo(m, frm):
    fo = list((frm or {}).get('ofs', [0, 0, 0]))
    fa = list((frm or {}).get('angles', [0.0, 0.0]))
    if not m.read_bits(1):
        return {'ofs': fo, 'angles': fa}
    ofs = [signed(m.read_delta(a & 0xFF, 8), 8) for a in fo]
    angles = [m.read_deltafloat(a) for a in fa]
    return {'ofs': ofs, 'angles': angles}


MAX_SNAPSHOT_SOUNDS = 64


def write_sounds(m, sounds):
    """Sound records: dicts with origin (3 floats), entnum, channel,
    sound_index, volume, min_dist, maxDist, pitch, stop_flag, streamed."""
    if not sounds:
        m.write_bits(0, 1)
        return
    m.write_bits(1, 1)
    m.write_bits(len(sounds), 7)
    for s in sounds:
        if s.get('stop_flag'):
            m.write_bits(1, 1)
            m.write_bits(s['entnum'], 10)
            m.write_bits(s['channel'], 7)
            continue
        m.write_bits(0, 1)
        m.write_bits(1 if s.get('streamed') else 0, 1)
        origin = s.get('origin', [0.0, 0.0, 0.0])
        if any(o != 0 for o in origin):
            m.write_bits(1, 1)
            for o in origin:
                m.write_float(o)
        else:
            m.write_bits(0, 1)
        m.write_bits(s['entnum'], 11)
        m.write_bits(s['channel'], 7)
        m.write_bits(s['sound_index'], 9)
        for name in ('volume', 'min_dist', 'pitch'):
            v = s.get(name, -1.0)
            if v != -1:
                m.write_bits(1, 1)
                m.write_float(v)
            else:
                m.write_bits(0, 1)
        m.write_float(s.get('maxDist', 0.0))


def read_sounds(m):
    """The list of records; a count above 64 gives None (the reader stops)."""
    if not m.read_bits(1):
        return []
    count = m.read_bits(7)
    if count > MAX_SNAPSHOT_SOUNDS:
        return None
    out = []
    for _ in range(count):
        s = {'stop_flag': m.read_bits(1)}
        if s['stop_flag']:
            s['entnum'] = m.read_bits(10)
            s['channel'] = m.read_bits(7)
            out.append(s)
            continue
        s['streamed'] = m.read_bits(1)
        s['origin'] = [m.read_float() for _ in range(3)] if m.read_bits(1) else [0.0, 0.0, 0.0]
        s['entnum'] = m.read_bits(11)
        s['channel'] = m.read_bits(7)
        s['sound_index'] = m.read_bits(9)
        s['volume'] = m.read_float() if m.read_bits(1) else -1.0
        s['min_dist'] = m.read_float() if m.read_bits(1) else -1.0
        s['pitch'] = m.read_float() if m.read_bits(1) else 1.0
        s['maxDist'] = m.read_float()
        out.append(s)
    return out


# ---------------------------------------------------------- server messages

PACKET_BACKUP = 32


class ServerMessageReader:
    """The client's view of server messages: the gamestate, reliable server
    commands and delta-coded snapshots, kept as a client keeps them
    (baselines, the last 32 snapshots by message number). parse() takes an
    unscrambled payload and its channel sequence and gives a list of
    events: ('gamestate', dict), ('command', seq, text),
    ('snapshot', dict), ('print', text), ('locprint', x, y, text),
    ('cgame', None) when a client-game message starts (its reading needs
    the module), ('download', dict)."""

    def __init__(self):
        self.configstrings = {}
        self.baselines = {}
        self.client_num = None
        self.checksum_feed = None
        self.server_commands = [''] * 64
        self.server_command_sequence = 0
        self.snapshots = {}       # message number -> snapshot dict

    def parse(self, sequence, payload):
        m = Msg.reader(payload)
        events = []
        reliable_ack = m.read_long()
        events.append(('ack', reliable_ack))
        while True:
            if m.readcount > m.cursize:
                raise ProtocolError('read past the end of a server message')
            op = m.read_byte()
            if op == SVC_EOF:
                break
            if op == SVC_NOP:
                continue
            if op == SVC_SERVERCOMMAND:
                seq = m.read_long()
                text = m.read_string()
                if seq > self.server_command_sequence:
                    self.server_commands[seq & 63] = text
                    self.server_command_sequence = seq
                events.append(('command', seq, text))
            elif op == SVC_GAMESTATE:
                events.append(('gamestate', self._gamestate(m)))
            elif op == SVC_SNAPSHOT:
                snap = self._snapshot(m, sequence)
                events.append(('snapshot', snap))
            elif op == SVC_CENTERPRINT:
                events.append(('print', m.read_string()))
            elif op == SVC_LOCPRINT:
                x, y = m.read_short(), m.read_short()
                events.append(('locprint', x, y, m.read_string()))
            elif op == SVC_DOWNLOAD:
                events.append(('download', self._download(m)))
            elif op == SVC_CGAMEMESSAGE:
                events.append(('cgame', None))
                break
            else:
                raise ProtocolError('Illegible server message (op %d)' % op)
        return events

    def _gamestate(self, m):
        self.server_command_sequence = m.read_long()
        self.configstrings = {}
        self.baselines = {}
        while True:
            op = m.read_byte()
            if op == SVC_EOF:
                break
            if op == SVC_CONFIGSTRING:
                index = m.read_short()
                self.configstrings[index] = m.read_string()
            elif op == SVC_BASELINE:
                number = read_entity_num(m)
                self.baselines[number] = read_delta_entity(m, null_entity_state(), number)
            else:
                raise ProtocolError('bad gamestate op %d' % op)
        self.client_num = m.read_long()
        self.checksum_feed = m.read_long()
        return {'configstrings': dict(self.configstrings), 'client_num': self.client_num,
                'checksum_feed': self.checksum_feed, 'baselines': dict(self.baselines)}

    def _snapshot(self, m, sequence):
        snap = {'message_num': sequence, 'server_time': m.read_long(),
                'time_residual': m.read_byte(), 'delta_num': m.read_byte(), 'flags': m.read_byte()}
        old = None
        if snap['delta_num']:
            old = self.snapshots.get(sequence - snap['delta_num'])
            snap['delta_base_missing'] = old is None
        count = m.read_byte()
        snap['areabits'] = m.read_data(count)
        snap['ps'] = read_delta_playerstate(m, old['ps'] if old else None)
        snap['entities'] = self._packet_entities(m, old['entities'] if old else {})
        snap['sounds'] = read_sounds(m)
        self.snapshots[sequence] = snap
        for k in [k for k in self.snapshots if k <= sequence - PACKET_BACKUP]:
            del self.snapshots[k]
        return snap

    def _packet_entities(self, m, old):
        out = {}
        olds = sorted(old)
        i = 0
        while True:
            newnum = read_entity_num(m)
            if newnum == MAX_GENTITIES - 1:
                break
            while i < len(olds) and olds[i] < newnum:
                out[olds[i]] = old[olds[i]]       # unchanged, carried over
                i += 1
            if i < len(olds) and olds[i] == newnum:
                st = read_delta_entity(m, old[newnum], newnum)
                i += 1
            else:
                base = self.baselines.get(newnum) or dict(null_entity_state(), number=newnum)
                st = read_delta_entity(m, base, newnum)
            if not st.get('removed'):
                out[newnum] = st
        while i < len(olds):
            out[olds[i]] = old[olds[i]]
            i += 1
        return out

    def _download(self, m):
        block = m.read_short()
        d = {'block': block}
        if block == 0:
            d['size'] = m.read_long()
            if d['size'] < 0:
                d['error'] = m.read_string()
                return d
        size = m.read_short()
        d['data'] = m.read_data(size) if size > 0 else b''
        return d


def write_gamestate(m, server_command_sequence, configstrings, baselines, client_num, checksum_feed):
    """A gamestate as the server sends it: configstrings {index: text},
    baselines {number: entity dict} (each against the null state, forced)."""
    m.write_byte(SVC_GAMESTATE)
    m.write_long(server_command_sequence)
    for index in sorted(configstrings):
        if configstrings[index]:
            m.write_byte(SVC_CONFIGSTRING)
            m.write_short(index)
            m.write_bigstring(configstrings[index])
    for number in sorted(baselines):
        m.write_byte(SVC_BASELINE)
        write_delta_entity(m, null_entity_state(), dict(baselines[number], number=number), True)
    m.write_byte(SVC_EOF)
    m.write_long(client_num)
    m.write_long(checksum_feed)


def write_snapshot(m, server_time, ps, entities, old=None, delta_num=0, baselines=None,
                   areabits=b'', flags=0, time_residual=0, sounds=None, centerprint=''):
    """A snapshot as the server sends it: entities {number: dict}, old the
    base snapshot's (ps, entities) when delta_num is not 0; entities new to
    the base start from their baseline (or the null state)."""
    baselines = baselines or {}
    m.write_byte(SVC_SNAPSHOT)
    m.write_long(server_time)
    m.write_byte(min(time_residual, 255))
    m.write_byte(delta_num)
    m.write_byte(flags)
    m.write_byte(len(areabits))
    m.write_data(areabits)
    old_ps, old_ents = old if old else (None, {})
    write_delta_playerstate(m, old_ps, ps)
    for n in sorted(set(entities) | set(old_ents)):
        if n in entities and n in old_ents:
            write_delta_entity(m, dict(old_ents[n], number=n), dict(entities[n], number=n), False)
        elif n in entities:
            base = baselines.get(n) or dict(null_entity_state(), number=n)
            write_delta_entity(m, base, dict(entities[n], number=n), True)
        else:
            write_delta_entity(m, dict(old_ents[n], number=n), None, True)
    m.write_bits(MAX_GENTITIES - 1, 10)
    write_sounds(m, sounds or [])
    m.write_byte(SVC_CENTERPRINT)
    m.write_string(centerprint)
