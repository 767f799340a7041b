#!/usr/bin/python3
"""Tests of check_layering.py on small made-up trees: which includes pass,
which are faults, and that a stale list is a fault too."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layering  # noqa: E402

RULES = """
folder core
folder collision
folder client
folder client/ui
folder win32
folder public
anywhere public
public core/*
internal core/local.h
public collision/collision.h
public client/ui/ui.h
public win32/input.h
never core win32
"""

# The files of the made-up tree, each with no include of its own.
TREE = [
    'core/common.h', 'core/local.h', 'core/a.cpp', 'core/sub/deep.h',
    'collision/collision.h', 'collision/patches.h',
    'client/client.h', 'client/cl.cpp',
    'client/ui/ui.h', 'client/ui/ui_local.h',
    'win32/sys_console.h', 'win32/input.h', 'win32/client/win_main.cpp',
    'public/game.h',
]


class Tree:
    def __init__(self, test, rules=RULES):
        self.dir = tempfile.TemporaryDirectory()
        test.addCleanup(self.dir.cleanup)
        self.root = self.dir.name
        for rel in TREE:
            self.write(rel, '')
        self.rules = os.path.join(self.root, 'layering.txt')
        with open(self.rules, 'w') as f:
            f.write(rules)

    def write(self, rel, text):
        path = os.path.join(self.root, 'code', rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)

    def faults(self):
        return check_layering.check(self.root, self.rules)


class Includes(unittest.TestCase):
    def test_each_include_passes_or_is_named(self):
        # (including file, include line, the fault's telling part or None)
        cases = [
            ('core/a.cpp', '#include "core/local.h"', None),             # own folder
            ('core/a.cpp', '#include "local.h"', None),                  # beside it
            ('client/cl.cpp', '#include "core/common.h"', None),         # public
            ('client/cl.cpp', '#include "client/ui/ui.h"', None),        # a sub-folder's face
            ('client/cl.cpp', '#include "public/game.h"', None),         # anywhere
            ('collision/x.cpp', '#include "public/game.h"', None),
            ('win32/client/win_main.cpp', '#include "win32/sys_console.h"', None),
            ('client/cl.cpp', '  #  include "core/common.h"', None),     # spacing
            ('client/cl.cpp', '#include "collision/patches.h"',
             'includes collision/patches.h, which is not a public header of collision'),
            ('client/cl.cpp', '#include "../collision/patches.h"',
             'includes collision/patches.h'),                             # relative
            ('client/cl.cpp', '#include "client/ui/ui_local.h"',
             'not a public header of client/ui'),                        # sub-folder insides
            ('client/ui/u.cpp', '#include "client/client.h"',
             'not a public header of client'),                           # parent's insides
            ('collision/x.cpp', '#include "win32/sys_console.h"',
             'not a public header of win32'),
            ('core/a.cpp', '#include "win32/sys_console.h"', 'but core includes nothing of win32'),
            ('client/cl.cpp', '#include "win32/input.h"', None),
            ('core/a.cpp', '#include "win32/input.h"', 'but core includes nothing of win32'),
            ('client/cl.cpp', '#include "core/local.h"', 'not a public header of core'),
            ('client/cl.cpp', '#include "core/sub/deep.h"', 'not a public header of core'),  # * is one level
            ('core/a.cpp', '#include "nowhere.h"', 'which is no file of code/'),
            ('tools/t.cpp', '#include "core/common.h"', 'in no subsystem folder'),
        ]
        for source, line, fault in cases:
            with self.subTest(source=source, line=line):
                tree = Tree(self)
                tree.write(source, 'int x;\n' + line + '\n')
                faults = tree.faults()
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertIn(fault, faults[0])
                    where = f'code/{source}' if source.startswith('tools/') else f'code/{source}:2:'
                    self.assertTrue(faults[0].startswith(where), faults[0])

    def test_includes_in_headers_count_too(self):
        tree = Tree(self)
        tree.write('client/client.h', '#include "core/local.h"\n')
        faults = tree.faults()
        self.assertEqual(len(faults), 1, faults)
        self.assertIn('code/client/client.h:1: includes core/local.h', faults[0])


class TheList(unittest.TestCase):
    def test_stale_or_malformed_entries_are_faults(self):
        cases = [
            ('public core/gone.h', 'public core/gone.h is not in code/'),
            ('public tools/x.h', 'is not in code/'),
            ('public core', 'is not in code/'),       # a folder is no header
            ('public tiki/*', 'public tiki/* is not in code/'),
            ('internal core/gone.h', 'internal core/gone.h is not in code/'),
            ('allow core/common.h', 'expected "folder|public|internal|anywhere <path>"'),
            ('public', 'expected'),
        ]
        for line, fault in cases:
            with self.subTest(line=line):
                tree = Tree(self, RULES + line + '\n')
                faults = tree.faults()
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(fault, faults[0])

    def test_folders_not_begun_are_no_fault(self):
        tree = Tree(self, RULES + 'folder uilib\nanywhere shared\n')
        self.assertEqual(tree.faults(), [])

    def test_a_public_header_outside_every_folder_is_a_fault(self):
        tree = Tree(self, RULES + 'public extra/x.h\n')
        tree.write('extra/x.h', '')
        faults = tree.faults()
        self.assertTrue(any('extra/x.h is in no listed folder' in f for f in faults), faults)


RANKS = """
rank 0 public
rank 1 core
rank 2 collision
rank 3 client client/ui
rank 4 win32
"""


class Ranks(unittest.TestCase):
    def test_an_upward_include_fails_and_a_downward_one_passes(self):
        # (including file, include line, the fault's telling part or None)
        cases = [
            ('client/cl.cpp', '#include "core/common.h"', None),               # down
            ('client/cl.cpp', '#include "client/ui/ui.h"', None),              # same rank
            ('client/ui/u.cpp', '#include "core/common.h"', None),
            ('collision/x.cpp', '#include "public/game.h"', None),             # anywhere, lower
            ('core/a.cpp', '#include "collision/collision.h"',
             'but core (rank 1) looks only down, and collision is rank 2'),
            ('collision/x.cpp', '#include "client/ui/ui.h"',
             'but collision (rank 2) looks only down, and client/ui is rank 3'),
            ('client/cl.cpp', '#include "win32/input.h"', 'and win32 is rank 4'),
            ('core/a.cpp', '#include "../client/client.h"', 'includes client/client.h, but core'),
        ]
        for source, line, fault in cases:
            with self.subTest(source=source, line=line):
                tree = Tree(self, RULES + RANKS)
                tree.write(source, line + '\n')
                faults = tree.faults()
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertTrue(faults[0].startswith(f'code/{source}:1:'), faults[0])
                    self.assertIn(fault, faults[0])

    def test_an_allowed_upward_include_needs_its_line_and_its_reason(self):
        tree = Tree(self, RULES + RANKS + 'allow core/a.cpp collision/collision.h  # why\n')
        tree.write('core/a.cpp', '#include "collision/collision.h"\n')
        tree.write('core/b.cpp', '#include "collision/collision.h"\n')  # not this one
        faults = tree.faults()
        self.assertEqual(len(faults), 1, faults)
        self.assertTrue(faults[0].startswith('code/core/b.cpp:1:'), faults[0])
        # Allowing an upward include does not make an internal header public.
        tree.write('core/b.cpp', '')
        tree.write('core/a.cpp', '#include "collision/collision.h"\n#include "collision/patches.h"\n')
        faults = tree.faults()
        self.assertEqual(len(faults), 1, faults)
        self.assertIn('code/core/a.cpp:2: includes collision/patches.h', faults[0])

    def test_an_allowed_folder_covers_its_headers_but_no_deeper(self):
        tree = Tree(self, RULES + RANKS + 'public client/client.h\nallow core/a.cpp client/*  # why\n')
        tree.write('core/a.cpp', '#include "client/client.h"\n#include "client/ui/ui.h"\n')
        faults = tree.faults()
        self.assertEqual(len(faults), 1, faults)
        self.assertIn('code/core/a.cpp:2: includes client/ui/ui.h, but core', faults[0])

    def test_the_exception_list_stays_short_and_true(self):
        allow = 'allow core/a.cpp collision/collision.h'
        cases = [
            (allow + '\n', 'gives no reason'),
            (allow + '  #   \n', 'gives no reason'),
            (allow + '  # why\n', 'no such upward include'),       # stale
            ('rank x core\n', 'expected "rank <number> <folder>..."'),
            ('rank 5 core\n', 'core is ranked twice'),
        ]
        for extra, fault in cases:
            with self.subTest(extra=extra):
                tree = Tree(self, RULES + RANKS + extra)
                faults = tree.faults()
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(fault, faults[0])
        many = ''.join(f'allow core/f{i}.cpp collision/collision.h  # why\n'
                       for i in range(check_layering.MAX_ALLOWED + 1))
        tree = Tree(self, RULES + RANKS + many)
        for i in range(check_layering.MAX_ALLOWED + 1):
            tree.write(f'core/f{i}.cpp', '#include "collision/collision.h"\n')
        faults = tree.faults()
        self.assertEqual(len(faults), 1, faults)
        self.assertIn(f'{check_layering.MAX_ALLOWED + 1} allowed upward includes, more than', faults[0])

    def test_once_ranked_every_folder_has_a_rank(self):
        tree = Tree(self, RULES + RANKS.replace('rank 4 win32\n', ''))
        faults = tree.faults()
        self.assertEqual(len(faults), 1, faults)
        self.assertIn('folder win32 has no rank', faults[0])


if __name__ == '__main__':
    unittest.main()
