#!/usr/bin/python3
"""Writes the sample game's own content under a base game folder: the
player's skeletal model (skd, TIKI definition and shader; its idle, walk
and run animations come from animgen --still / --swing), the game's sounds
(WAV files), the background music and the HUD's font.

  samplegen.py OUTDIR

The constants below are the description the tests work their expected
pictures and sounds out from.

The player model stands in the player entity's frame (x forward, z up, the
entity's origin 24 units over the feet): a torso box on the root bone
"Bip01" and a leg box on each thigh bone, which the walk and run
animations swing about y. Its one surface, "body", is drawn flat in
PLAYER_COLOUR.
"""
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'skelgen'))
import skelgen  # noqa: E402

# ------------------------------------------------------------ the player

PLAYER_COLOUR = (0.5, 1.0, 0.0)
# (mins, maxs, bone) of each box, in the entity's frame
PLAYER_BOXES = [
    ((-6.0, -10.0, -4.0), (6.0, 10.0, 30.0), 0),   # torso and head
    ((-4.0, 2.0, -24.0), (4.0, 10.0, -4.0), 1),    # left leg
    ((-4.0, -10.0, -24.0), (4.0, -2.0, -4.0), 2),  # right leg
]
HIP_LEFT = (0.0, 6.0, -4.0)
HIP_RIGHT = (0.0, -6.0, -4.0)
PLAYER_BONES = [
    ('Bip01', 'worldbone', 1, [], ['Bip01 rot', 'Bip01 pos'], []),
    ('Bip01 L Thigh', 'Bip01', 0, list(HIP_LEFT), ['Bip01 L Thigh rot'], []),
    ('Bip01 R Thigh', 'Bip01', 0, list(HIP_RIGHT), ['Bip01 R Thigh rot'], []),
    # no vertices: bones of the hit-location table a shot can name
    ('Bip01 Spine2', 'Bip01', 0, [0.0, 0.0, 14.0], ['Bip01 Spine2 rot'], []),
    ('Bip01 Head', 'Bip01', 0, [0.0, 0.0, 26.0], ['Bip01 Head rot'], []),
]
BONE_ORIGINS = [(0.0, 0.0, 0.0), HIP_LEFT, HIP_RIGHT]
# channels of the animations, in the order animgen is given them
PLAYER_CHANNELS = ['Bip01 rot', 'Bip01 pos', 'Bip01 L Thigh rot', 'Bip01 R Thigh rot']
# name: (frames, degrees, seconds a frame); idle is one still frame
PLAYER_ANIMS = {'walk': (8, 20.0, 0.1), 'run': (8, 40.0, 0.06)}

PLAYER_TIKI = (b'TIKI\nsetup\n{\nskelmodel models/player.skd\nsurface body shader player\n}\n'
               b'animations\n{\nidle models/player_idle.skc\nwalk models/player_walk.skc\n'
               b'run models/player_run.skc\n}\n')
PLAYER_SHADER = ('player\n{\n\t{\n\t\tmap $whiteimage\n\t\trgbGen const ( %g %g %g )\n\t}\n}\n' % PLAYER_COLOUR).encode()


def box_vertices(mins, maxs, bone, origin):
    """The 8 corners (bit 0 x, bit 1 y, bit 2 z), weighted 1.0 to bone; the
    weight's offset is the corner relative to the bone's bind position."""
    out = b''
    centre = [(a + b) / 2 for a, b in zip(mins, maxs)]
    for i in range(8):
        c = [maxs[k] if i >> k & 1 else mins[k] for k in range(3)]
        d = [c[k] - centre[k] for k in range(3)]
        length = math.sqrt(sum(x * x for x in d))
        out += struct.pack('<5f', *[x / length for x in d], float(i & 1), float(i >> 1 & 1))
        out += struct.pack('<ii', 1, 0)
        out += struct.pack('<if3f', bone, 1.0, *[c[k] - origin[k] for k in range(3)])
    return out


def player_model():
    verts, tris = b'', []
    for n, (mins, maxs, bone) in enumerate(PLAYER_BOXES):
        verts += box_vertices(mins, maxs, bone, BONE_ORIGINS[bone])
        tris += [tuple(v + 8 * n for v in t) for t in skelgen.CUBE_TRIANGLES]
    count = 8 * len(PLAYER_BOXES)
    return skelgen.model(name='models/player.skd', surfaces=((count, len(tris)),), bones=PLAYER_BONES, boxes=None,
                         morphs=None, names=['body'], shapes=[(verts, tris)])[0]


# ------------------------------------------------------------ the sounds

RATE = 22050
# The footstep: a burst of noise (seeded, so the same every build) under a
# fast decay, FOOTSTEP_SECONDS long.
FOOTSTEP_SECONDS = 0.12
FOOTSTEP_SEED = 7
# The ambient hum: a sine of AMBIENT_HZ, one second of whole periods so it
# loops without a click, stored as 8-bit samples at 11025 Hz, the smaller
# form the sound system reads.
AMBIENT_HZ = 440
AMBIENT_RATE = 11025
# The door: a falling tone; the shots: short noise cracks; the music: two
# quiet alternating low notes.
DOOR_HZ = 180
MUSIC_HZ = (110, 147)


