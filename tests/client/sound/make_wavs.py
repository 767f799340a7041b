#!/usr/bin/python3
"""Writes the WAV files the loader tests and the fuzz seeds use.

    make_wavs.py OUTDIR

Well-formed files come from Python's wave module; broken ones are put
together with struct, one fault each, so each test sees one reason to
refuse. Every file holds the same 300-sample ramp where it holds samples.
"""
import os
import struct
import sys
import wave

RAMP = [(i * 97) % 65536 - 32768 for i in range(300)]


def pcm16(samples):
    return b"".join(struct.pack("<h", s) for s in samples)


def chunk(name, body, declared=None):
    n = len(body) if declared is None else declared
    pad = b"\0" if len(body) % 2 else b""
    return name + struct.pack("<i", n) + body + pad


def fmt(tag=1, channels=1, rate=22050, bits=16, size=16):
    width = max(bits // 8, 1)
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * width * channels, width * channels, bits)
    return body[:size] if size < 16 else body + b"\0" * (size - 16)


def riff(chunks, kind=b"WAVE"):
    body = kind + b"".join(chunks)
    return b"RIFF" + struct.pack("<i", len(body)) + body


def good(path, rate=22050, bits=16, channels=1, frames=None):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(bits // 8)
        w.setframerate(rate)
        if frames is None:
            frames = pcm16(RAMP) if bits == 16 else bytes((s >> 8) + 128 for s in RAMP)
            frames = frames * channels if channels > 1 else frames
        w.writeframes(frames)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    data = pcm16(RAMP)
    broken = {
        "no_riff.wav": b"RIFX" + riff([chunk(b"fmt ", fmt()), chunk(b"data", data)])[4:],
        "wrong_type.wav": riff([chunk(b"fmt ", fmt()), chunk(b"data", data)], kind=b"AVI "),
        "no_fmt.wav": riff([chunk(b"data", data)]),
        "tag3.wav": riff([chunk(b"fmt ", fmt(tag=3, bits=32)), chunk(b"data", data)]),
        "no_data.wav": riff([chunk(b"fmt ", fmt())]),
        "data_past_end.wav": riff([chunk(b"fmt ", fmt()), chunk(b"data", data, declared=len(data) + 4000)]),
        "bits4.wav": riff([chunk(b"fmt ", fmt(bits=4)), chunk(b"data", data)]),
        "bits24.wav": riff([chunk(b"fmt ", fmt(bits=24)), chunk(b"data", data)]),
        "rate0.wav": riff([chunk(b"fmt ", fmt(rate=0)), chunk(b"data", data)]),
        "short_fmt.wav": riff([chunk(b"fmt ", fmt(size=12)), chunk(b"data", data)]),
        "fmt_past_end.wav": riff([chunk(b"fmt ", fmt()[:10], declared=16)]),
        "negative_length.wav": riff([chunk(b"fmt ", fmt()), chunk(b"data", data, declared=-2)]),
        # An odd-sized chunk before the samples is padded to even: valid.
        "odd_padding.wav": riff([chunk(b"LIST", b"abcde"), chunk(b"fmt ", fmt()), chunk(b"data", data)]),
    }
    for name, body in broken.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(body)
    good(os.path.join(out, "mono16.wav"))
    good(os.path.join(out, "mono8.wav"), bits=8)
    good(os.path.join(out, "stereo.wav"), channels=2)
    good(os.path.join(out, "silence8.wav"), bits=8, frames=bytes([128]) * 2000)
    good(os.path.join(out, "loud.wav"), frames=pcm16([32767] * 2048))
    # Lengths at the edges of one 1024-sample buffer, and a short sound.
    for n in (100, 1024, 1025):
        good(os.path.join(out, "ramp%d.wav" % n), frames=pcm16([(i * 97) % 65536 - 32768 for i in range(n)]))


if __name__ == "__main__":
    main()
