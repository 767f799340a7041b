#!/usr/bin/python3
"""Makes the sample game's bitmap fonts from DejaVu (Debian's fonts-dejavu-core)
rasterised by FreeType: for each font "fonts/<name>.CorvexFont" (the glyph
table), "gfx/fonts/<name>.tga" (the glyph page: white, with the glyph's
coverage in the alpha channel, so the cells let the background show) and one
"scripts/fonts.shader" that blends every page over what lies below.

usage: fontgen.py BASEDIR

A cell is as wide as the glyph's advance and as tall as the line, with the
baseline at the font's ascender, so a string drawn cell after cell spaces its
letters as FreeType does. Codes the font does not draw (control codes, the
C1 range) point at one empty cell of no width, so they draw nothing.

"marlett" holds the window and scroll-bar symbols the widget library draws
with it ('0' minimize, '1' maximize, '2' restore, 'r' close, '3' to '6' the
arrows), drawn as shapes; every other code is the empty cell."""
import os
import sys

import freetype

DEJAVU = '/usr/share/fonts/truetype/dejavu/'
PAGE_WIDTH = 256

# name, face file, pixel size
TEXT_FONTS = [
    ('verdana-12', 'DejaVuSans.ttf', 12),
    ('verdana-14', 'DejaVuSans.ttf', 14),
    ('facfont-20', 'DejaVuSans-Bold.ttf', 20),
]
MARLETT_SIZE = 16


def drawn_codes():
    """The character codes the text fonts draw: printable ASCII and Latin-1."""
    return [c for c in range(256) if 32 <= c < 127 or 160 <= c]


class Glyph:
    def __init__(self, code, width, pixels):
        self.code = code
        self.width = width      # advance, pixels
        self.pixels = pixels    # rows of coverage 0..255, line height x width


def render_text_font(path, size):
    """The line height and the glyphs of one face at one pixel size."""
    face = freetype.Face(path)
    face.set_pixel_sizes(0, size)
    ascender = face.size.ascender >> 6
    descender = -(face.size.descender >> 6)
    height = ascender + descender
    glyphs = []
    for code in drawn_codes():
        face.load_char(chr(code), freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_NORMAL)
        slot = face.glyph
        width = (slot.advance.x + 32) >> 6
        bitmap = slot.bitmap
        rows = [[0] * width for _ in range(height)]
        for by in range(bitmap.rows):
            y = ascender - slot.bitmap_top + by
            if not 0 <= y < height:
                continue
            for bx in range(bitmap.width):
                x = slot.bitmap_left + bx
                if 0 <= x < width:
                    rows[y][x] = max(rows[y][x], bitmap.buffer[by * bitmap.pitch + bx])
        glyphs.append(Glyph(code, width, rows))
    return height, glyphs


def render_marlett(size):
    """The symbol glyphs, drawn as filled shapes on a size x size cell."""
    def cell(inside):
        return [[255 if inside(x + 0.5, y + 0.5) else 0 for x in range(size)] for y in range(size)]

    s = float(size)
    lo, hi = s * 0.25, s * 0.75

    def triangle(ax, ay, bx, by, cx, cy):
        def inside(x, y):
            d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by)
            d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy)
            d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay)
            neg = d1 < 0 or d2 < 0 or d3 < 0
            pos = d1 > 0 or d2 > 0 or d3 > 0
            return not (neg and pos)
        return inside

    def frame(x0, y0, x1, y1, top):
        return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1 and (
            x < x0 + 1 or x > x1 - 1 or y < y0 + top or y > y1 - 1)

    def cross(x, y):
        if not (lo <= x <= hi and lo <= y <= hi):
            return False
        return abs((x - lo) - (y - lo)) < 1.2 or abs((x - lo) - (hi - y)) < 1.2

    shapes = {
        '0': lambda x, y: lo <= x <= hi and hi - 2 <= y <= hi,                      # minimize: a bar
        '1': frame(lo, lo, hi, hi, 2),                                              # maximize: a box
        '2': lambda x, y: frame(lo + 2, lo, hi, hi - 3, 2)(x, y) or frame(lo, lo + 3, hi - 2, hi, 2)(x, y),
        'r': cross,                                                                 # close: an X
        '3': triangle(hi - 2, lo, hi - 2, hi, lo + 1, s / 2),                       # left
        '4': triangle(lo + 2, lo, lo + 2, hi, hi - 1, s / 2),                       # right
        '5': triangle(lo, hi - 2, hi, hi - 2, s / 2, lo + 1),                       # up
        '6': triangle(lo, lo + 2, hi, lo + 2, s / 2, hi - 1),                       # down
    }
    glyphs = [Glyph(ord(' '), size, [[0] * size for _ in range(size)])]
    for ch in sorted(shapes):
        glyphs.append(Glyph(ord(ch), size, cell(shapes[ch])))
    return size, glyphs


