#!/usr/bin/python3
"""Expected contents of the sound output buffer after a scripted run.

    mix_oracle.py SCENARIO.json OUT.bin

Written from the sound system's rules in integer arithmetic, with numpy:
WAV files read with Python's wave module and resampled to the output rate
at an 8.8 fixed-point step; each update takes the play position, restarts
painting a fixed lead ahead of it and mixes ahead by the clock-driven
amount; passes of at most 4096 samples sum every channel as
(sample x mix volume x channel volume) >> 8, then go into the cyclic
buffer clamped to the output's sample size.

The scenario (JSON):
  dma: channels, bits, speed, samples, chunk
  cvars: s_volume, s_mixPreStep, s_mixahead, s_testsound
  sounds: name -> WAV path
  steps: {"start": name} a sound on the listener's own entity (full volume);
         {"start": name, "origin": [x, y, z]} a sound placed in the world,
         heard by a listener at the origin with identity axes;
         {"update": play position, "now": clock in ms}
"""
import json
import math
import sys
import wave

import numpy as np

f32 = np.float32
PASS = 4096


def load(path, speed):
    with wave.open(path, "rb") as w:
        rate, width, n = w.getframerate(), w.getsampwidth(), w.getnframes()
        raw = w.readframes(n)
    if width == 2:
        src = np.frombuffer(raw, dtype="<i2").astype(np.int64)
    else:
        src = np.frombuffer(raw, dtype=np.uint8).astype(np.int64) * 256 - 32768
    step = f32(rate) / f32(speed)
    count = int(float(n) / float(step))
    fracstep = int(step * f32(256))
    pos = (np.arange(max(count, 0), dtype=np.int64) * fracstep) >> 8
    return src[np.minimum(pos, n - 1)] if count > 0 else np.zeros(0, dtype=np.int64)


def spatialize(origin, channels, master=127):
    v = np.array(origin, dtype=f32)
    dist = f32(np.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]))
    if dist:
        v = v * (f32(1) / dist)
    dist = max(f32(0), dist - f32(80)) * f32(0.0008)
    if channels == 1:
        lscale = rscale = f32(1)
    else:
        s = -v[1]
        rscale = max(f32(0), f32(0.5) * (f32(1) + s))
        lscale = max(f32(0), f32(0.5) * (f32(1) - s))
    att = f32(1) - dist
    return max(0, int(lscale * att * f32(master))), max(0, int(rscale * att * f32(master)))


class Output:
    def __init__(self, d, cvars, sounds):
        self.d = d
        self.channels, self.bits, self.speed = d["channels"], d["bits"], d["speed"]
        self.samples, self.chunk = d["samples"], d["chunk"]
        self.volume = int(float(f32(cvars.get("s_volume", 0.8))) * 255.0)
        self.prestep = f32(cvars.get("s_mixPreStep", 0.05))
        self.mixahead = f32(cvars.get("s_mixahead", 0.2))
        self.testsound = int(cvars.get("s_testsound", 0))
        self.sounds = {k: load(p, self.speed) for k, p in sounds.items()}
        dtype = np.int16 if self.bits == 16 else np.uint8
        self.buf = np.full(self.samples, 0x80 if self.bits == 8 else 0, dtype=dtype)
        self.soundtime = self.painted = 0
        self.oldpos = self.wraps = 0
        self.last_soundtime = 0
        self.last_mix = 0
        self.playing = []  # [data, start or None, left, right]

    def start(self, name, origin=None):
        left = right = 127
        if origin is not None:
            left, right = spatialize(origin, self.channels)
        self.playing.append([self.sounds[name], None, left, right])

    def update(self, pos, now):
        full = self.samples // self.channels
        if pos < self.oldpos:
            self.wraps += 1
        self.oldpos = pos
        self.soundtime = self.wraps * full + pos // self.channels
        if self.chunk >= 256:
            self.painted = self.soundtime + self.chunk
        else:
            self.painted = self.soundtime + int(self.prestep * f32(self.speed))
        if self.soundtime == self.last_soundtime:
            return
        self.last_soundtime = self.soundtime
        for ch in self.playing:
            if ch[1] is None:
                ch[1] = self.painted
        self.playing = [ch for ch in self.playing if ch[1] + len(ch[0]) > self.painted]
        ahead = float(self.prestep) + float(max(11, now - self.last_mix)) * self.speed * 0.01
        ahead = min(ahead, float(self.mixahead) * self.speed)
        end = int(self.soundtime + ahead)
        end = (end + self.chunk - 1) // self.chunk * self.chunk
        end = min(end, self.soundtime + (self.samples >> (self.channels - 1)))
        self.paint(end)
        self.last_mix = now

    def paint(self, endtime):
        while self.painted < endtime:
            end = min(endtime, self.painted + PASS)
            n = end - self.painted
            pb = np.zeros((n, 2), dtype=np.int64)
            for data, start, left, right in self.playing:
                if left < 1 and right < 1:
                    continue
                offset = self.painted - start
                count = min(n, len(data) - offset)
                if count <= 0:
                    continue
                s = data[offset:offset + count]
                pb[:count, 0] = np.clip(pb[:count, 0] + ((s * self.volume * left) >> 8), -2**31, 2**31 - 1)
                pb[:count, 1] = np.clip(pb[:count, 1] + ((s * self.volume * right) >> 8), -2**31, 2**31 - 1)
            if self.testsound:
                tone = [int(math.sin((self.painted + i) * 0.1) * 20000 * 256) for i in range(n)]
                pb[:, 0] = pb[:, 1] = tone
            self.transfer(pb, end)
            self.painted = end

    def transfer(self, pb, end):
        n = end - self.painted
        if self.channels == 2:
            values = pb.reshape(-1)
        else:
            values = pb[:, 0]
        idx = (self.painted * self.channels + np.arange(n * self.channels)) & (self.samples - 1)
        if self.bits == 16:
            self.buf[idx] = np.clip(values >> 8, -32768, 32767).astype(np.int16)
        else:
            out = (values >> 16) + 128
            out = np.where(values >= 0x800000, 255, np.where(values < -0x800000, 0, out))
            self.buf[idx] = out.astype(np.uint8)


def main():
    with open(sys.argv[1]) as f:
        sc = json.load(f)
    out = Output(sc["dma"], sc.get("cvars", {}), sc.get("sounds", {}))
    for step in sc["steps"]:
        if "start" in step:
            out.start(step["start"], step.get("origin"))
        else:
            out.update(step["update"], step["now"])
    with open(sys.argv[2], "wb") as f:
        f.write(out.buf.astype("<i2" if out.bits == 16 else np.uint8).tobytes())


if __name__ == "__main__":
    main()
