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


if __name__ == '__main__':
    unittest.main()
