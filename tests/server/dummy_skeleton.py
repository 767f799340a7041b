#!/usr/bin/python3
"""Writes OUTDIR/models/dummy.skd: a skeletal model whose bones carry the
names of the hit-location table (the sample game's target), through
tools/skelgen's writer.

  dummy_skeleton.py OUTDIR
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'skelgen'))
import skelgen  # noqa: E402

BONES = ['Bip01 Pelvis', 'Bip01 Spine', 'Bip01 Spine1', 'Bip01 Spine2', 'Bip01 Neck', 'Bip01 Head',
         'Bip01 R UpperArm', 'Bip01 L UpperArm', 'Bip01 R Forearm', 'Bip01 L Forearm', 'Bip01 R Hand',
         'Bip01 L Hand', 'Bip01 R Thigh', 'Bip01 L Thigh', 'Bip01 R Calf', 'Bip01 L Calf', 'Bip01 R Foot',
         'Bip01 L Foot']


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bones = [('Bip01', 'worldbone', 1, [], ['Bip01 rot', 'Bip01 pos'], [])]
    bones += [(name, 'Bip01', 0, [0.0, 0.0, 1.0], [name + ' rot'], []) for name in BONES]
    data = skelgen.model(name='models/dummy.skd', surfaces=((3, 1),), bones=bones)[0]
    skelgen.write(os.path.join(sys.argv[1], 'models', 'dummy.skd'), data)


if __name__ == '__main__':
    main()
