#!/usr/bin/python3
"""Checks the includes across the folders of code/ against scripts/layering.txt.

Everything links as one group, so a call in any direction would link; the
includes are where a subsystem reaching into another's insides shows. Each
quoted include of a file under code/ is resolved as the compiler does (beside
the including file, then from code/) and must either stay in the including
file's folder or name a header the list makes public. When the list ranks
the folders, an include must also look down or sideways: a header of a
higher rank is a fault unless an `allow` line names that very include (the
header, or `dir/*` for any header directly in dir), with its reason after a
# on the same line. At most MAX_ALLOWED such lines.

    check_layering.py [--root DIR] [--rules FILE]

Prints one line per fault and exits 1 when there is any, 0 otherwise.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_ENDINGS = ('.h', '.hpp', '.cpp', '.cc', '.c')
MAX_ALLOWED = 8


class Rules:
    def __init__(self):
        self.folders = []     # subsystem folders, relative to code/
        self.public = set()   # headers any folder may include ("dir/*": all directly in dir)
        self.internal = set() # headers kept from other folders even when "dir/*" is public
        self.anywhere = []    # folders whose every header any folder may include
        self.never = set()    # (folder, folder): the first includes nothing of the second
        self.lines = {}       # entry -> line number, for stale entries
        self.rank = {}        # folder -> rank; higher ranks build on lower ones
        self.allowed = {}     # (source, header) -> line number: upward includes let pass


def read_rules(path):
    rules = Rules()
    faults = []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line, _, reason = line.partition('#')
            line = line.strip()
            if not line:
                continue
            words = line.split()
            if words[0] == 'rank':
                if len(words) < 3 or not words[1].isdigit():
                    faults.append(f'{path}:{number}: expected "rank <number> <folder>..."')
                    continue
                for folder in words[2:]:
                    folder = folder.strip('/')
                    if folder in rules.rank:
                        faults.append(f'{path}:{number}: {folder} is ranked twice')
                    rules.rank[folder] = int(words[1])
                continue
            if words[0] == 'allow' and len(words) == 3:
                if not reason.strip():
                    faults.append(f'{path}:{number}: allow {words[1]} {words[2]} gives no reason')
                else:
                    rules.allowed[(words[1].strip('/'), words[2].strip('/'))] = number
                continue
            if len(words) == 3 and words[0] == 'never':
                rules.never.add((words[1].strip('/'), words[2].strip('/')))
                continue
            if len(words) != 2 or words[0] not in ('folder', 'public', 'internal', 'anywhere'):
                faults.append(f'{path}:{number}: expected "folder|public|internal|anywhere <path>" '
                              f'or "never <folder> <folder>" or "rank <number> <folder>..." '
                              f'or "allow <source> <header>  # reason"')
                continue
            kind, name = words[0], words[1].strip('/')
            rules.lines[(kind, name)] = number
            if kind == 'folder':
                rules.folders.append(name)
            elif kind == 'public':
                rules.public.add(name)
            elif kind == 'internal':
                rules.internal.add(name)
            else:
                rules.anywhere.append(name)
    if rules.rank:
        for folder in rules.folders:
            if folder not in rules.rank:
                faults.append(f'{path}:{rules.lines[("folder", folder)]}: folder {folder} has no rank')
    if len(rules.allowed) > MAX_ALLOWED:
        faults.append(f'{path}: {len(rules.allowed)} allowed upward includes, more than {MAX_ALLOWED}')
    return rules, faults


def looks_up(rules, own, theirs):
    """Whether folder own including a header of folder theirs points up the ranks."""
    return own in rules.rank and theirs in rules.rank and rules.rank[theirs] > rules.rank[own]


def is_public(rules, target):
    if target in rules.internal:
        return False
    return target in rules.public or os.path.dirname(target) + '/*' in rules.public


def folder_of(rel, folders):
    """The deepest subsystem folder holding rel (a path under code/), or None."""
    best = None
    for folder in folders:
        if rel.startswith(folder + '/') and (best is None or len(folder) > len(best)):
            best = folder
    return best


def resolve(code, including_rel, name):
    """The included file as a path under code/, or None when it is not there."""
    here = os.path.dirname(including_rel)
    for candidate in (os.path.join(here, name), name):
        path = os.path.normpath(os.path.join(code, candidate))
        if os.path.isfile(path):
            rel = os.path.relpath(path, code)
            return None if rel.startswith('..') else rel.replace(os.sep, '/')
    return None


def check(root, rules_path):
    """Every fault as one line of text."""
    code = os.path.join(root, 'code')
    rules, faults = read_rules(rules_path)

    for (kind, name), number in sorted(rules.lines.items(), key=lambda item: item[1]):
        header = kind in ('public', 'internal')
        every = header and name.endswith('/*')
        target = os.path.join(code, name[:-2] if every else name)
        exists = os.path.isdir(target) if every or not header else os.path.isfile(target)
        if not header and not exists:
            continue  # a folder not begun yet
        if not exists:
            faults.append(f'{rules_path}:{number}: {kind} {name} is not in code/')
        elif header and folder_of(name, rules.folders) is None:
            faults.append(f'{rules_path}:{number}: {name} is in no listed folder')

    used = set()  # the allow lines an include needed
    for dirpath, dirnames, filenames in os.walk(code):
        dirnames.sort()
        for filename in sorted(filenames):
            if not filename.endswith(SOURCE_ENDINGS):
                continue
            rel = os.path.relpath(os.path.join(dirpath, filename), code).replace(os.sep, '/')
            own = folder_of(rel, rules.folders)
            if own is None:
                faults.append(f'code/{rel}: in no subsystem folder of {rules_path}')
                continue
            with open(os.path.join(dirpath, filename), encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    name = m.group(1)
                    target = resolve(code, rel, name)
                    if target is None:
                        faults.append(f'code/{rel}:{number}: includes "{name}", which is no file of code/')
                        continue
                    theirs = folder_of(target, rules.folders)
                    if (own, theirs) in rules.never:
                        faults.append(f'code/{rel}:{number}: includes {target}, '
                                      f'but {own} includes nothing of {theirs}')
                        continue
                    if looks_up(rules, own, theirs):
                        allowed = next((key for key in ((rel, target), (rel, os.path.dirname(target) + '/*'))
                                        if key in rules.allowed), None)
                        if allowed:
                            used.add(allowed)
                        else:
                            faults.append(f'code/{rel}:{number}: includes {target}, but {own} '
                                          f'(rank {rules.rank[own]}) looks only down, and {theirs} '
                                          f'is rank {rules.rank[theirs]}')
                            continue
                    if theirs == own or is_public(rules, target):
                        continue
                    if any(target.startswith(folder + '/') for folder in rules.anywhere):
                        continue
                    faults.append(f'code/{rel}:{number}: includes {target}, '
                                  f'which is not a public header of {theirs or "any folder"}')
    for (source, header), number in sorted(rules.allowed.items(), key=lambda item: item[1]):
        if (source, header) not in used:
            faults.append(f'{rules_path}:{number}: allow {source} {header}: no such upward include')
    return faults


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description='Checks the includes across the folders of code/.')
    parser.add_argument('--root', default=os.path.dirname(here), help='the source tree')
    parser.add_argument('--rules', help='the list of folders and public headers')
    args = parser.parse_args(argv)
    rules = args.rules or os.path.join(args.root, 'scripts', 'layering.txt')
    faults = check(args.root, os.path.relpath(rules))
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} layering fault(s); a header meant for other folders goes in {rules}')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
