#!/usr/bin/env python3
"""Writes a large pair of C-like source files for the comparison view's timings.

    make_large_pair.py OUT_FOLDER [--lines N] [--random-start S]

OUT_FOLDER/A.c and OUT_FOLDER/B.c: N lines (395,000 unless told, about 16 MB a side), B a copy of A
with about 1% of its lines replaced, deleted or preceded by new ones, in runs of one to four lines.
One line in ten names `struct context`, so a search for "context" finds some 40,000 matches.
The same random start always writes the same pair.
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
    args = parser.parse_args()
    rng = random.Random(args.random_start)
    os.makedirs(args.out, exist_ok=True)
    left, right = [], []
    i = 0
    while i < args.lines:
        text = line(rng, i)
        if rng.randrange(100) != 0:
            left.append(text)
            right.append(text)
            i += 1
            continue
        run = rng.randint(1, 4)
        kind = rng.randrange(3)
        for k in range(run):
            if i >= args.lines:
                break
            text = line(rng, i)
            if kind == 0:
                left.append(text)
                right.append(line(rng, i + args.lines))
            elif kind == 1:
                left.append(text)
            else:
                right.append(line(rng, i + 2 * args.lines))
                left.append(text)
                right.append(text)
            i += 1
    for name, lines in (("A.c", left), ("B.c", right)):
        with open(os.path.join(args.out, name), "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
