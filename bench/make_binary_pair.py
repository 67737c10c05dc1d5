#!/usr/bin/env python3
"""Writes a pair of large binary files for the timings of a binary comparison.

    make_binary_pair.py OUT_FOLDER [--megabytes N] [--differ start|middle|end|nowhere] [--random-start S]

OUT_FOLDER/A.bin and OUT_FOLDER/B.bin: N MB of random bytes each (500 unless told), as compressed
archives and disk images are; B is A with one byte changed at the start, in the middle or at the
end (the end unless told: a byte comparison reads both files through), or none. Always the same
bytes for the same arguments.
"""
import argparse
import os
import random

CHUNK = 1 << 20


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--megabytes", type=int, default=500)
    parser.add_argument("--differ", choices=["start", "middle", "end", "nowhere"], default="end")
    parser.add_argument("--random-start", type=int, default=151)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    size = args.megabytes * 1000 * 1000
    changed = {"start": 0, "middle": size // 2, "end": size - 1, "nowhere": None}[args.differ]
    rng = random.Random(args.random_start)
    with open(os.path.join(args.out, "A.bin"), "wb") as a, open(os.path.join(args.out, "B.bin"), "wb") as b:
        written = 0
        while written < size:
            block = bytearray(rng.randbytes(min(CHUNK, size - written)))
            a.write(block)
            if changed is not None and written <= changed < written + len(block):
                block[changed - written] ^= 0xFF
            b.write(block)
            written += len(block)


if __name__ == "__main__":
    main()
