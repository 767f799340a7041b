#!/usr/bin/python3
"""Reads back the fonts tools/fontgen made, on its own: the CorvexFont text
(tokens: "CvxFont", "height" n, "aspect" n, "indirections" { 256 ints },
"locations" { 256 x { x y w h } }) and its glyph page (an uncompressed
32-bit TGA), and compares every glyph with what FreeType makes of the same
DejaVu face at the same pixel size.

usage: font_check.py BASEDIR

Checked for verdana-12, verdana-14 and facfont-20: the line height is the
face's ascender minus its descender; each printable ASCII and Latin-1 code
has a cell as wide as FreeType's rounded advance and as tall as the line;
the cell's coverage matches FreeType's bitmap (the same ink, no more where
the bitmap lies outside the cell); control codes have cells of no width.
For every font: cells lie inside the page and do not overlap, aspect times
the page height is 256, the page is white and its alpha is 0 outside the
cells. Prints each problem; exits 1 when there is one."""
import os
import sys

import freetype
import numpy as np

DEJAVU = '/usr/share/fonts/truetype/dejavu/'
FACES = {'verdana-12': ('DejaVuSans.ttf', 12), 'verdana-14': ('DejaVuSans.ttf', 14),
         'facfont-20': ('DejaVuSans-Bold.ttf', 20)}
ALL = list(FACES) + ['marlett']


def read_font(path):
    tokens = open(path).read().split()
    at = 0
    font = {}

    def take():
        nonlocal at
        at += 1
        return tokens[at - 1]

    while at < len(tokens):
        t = take()
        if t == 'CvxFont':
            continue
        if t in ('height', 'aspect'):
            font[t] = float(take())
        elif t == 'indirections':
            assert take() == '{'
            font['ind'] = [int(take()) for _ in range(256)]
            assert take() == '}'
        elif t == 'locations':
            assert take() == '{'
            locs = []
            for _ in range(256):
                assert take() == '{'
                locs.append(tuple(float(take()) for _ in range(4)))
                assert take() == '}'
            assert take() == '}'
            font['loc'] = locs
        else:
            raise ValueError('unknown token ' + t)
    return font


def read_tga(path):
    """RGBA rows, top row first."""
    data = open(path, 'rb').read()
    idlen, cmap, kind = data[0], data[1], data[2]
    width, height = data[12] | data[13] << 8, data[14] | data[15] << 8
    bits, desc = data[16], data[17]
    assert kind == 2 and cmap == 0 and bits == 32, 'not an uncompressed 32-bit TGA'
    pixels = np.frombuffer(data[18 + idlen:18 + idlen + width * height * 4], np.uint8).reshape(height, width, 4)
    rgba = pixels[:, :, [2, 1, 0, 3]]
    return rgba if desc & 0x20 else rgba[::-1]


def check(base, name, problems):
    font = read_font(os.path.join(base, 'fonts', name + '.CorvexFont'))
    page = read_tga(os.path.join(base, 'gfx', 'fonts', name + '.tga'))
    ph, pw = page.shape[:2]
    height = int(font['height'])
    if pw != 256 or abs(font['aspect'] * ph - 256) > 1e-6:
        problems.append('%s: aspect %g does not fit a %dx%d page' % (name, font['aspect'], pw, ph))
    if not (page[:, :, :3] == 255).all():
        problems.append('%s: the page is not white' % name)
    used = np.zeros((ph, pw), bool)
    cells = {}
    for code in range(256):
        g = font['ind'][code]
        if not 0 <= g <= 255:
            problems.append('%s: code %d has no glyph (%d)' % (name, code, g))
            continue
        x, y, w, h = (int(v) for v in font['loc'][g])
        cells[code] = (x, y, w, h)
        if w == 0:
            continue
        if h != height or x < 0 or y < 0 or x + w > pw or y + h > ph:
            problems.append('%s: cell of code %d (%d %d %d %d) is off the page or the line' % (name, code, x, y, w, h))
            continue
        if g not in [font['ind'][c] for c in range(code)] and used[y:y + h, x:x + w].any():
            problems.append('%s: cell of code %d overlaps another' % (name, code))
        used[y:y + h, x:x + w] = True
    if page[:, :, 3][~used].any():
        problems.append('%s: ink outside the cells' % name)
    for code in list(range(0, 32)) + list(range(127, 160)):
        if code in cells and cells[code][2] != 0:
            problems.append('%s: control code %d draws a cell' % (name, code))
    if name not in FACES:
        for ch in '0123456r':
            x, y, w, h = cells[ord(ch)]
            if w == 0 or not page[y:y + h, x:x + w, 3].any():
                problems.append('%s: symbol %r is empty' % (name, ch))
        return
    face_file, size = FACES[name]
    face = freetype.Face(DEJAVU + face_file)
    face.set_pixel_sizes(0, size)
    ascender, descender = face.size.ascender >> 6, face.size.descender >> 6
    if height != ascender - descender:
        problems.append('%s: height %d, FreeType gives %d' % (name, height, ascender - descender))
    for code in [c for c in range(256) if 32 <= c < 127 or c >= 160]:
        x, y, w, h = cells[code]
        face.load_char(chr(code), freetype.FT_LOAD_RENDER)
        advance = (face.glyph.advance.x + 32) >> 6
        if w != advance:
            problems.append('%s: code %d is %d wide, FreeType advances %d' % (name, code, w, advance))
            continue
        bm = face.glyph.bitmap
        ink = np.array(bm.buffer, np.int64).reshape(bm.rows, bm.pitch)[:, :bm.width] if bm.rows else np.zeros((0, 0))
        cell = page[y:y + h, x:x + w, 3].astype(np.int64)
        top, left = ascender - face.glyph.bitmap_top, face.glyph.bitmap_left
        inside = (top >= 0 and left >= 0 and top + bm.rows <= h and left + bm.width <= w)
        if inside:
            expected = np.zeros((h, w), np.int64)
            expected[top:top + bm.rows, left:left + bm.width] = ink
            if not (expected == cell).all():
                problems.append('%s: code %d differs from FreeType\'s bitmap' % (name, code))
        elif cell.sum() > ink.sum() or (ink.sum() and cell.sum() == 0):
            problems.append('%s: code %d holds ink FreeType does not give' % (name, code))


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    problems = []
    for name in ALL:
        try:
            check(sys.argv[1], name, problems)
        except (OSError, ValueError, AssertionError, IndexError, KeyError) as e:
            problems.append('%s: unreadable: %s' % (name, e))
    for p in problems:
        print(p)
    print('%d problems' % len(problems))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
