"""Compares the frames of a GL call log ("gl.log") with the same frames in
an apitrace dump: the call names between two swaps, in order. The log marks
each swap with the renderer's "RB_SwapBuffers" comment, the trace with
glXSwapBuffers. Prints "same N" for N frames alike, or the first frame that
differs."""
import re
import sys


def log_frames(path):
    frames, current = [], None
    for line in open(path):
        if 'RB_SwapBuffers' in line:
            if current is not None:
                frames.append(current)
            current = []
        elif current is not None and line.startswith('gl'):
            current.append(re.split(r'[( \n]', line)[0])
    return frames


def trace_frames(path):
    frames, current = [], None
    for line in open(path):
        m = re.match(r'\d+ (\w+)\(', line)
        if not m or '// fake' in line:  # apitrace's own state calls
            continue
        name = m.group(1)
        if name == 'glXSwapBuffers':
            if current is not None:
                frames.append(current)
            current = []
        elif current is not None and not name.startswith('glX'):
            current.append(name)
    return frames


logged, traced = log_frames(sys.argv[1]), trace_frames(sys.argv[2])
if len(logged) < 2:
    print('too few logged frames', len(logged))
    sys.exit(1)
for i, frame in enumerate(logged):
    if i >= len(traced) or traced[i] != frame:
        print('frame', i, 'differs:', frame, traced[i] if i < len(traced) else None)
        sys.exit(1)
print('same', len(logged))
