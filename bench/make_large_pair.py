#!/usr/bin/env python3
"""Writes a large pair of C-like source files for the comparison view's timings.

    make_large_pair.py OUT_FOLDER [--lines N] [--random-start S] [--copies K]

OUT_FOLDER/A.c and OUT_FOLDER/B.c: N lines (395,000 unless told, about 16 MB a side), B a copy of A
with about 1% of its lines replaced, deleted or preceded by new ones, in runs of one to four lines.
One line in ten names `struct context`, so a search for "context" finds some 40,000 matches.
The same random start always writes the same pair.

With --copies K, a pair of N / K lines is made and each side is that side written K times over, as
files of repeated content are (generated tables, concatenated logs): every line of the block is
then in its file K times, and the same change is made in every copy. 5,400,000 lines in 4 copies
make a pair of about 440 MB, 220 MB a side.
"""
import argparse
import os
import random

WORDS = ["buffer", "length", "count", "node", "result", "offset", "value", "state", "window", "cursor"]
COMMON = ["{", "}", "", "    return 0;", "    break;", "    }", "        }", "#endif", "    else"]


def line(rng, index):
    kind = rng.randrange(10)
    w = lambda: rng.choice(WORDS)
    if kind == 0:
        return rng.choice(COMMON)
    if kind == 1:
        return f"static int {w()}_{index}(struct context *ctx)"
    if kind == 2:
        return f"    /* keep {w()} and {w()} in step */"
    if kind == 3:
        return f"    if ({w()}->{w()} > {rng.randrange(65536)} && {w()} != NULL)"
    if kind == 4:
        return f"        {w()}_{w()}(ctx, &{w()}[{rng.randrange(256)}], {rng.randrange(4096)});"
    return f"    {w()}[{rng.randrange(64)}] = {w()}->{w()} + {w()}_{index % 977};"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--lines", type=int, default=395000)
    parser.add_argument("--random-start", type=int, default=118)
    parser.add_argument("--copies", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.random_start)
    os.makedirs(args.out, exist_ok=True)
    lines = args.lines // args.copies
    left, right = [], []
    i = 0
    while i < lines:
        text = line(rng, i)
        if rng.randrange(100) != 0:
            left.append(text)
            right.append(text)
            i += 1
            continue
        run = rng.randint(1, 4)
        kind = rng.randrange(3)
        for k in range(run):
            if i >= lines:
                break
            text = line(rng, i)
            if kind == 0:
                left.append(text)
                right.append(line(rng, i + lines))
            elif kind == 1:
                left.append(text)
            else:
                right.append(line(rng, i + 2 * lines))
                left.append(text)
                right.append(text)
            i += 1
    for name, block in (("A.c", left), ("B.c", right)):
        text = "\n".join(block) + "\n"
        with open(os.path.join(args.out, name), "w") as f:
            for _ in range(args.copies):
                f.write(text)


if __name__ == "__main__":
    main()