def lay_out(height, glyphs):
    """Cell positions (x, y) in a page PAGE_WIDTH wide, one pixel apart, and
    the page height (a power of two). The empty cell of no width comes first."""
    places = [(0, 0)]
    x, y = 1, 0
    for g in glyphs:
        if x + g.width > PAGE_WIDTH:
            x, y = 0, y + height + 1
        places.append((x, y))
        x += g.width + 1
    page = 64
    while page < y + height:
        page *= 2
    return places, page


def write_tga(path, width, height, alpha):
    """An uncompressed 32-bit TGA, rows bottom first; white with ALPHA."""
    header = bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, width & 255, width >> 8, height & 255, height >> 8, 32, 8])
    body = bytearray()
    for row in reversed(alpha):
        for a in row:
            body += bytes((255, 255, 255, a))
    with open(path, 'wb') as f:
        f.write(header + bytes(body))


def font_text(height, page, places, glyphs):
    """The CorvexFont file: height, aspect, indirections and locations."""
    index = {g.code: i + 1 for i, g in enumerate(glyphs)}  # 0 is the empty cell
    cells = [(places[0][0], places[0][1], 0)] + [(places[i + 1][0], places[i + 1][1], g.width)
                                               for i, g in enumerate(glyphs)]
    lines = ['CvxFont', 'height %d' % height, 'aspect %s' % repr(PAGE_WIDTH / page), 'indirections {']
    codes = [str(index.get(c, 0)) for c in range(256)]
    for at in range(0, 256, 16):
        lines.append('  ' + ' '.join(codes[at:at + 16]))
    lines += ['}', 'locations {']
    for i in range(256):
        x, y, w = cells[i] if i < len(cells) else (0, 0, 0)
        lines.append('  { %d %d %d %d }' % (x, y, w, height if i < len(cells) else 0))
    lines.append('}')
    return '\n'.join(lines) + '\n'


def make_font(base, name, height, glyphs):
    if len(glyphs) + 1 > 256:
        raise SystemExit('%s: more than 256 glyphs' % name)
    places, page = lay_out(height, glyphs)
    alpha = [[0] * PAGE_WIDTH for _ in range(page)]
    for (x, y), g in zip(places[1:], glyphs):
        for gy in range(height):
            alpha[y + gy][x:x + g.width] = g.pixels[gy]
    write_tga(os.path.join(base, 'gfx', 'fonts', name + '.tga'), PAGE_WIDTH, page, alpha)
    with open(os.path.join(base, 'fonts', name + '.CorvexFont'), 'w') as f:
        f.write(font_text(height, page, places, glyphs))


SHADER = """gfx/fonts/%s
{
	nomipmaps
	nopicmip
	cull none
	{
		clampmap gfx/fonts/%s.tga
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
		noDepthTest
	}
}
"""


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    base = sys.argv[1]
    for sub in ('fonts', 'gfx/fonts', 'scripts'):
        os.makedirs(os.path.join(base, sub), exist_ok=True)
    names = []
    for name, face, size in TEXT_FONTS:
        height, glyphs = render_text_font(DEJAVU + face, size)
        make_font(base, name, height, glyphs)
        names.append(name)
    height, glyphs = render_marlett(MARLETT_SIZE)
    make_font(base, 'marlett', height, glyphs)
    names.append('marlett')
    with open(os.path.join(base, 'scripts', 'fonts.shader'), 'w') as f:
        f.write('// The glyph pages of the fonts, drawn over what lies below by their alpha.\n')
        for name in names:
            f.write(SHADER % (name, name))


if __name__ == '__main__':
    main()
