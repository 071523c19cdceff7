#!/usr/bin/python3
"""Writes the task signal file fixtures with Python's struct module, independently of the C++ writer.

single_small.dat       single mode: 5 blocks (kinds 0 1 2 1 0), 3 steps, odd third/fifth values, 7 values
multiple_one_mode.dat  multiple modes whose mode count says 1: still three signals
single_default.dat     the default single-mode file prepare-data-root writes (250 blocks, 4000 values)
multiple_default.dat   the default multiple-mode file (three boxcars of height 1.0, 0.5 and 0.25)

Each small fixture has a .txt beside it that lists the values written, one field a line.
Run: python3 make_task_files.py [output folder]   (default: this script's folder)
"""
import os
import struct
import sys


def single_mode(blocks, steps, third, values, fifth, kinds, stimulus):
    assert len(kinds) == blocks and len(stimulus) == values
    head = struct.pack('<hhiih2x', blocks, steps, third, values, fifth)
    assert len(head) == 16
    return head + bytes(kinds) + struct.pack('<%df' % values, *stimulus)


def multiple_modes(modes, blocks, steps, fourth, values, sixth, kinds, signals):
    assert len(kinds) == blocks and len(signals) == 3 and all(len(s) == values for s in signals)
    head = struct.pack('<Bxhh2xiih2x', modes, blocks, steps, fourth, values, sixth)
    assert len(head) == 20
    body = b''.join(struct.pack('<%df' % values, *s) for s in signals)
    return head + bytes(kinds) + body


def listing(fields):
    return ''.join('%s %s\n' % (k, ' '.join(repr(x) for x in v) if isinstance(v, list) else repr(v))
                   for k, v in fields)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))

    # Values exactly representable as float32, so the text form reads back to the same bits.
    kinds = [0, 1, 2, 1, 0]
    stimulus = [0.5, -1.25, 3.0, 1024.0, -0.0078125, 7.75, 2.5]
    fields = [('blocks', 5), ('steps', 3), ('third', 123456), ('values', 7), ('fifth', -2),
              ('kinds', kinds), ('stimulus', stimulus)]
    with open(os.path.join(out, 'single_small.dat'), 'wb') as f:
        f.write(single_mode(5, 3, 123456, 7, -2, kinds, stimulus))
    with open(os.path.join(out, 'single_small.txt'), 'w') as f:
        f.write(listing(fields))

    kinds = [1, 0, 1, 0]
    signals = [[0.25, 0.5, 0.75, 1.0], [-1.0, -2.0, -3.0, -4.0], [10.0, 20.0, 30.0, 40.0]]
    fields = [('modes', 1), ('blocks', 4), ('steps', 2), ('fourth', -7), ('values', 4), ('sixth', 9),
              ('kinds', kinds), ('signal1', signals[0]), ('signal2', signals[1]), ('signal3', signals[2])]
    with open(os.path.join(out, 'multiple_one_mode.dat'), 'wb') as f:
        f.write(multiple_modes(1, 4, 2, -7, 4, 9, kinds, signals))
    with open(os.path.join(out, 'multiple_one_mode.txt'), 'w') as f:
        f.write(listing(fields))

    # The defaults: 250 blocks alternating rest and task (rest first), 4 steps, 4000 values.
    kinds = [b % 2 for b in range(250)]
    with open(os.path.join(out, 'single_default.dat'), 'wb') as f:
        f.write(single_mode(250, 4, 1000, 4000, 4, kinds, [1.0] * 4000))
    with open(os.path.join(out, 'multiple_default.dat'), 'wb') as f:
        f.write(multiple_modes(3, 250, 4, 1000, 4000, 4, kinds, [[1.0] * 4000, [0.5] * 4000, [0.25] * 4000]))


if __name__ == '__main__':
    main()