def wav(samples, rate=RATE, width=2, channels=1):
    """Mono samples; with two channels each goes to both."""
    if width == 2:
        data = b''.join(struct.pack('<h', max(-32767, min(32767, int(round(s))))) * channels for s in samples)
    else:
        data = bytes(max(0, min(255, int(round(s / 256 + 128)))) for s in samples)
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * width * channels, width * channels, 8 * width)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    return b'RIFF' + struct.pack('<I', len(body)) + body


def footstep_samples():
    rng = random.Random(FOOTSTEP_SEED)
    n = int(RATE * FOOTSTEP_SECONDS)
    return [rng.uniform(-1, 1) * 20000 * math.exp(-i / (n / 4)) for i in range(n)]


def shot_samples(seed, seconds, peak):
    rng = random.Random(seed)
    n = int(RATE * seconds)
    return [rng.uniform(-1, 1) * peak * math.exp(-i / (n / 6)) for i in range(n)]


def door_samples():
    n = int(RATE * 0.6)
    return [12000 * math.sin(2 * math.pi * DOOR_HZ * (1 - 0.3 * i / n) * i / RATE) for i in range(n)]


def ambient_samples():
    return [16000 * math.sin(2 * math.pi * AMBIENT_HZ * i / AMBIENT_RATE) for i in range(AMBIENT_RATE)]


def music_samples():
    out = []
    for note in range(4):
        hz = MUSIC_HZ[note % 2]
        out += [3000 * math.sin(2 * math.pi * hz * i / RATE) for i in range(RATE // 2)]
    return out


SOUNDS = {
    'sound/player/footstep.wav': lambda: wav(footstep_samples()),
    # the two sounds the player model's "shot" alias picks from
    'sound/weapons/shot_light.wav': lambda: wav(shot_samples(11, 0.15, 18000)),
    'sound/weapons/shot_heavy.wav': lambda: wav(shot_samples(13, 0.25, 26000)),
    'sound/door/move.wav': lambda: wav(door_samples()),
    # the sound system's default, played for a sound that is missing
    'sound/feedback/hit.wav': lambda: wav(shot_samples(17, 0.05, 8000)),
    'sound/ambient/hum.wav': lambda: wav(ambient_samples(), AMBIENT_RATE, 1),
    # the background track is read as 22050 Hz stereo
    'sound/music/theme.wav': lambda: wav(music_samples(), channels=2),
}

# ------------------------------------------------------------ the HUD font

# 64 glyphs, ' ' to '_', in 32 x 32 cells of a 256 x 256 texture; lower case
# is drawn as upper case.
FONT_NAME = 'hud-32'
FONT_FILE = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf'


def font_files():
    from PIL import Image, ImageDraw, ImageFont
    image = Image.new('RGBA', (256, 256), (255, 255, 255, 0))
    draw = ImageDraw.Draw(image)
    face = ImageFont.truetype(FONT_FILE, 26)
    widths = []
    for g in range(64):
        ch = chr(32 + g)
        x, y = (g % 8) * 32, (g // 8) * 32
        w = min(32, max(10, int(math.ceil(draw.textlength(ch, font=face))) + 2))
        draw.text((x + 1, y + 2), ch, font=face, fill=(255, 255, 255, 255))
        widths.append(w)
    indirection = []
    for c in range(256):
        u = ord(chr(c).upper()) if 97 <= c <= 122 else c
        indirection.append(u - 32 if 32 <= u < 96 else -1)
    text = 'CvxFont\nheight 32\naspect 1\nindirections {' + ''.join(' %d' % i for i in indirection) + ' }\n'
    text += 'locations {\n'
    for g in range(256):
        if g < 64:
            text += ' { %d %d %d 32 }\n' % ((g % 8) * 32, (g // 8) * 32, widths[g])
        else:
            text += ' { 0 0 8 32 }\n'
    text += '}\n'
    # TGA, uncompressed 32-bit, rows from the bottom
    tga = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, 256, 256, 32, 0x08)
    pixels = list(image.getdata())
    for row in range(255, -1, -1):
        tga += b''.join(bytes((b, g, r, a)) for r, g, b, a in pixels[row * 256:(row + 1) * 256])
    shader = ('gfx/fonts/%s\n{\n\tnopicmip\n\tnomipmaps\n\t{\n\t\tmap gfx/fonts/%s.tga\n\t\tblendFunc blend\n\t}\n}\n'
              % (FONT_NAME, FONT_NAME)).encode()
    return {'fonts/%s.CorvexFont' % FONT_NAME: text.encode(), 'gfx/fonts/%s.tga' % FONT_NAME: tga,
            'scripts/hudfont.shader': shader}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    files = {'models/player.skd': player_model(), 'models/player.tik': PLAYER_TIKI,
             'scripts/player.shader': PLAYER_SHADER}
    files.update({name: make() for name, make in SOUNDS.items()})
    files.update(font_files())
    for name, data in files.items():
        skelgen.write(os.path.join(out, name), data)


if __name__ == '__main__':
    main()
