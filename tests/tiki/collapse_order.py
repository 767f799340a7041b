#!/usr/bin/python3
"""The triangle order the collapse sort leaves, worked out by the rule.

Reads surfaces from standard input, one per line:
    V T  collapse[0..V)  collapseIndex[0..V)  triangles[0..3T)
and prints each surface's triangles, in the order left, on one line.

The rule: m[v] = v; n from V - 1 while n > 1: skip n down over a run of
equal collapse-index values; set m[v] = m[collapse[v]] for v from n up;
walk the active triangles, swapping one whose mapped vertices are not
pairwise different with the last active one (which is tested next) and
shrinking the active range; then n decreases by one.
"""
import sys

for line in sys.stdin:
    f = [int(x) for x in line.split()]
    if not f:
        continue
    V, T = f[0], f[1]
    col = f[2:2 + V]
    idx = f[2 + V:2 + 2 * V]
    tri = [f[2 + 2 * V + 3 * t:2 + 2 * V + 3 * t + 3] for t in range(T)]
    if V > 2:
        m = list(range(V))
        active = T
        n = V - 1
        while n > 1:
            while n > 1 and idx[n] == idx[n - 1]:
                n -= 1
            for v in range(n, V):
                m[v] = m[col[v]]
            t = 0
            while t < active:
                a, b, c = (m[x] for x in tri[t])
                if a != b and b != c and a != c:
                    t += 1
                    continue
                active -= 1
                tri[t], tri[active] = tri[active], tri[t]
            n -= 1
    print(" ".join(str(x) for t in tri for x in t))
