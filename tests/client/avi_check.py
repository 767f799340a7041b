#!/usr/bin/python3
"""A strict walker of the client's AVI captures, written from the layout of
the file rather than from the engine's writer: the RIFF size is the file
size less 8 with the appended index counted, "hdrl" holds "avih" and one
"strl" per stream ("strh" then "strf"), "movi" holds only "00dc" and
"01wb" chunks, and "idx1" has one 16-byte entry per "movi" chunk whose
offset (from the "movi" type) and size point at that chunk.

usage: avi_check.py FILE.avi key=value...
Keys checked against the file when given: video (frames), audio (chunks),
audiobytes, width, height, fps, mjpeg (0/1), streams, rate, channels.
Prints what it found and exits 1 on the first fault."""
import struct
import sys


class Fault(Exception):
    pass


def need(cond, what):
    if not cond:
        raise Fault(what)


def chunks(data, start, end):
    """(id, body start, size) of each chunk in data[start:end], padded to
    even, every one inside the range."""
    out = []
    pos = start
    while pos < end:
        need(pos + 8 <= end, f'chunk header at {pos} runs past {end}')
        cid = data[pos:pos + 4].decode('latin-1')
        size = struct.unpack_from('<I', data, pos + 4)[0]
        need(pos + 8 + size <= end, f'{cid} at {pos} of {size} bytes runs past {end}')
        out.append((cid, pos + 8, size))
        pos += 8 + size + (size & 1)
    need(pos == end, f'chunks end at {pos}, not {end}')
    return out


