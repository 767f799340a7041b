"""What a menu file says a screen shows, worked out on its own from the file
(the menu line, virtualres, bgfill, each resource's rect, colours and title),
and the checks of a screenshot against it: each widget's background colour
where its text is not, the menu's fill around the widgets, each title read
back by OCR (tesseract) from the widget's own rectangle, and the glyph cells
letting the widget's background show between the letters.

Rectangles follow the layout rules: on a menu with virtualres every child's
rect scales by W/640 and H/480; a menu without it keeps its size and sits
centred, or at the edges its align words name."""
import os
import re
import subprocess
import tempfile

import numpy as np
from PIL import Image


def words_of(line):
    out, i = [], 0
    while i < len(line):
        if line[i].isspace():
            i += 1
        elif line.startswith('//', i):
            break
        elif line[i] == '"':
            end = line.find('"', i + 1)
            end = len(line) if end < 0 else end
            out.append(line[i + 1:end])
            i = end + 1
        else:
            end = i
            while end < len(line) and not line[end].isspace():
                end += 1
            out.append(line[i:end])
            i = end
    return out


def read_menu(path):
    """{'name', 'size', 'virtualres', 'fullscreen', 'bgfill', 'align', 'resources': [...]}"""
    menu = {'virtualres': False, 'fullscreen': False, 'bgfill': None, 'align': [], 'resources': []}
    res = None
    for line in open(path):
        w = words_of(line)
        if not w or w[0] in ('{',):
            continue
        if w[0] == 'end.':
            break
        if res is None:
            if w[0] == 'menu':
                menu['name'], menu['size'] = w[1], (float(w[2]), float(w[3]))
            elif w[0] == 'virtualres':
                menu['virtualres'] = int(w[1]) != 0
            elif w[0] == 'fullscreen':
                menu['fullscreen'] = int(w[1]) != 0
            elif w[0] == 'bgfill':
                menu['bgfill'] = [float(v) for v in w[1:5]]
            elif w[0] == 'align':
                menu['align'] = [a.lower() for a in w[1:]]
            elif w[0] == 'resource':
                res = {'type': w[1], 'rect': (0, 0, 128, 64), 'title': '', 'bgcolor': None,
                       'fgcolor': None, 'textalign': []}
        elif w[0] == '}':
            menu['resources'].append(res)
            res = None
        elif w[0] == 'rect':
            res['rect'] = tuple(float(v) for v in w[1:5])
        elif w[0] in ('bgcolor', 'fgcolor'):
            res[w[0]] = [float(v) for v in w[1:5]]
        elif w[0] == 'textalign':
            res['textalign'] = [a.lower() for a in w[1:]]
        elif w[0] in ('name', 'title', 'font', 'linkcvar', 'borderstyle'):
            res[w[0]] = w[1]
    return menu


def screen_rect(menu, res, width, height):
    """The widget's rectangle on a WIDTHxHEIGHT screen, integers."""
    x, y, w, h = res['rect']
    if menu['virtualres']:
        sx, sy = width / 640.0, height / 480.0
        return (round(x * sx), round(y * sy), round(w * sx), round(h * sy))
    mw, mh = menu['size']
    a = menu['align']
    ox = 0 if 'left' in a else (width - mw) if 'right' in a else (width - mw) / 2
    oy = (height - mh) if 'bottom' in a else 0 if 'top' in a else (height - mh) / 2
    return (round(ox + x), round(oy + y), round(w), round(h))


def rgb(colour):
    return np.array([round(c * 255) for c in colour[:3]])


def ocr(image):
    """Tesseract's reading of one line of text, dark on light."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, 'line.png')
        image.save(path)
        # one thread: on a loaded machine its thread pool only waits
        env = dict(os.environ, OMP_THREAD_LIMIT='1')
        r = subprocess.run(['/usr/bin/tesseract', path, '-', '--psm', '7'], capture_output=True, text=True,
                           timeout=60, env=env)
        return r.stdout


def text_words(text):
    return [w.lower() for w in re.findall(r'[A-Za-z0-9]{2,}', text)]


def read_text(shot, rect, fg):
    """The words OCR reads in RECT of SHOT (RGB rows): each pixel's share of
    the way from the rectangle's usual colour to FG becomes darkness, scaled
    up 4 times so the small anti-aliased letters read well."""
    x, y, w, h = rect
    crop = shot[y:y + h, x:x + w].astype(float)
    if crop.size == 0:
        return []
    back = np.median(crop.reshape(-1, 3), axis=0)
    towards = np.array(fg, float) - back
    share = np.clip(((crop - back) * towards).sum(axis=2) / max((towards * towards).sum(), 1), 0, 1)
    picture = np.pad((255 * (1 - share)).astype(np.uint8), 12, constant_values=255)
    image = Image.fromarray(picture).resize((picture.shape[1] * 4, picture.shape[0] * 4), Image.LANCZOS)
    return text_words(ocr(image))


def one_off(a, b):
    """Whether A and B differ by at most one letter (OCR's usual slip)."""
    if abs(len(a) - len(b)) > 1:
        return False
    if len(a) == len(b):
        return sum(x != y for x, y in zip(a, b)) <= 1
    short, long_ = sorted((a, b), key=len)
    return any(long_[:i] + long_[i + 1:] == short for i in range(len(long_)))


def missing_words(want, got):
    """The words of WANT that OCR did not read in GOT; a word of three
    letters or more may be read with one letter wrong."""
    return [w for w in want if w not in got and not (len(w) >= 3 and any(one_off(w, g) for g in got))]


def close(a, b, tolerance=4):
    return bool((np.abs(np.array(a, int) - np.array(b, int)) <= tolerance).all())


def check_menu(shot, menu, problems, behind=None):
    """Checks SHOT (RGB rows) against MENU. BEHIND: the colour under the
    menu where it fills nothing (its bgfill, when it has one)."""
    height, width = shot.shape[:2]
    name = menu['name']
    if menu['bgfill'] and menu['bgfill'][3] == 1:
        behind = rgb(menu['bgfill'])
        corner = shot[height - 6, width - 6]
        if not close(corner, behind):
            problems.append('%s: the fill at the corner is %s, not %s' % (name, list(corner), list(behind)))
    for res in menu['resources']:
        x, y, w, h = screen_rect(menu, res, width, height)
        label = '%s/%s' % (name, res.get('name', '?'))
        back = None
        if res['bgcolor'] and res['bgcolor'][3] == 1:
            back = rgb(res['bgcolor'])
            # away from the text: the end of the line the text does not start at
            align = res['textalign']
            px = x + w - 7 if 'left' in align else x + 6
            for py in (y + h // 2 - 2, y + h // 2 + 2):
                if not close(shot[py, px], back):
                    problems.append('%s: %s at (%d,%d), expected %s' % (label, list(shot[py, px]), px, py, list(back)))
        if res['title'] and res['fgcolor']:
            fg = rgb(res['fgcolor'])
            want = text_words(res['title'])
            got = read_text(shot, (x, y, w, h), fg)
            missing = missing_words(want, got)
            if missing:
                problems.append('%s: OCR read %s, missing %s' % (label, got, missing))
            if back is not None:
                crop = shot[y + 3:y + h - 3, x + 3:x + w - 3].astype(int)
                share = (np.abs(crop - back).sum(axis=2) <= 12).mean()
                if share < 0.5:
                    problems.append('%s: only %.0f%% of it shows its background behind the text' % (label, 100 * share))


def load(ui_dir, name):
    return read_menu(os.path.join(ui_dir, name + '.urc'))
