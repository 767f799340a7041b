#!/usr/bin/python3
"""Proves that a server-side program holds no client-side code.

Two independent looks at the linked program:
  - its link map: no member of a client-side library was pulled in;
  - its symbols: it defines none of the global symbols that only the
    client-side libraries define (names they share with the null client or
    the engine, such as CL_Init, tell nothing and are left out).
The same looks at the client program must find client-side code, or the
check would pass on anything.

    check_server_side.py --program P --map P.map --client-program C --client-map C.map
                         --client-libs A.a ... --server-libs B.a ...

Exits 1 with one line per finding, 0 when the server-side program is clean.
"""

import argparse
import os
import re
import subprocess
import sys

# Global definitions that come from exactly one object: code and data. Weak
# and unique symbols (inline functions, templates) are left out, since any
# object may hold a copy.
STRONG = set('TDBRGS')


def defined_symbols(path):
    out = subprocess.run(['nm', '-P', '--defined-only', '--extern-only', path],
                         check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        words = line.split()
        if len(words) >= 2 and words[1] in STRONG:
            names.add(words[0])
    return names


def members_pulled(map_path, libraries):
    """The "library(member)" names of the given libraries the link map lists."""
    with open(map_path, encoding='utf-8', errors='replace') as f:
        text = f.read()
    found = set()
    for lib in libraries:
        name = re.escape(os.path.basename(lib))
        for m in re.finditer(r'(?:^|[/\s])(' + name + r'\([^)]+\))', text, re.M):
            found.add(m.group(1))
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--program', required=True)
    parser.add_argument('--map', required=True)
    parser.add_argument('--client-program', required=True)
    parser.add_argument('--client-map', required=True)
    parser.add_argument('--client-libs', nargs='+', required=True)
    parser.add_argument('--server-libs', nargs='+', required=True)
    args = parser.parse_args(argv)

    faults = []
    program = os.path.basename(args.program)

    pulled = members_pulled(args.map, args.client_libs)
    for member in sorted(pulled):
        faults.append(f'{program} links {member}')
    if not members_pulled(args.client_map, args.client_libs):
        faults.append(f'{os.path.basename(args.client_map)} shows no client-side library: '
                      f'the link map is not what this check reads')

    client_only = set()
    for lib in args.client_libs:
        client_only |= defined_symbols(lib)
    for lib in args.server_libs:
        client_only -= defined_symbols(lib)
    if not client_only:
        faults.append('the client-side libraries define nothing of their own to look for')
    for name in sorted(defined_symbols(args.program) & client_only):
        faults.append(f'{program} defines {name}, which only client-side code defines')
    if client_only and not defined_symbols(args.client_program) & client_only:
        faults.append(f'{os.path.basename(args.client_program)} defines none of the '
                      f'client-only symbols: the symbol look cannot see client code')

    for fault in faults:
        print(fault)
    if not faults:
        print(f'{program}: no client-side code ({len(client_only)} client-only symbols looked for)')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