def walk(data):
    need(len(data) >= 12 and data[:4] == b'RIFF', 'no RIFF header')
    riff = struct.unpack_from('<I', data, 4)[0]
    need(riff == len(data) - 8, f'RIFF size {riff}, file {len(data)} - 8 = {len(data) - 8}')
    need(data[8:12] == b'AVI ', 'not an AVI RIFF')
    top = chunks(data, 12, len(data))
    need([c[0] for c in top] == ['LIST', 'LIST', 'idx1'], f'top level {[c[0] for c in top]}')
    hdrl, movi, idx1 = top
    need(data[hdrl[1]:hdrl[1] + 4] == b'hdrl', 'first list is not hdrl')
    need(data[movi[1]:movi[1] + 4] == b'movi', 'second list is not movi')

    info = {}
    inner = chunks(data, hdrl[1] + 4, hdrl[1] + hdrl[2])
    need(inner and inner[0][0] == 'avih' and inner[0][2] == 56, 'hdrl does not open with a 56-byte avih')
    avih = struct.unpack_from('<14I', data, inner[0][1])
    info.update(period=avih[0], maxbytes=avih[1], flags=avih[3], frames=avih[4], streams=avih[6],
                buffer=avih[7], width=avih[8], height=avih[9])
    need(avih[2] == 0 and avih[5] == 0 and avih[10:] == (0, 0, 0, 0), 'avih reserved words are not 0')
    strls = inner[1:]
    need(all(c[0] == 'LIST' and data[c[1]:c[1] + 4] == b'strl' for c in strls), 'hdrl holds more than strl lists')
    need(len(strls) == avih[6], f'{len(strls)} strl lists for {avih[6]} streams')
    kinds = []
    for s in strls:
        parts = chunks(data, s[1] + 4, s[1] + s[2])
        need([p[0] for p in parts] == ['strh', 'strf'], f'strl holds {[p[0] for p in parts]}')
        need(parts[0][2] == 56, 'strh is not 56 bytes')
        strh = data[parts[0][1]:parts[0][1] + 56]
        kind = strh[:4].decode('latin-1')
        kinds.append(kind)
        handler, flags, prio, lang, initial, scale, rate, start, length, buf, quality, ssize = struct.unpack_from(
            '<4sIHHIIIIIIiI', strh, 4)
        need(flags == 0 and prio == 0 and lang == 0 and initial == 0 and start == 0 and quality == -1,
             f'{kind} strh fixed fields')
        strf = data[parts[1][1]:parts[1][1] + parts[1][2]]
        if kind == 'vids':
            need(parts[1][2] == 40, 'video strf is not 40 bytes')
            rect = struct.unpack_from('<4H', strh, 48)
            size, w, h, planes, bits, comp, image = struct.unpack_from('<IiiHH4sI', strf)
            need(size == 40 and planes == 1 and bits == 24, 'video strf fields')
            need(strf[24:40] == bytes(16), 'video strf tail is not 0')
            need(rect == (0, 0, w, h), f'frame rectangle {rect}')
            need(handler == comp and comp in (b'MJPG', bytes(4)), 'handler and compression differ')
            need(scale == 1 and ssize == 0 and buf == avih[7], 'video strh scale, sample size or buffer')
            mjpeg = comp == b'MJPG'
            need(image == w * h * (1 if mjpeg else 3), f'image size {image}')
            need(w == avih[8] and h == avih[9], 'video size differs from avih')
            info.update(fps=rate, vlength=length, mjpeg=int(mjpeg))
        elif kind == 'auds':
            need(parts[1][2] == 18, 'audio strf is not 18 bytes')
            fmt, ch, srate, bps, align, bits, extra = struct.unpack_from('<HHIIHHH', strf)
            need(fmt == 1 and extra == 0, 'audio strf is not plain PCM')
            need(align == ch * bits // 8 and bps == align * srate, 'audio block align or byte rate')
            need(scale == align and rate == align * srate and ssize == align and buf == 0, 'audio strh rates')
            need(handler == bytes(4), 'audio handler')
            info.update(rate=srate, channels=ch, bits=bits, alength=length, align=align)
        else:
            raise Fault(f'stream kind {kind}')
    need(kinds[0] == 'vids' and kinds[1:] in ([], ['auds']), f'streams {kinds}')

    frames = chunks(data, movi[1] + 4, movi[1] + movi[2])
    need(all(f[0] in ('00dc', '01wb') for f in frames), 'movi holds other chunks')
    video = [f for f in frames if f[0] == '00dc']
    audio = [f for f in frames if f[0] == '01wb']
    need(len(video) == avih[4] == info['vlength'], f'{len(video)} video chunks, avih {avih[4]}, strh {info["vlength"]}')
    largest = max([f[2] for f in frames], default=0)
    need(avih[7] == largest and avih[1] == info['fps'] * largest, 'largest record or byte rate')
    audiobytes = sum(f[2] for f in audio)
    if 'align' in info:
        need(info['alength'] == audiobytes // info['align'], 'audio length')
    else:
        need(not audio, 'audio chunks without an audio stream')

    need(idx1[2] % 16 == 0, f'idx1 of {idx1[2]} bytes')
    entries = [struct.unpack_from('<4sIII', data, idx1[1] + 16 * i) for i in range(idx1[2] // 16)]
    need(len(entries) == len(frames), f'{len(entries)} index entries for {len(frames)} chunks')
    for e, f in zip(entries, frames):
        need(e[0].decode('latin-1') == f[0] and e[1] == 0x10, 'index entry id or flags')
        need(e[2] == f[1] - 8 - (movi[1]), f'index offset {e[2]} for a chunk at {f[1] - 8}')
        need(e[3] == f[2], 'index entry size')
    info.update(video=len(video), audio=len(audio), audiobytes=audiobytes, streams=avih[6])
    return info


def main():
    data = open(sys.argv[1], 'rb').read()
    try:
        info = walk(data)
    except Fault as f:
        print(f'{sys.argv[1]}: {f}')
        return 1
    print(' '.join(f'{k}={v}' for k, v in sorted(info.items())))
    for arg in sys.argv[2:]:
        key, value = arg.split('=', 1)
        if str(info.get(key)) != value:
            print(f'{key}: {info.get(key)}, expected {value}')
            return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
