#!/usr/bin/env python3
"""Writes a large three-way merge's inputs, line by line source text, for the merge window's timings.

    make_merge_triple.py OUT_FOLDER [--lines N] [--conflicts C] [--one-sided S] [--random-start R]

OUT_FOLDER/base.c, local.c and remote.c: N lines each (2,000,000 unless told, about 104 MB a file).
At C places (1,000 unless told) both sides change the same one to three base lines differently: a
conflict. At S further places (1,000 unless told) only local changes its lines, and at S more only
remote does, each one to three lines: changes git's merge takes without asking. The places are
spread over the whole file, at least a few unchanged lines apart, so that no two of them merge
into one hunk. Every line names its number, so a side's changed line is never taken for another.
The same random start always writes the same triple.
"""
import argparse
import os
import random

WORDS = ["buffer", "length", "count", "node", "result", "offset", "value", "state", "window", "cursor"]


def base_line(rng, index):
    w = lambda: rng.choice(WORDS)
    kind = rng.randrange(4)
    if kind == 0:
        return f"static int {w()}_{index:07d}(struct context *ctx, int n)"
    if kind == 1:
        return f"    if ({w()}->{w()} > {rng.randrange(65536):5d} && {w()}_{index:07d} != NULL)"
    if kind == 2:
        return f"        {w()}_{w()}(ctx, &{w()}[{rng.randrange(256):3d}], {index:07d});"
    return f"    {w()}[{rng.randrange(64):2d}] = {w()}->{w()} + {w()}_{index:07d};"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--lines", type=int, default=2000000)
    parser.add_argument("--conflicts", type=int, default=1000)
    parser.add_argument("--one-sided", type=int, default=1000)
    parser.add_argument("--random-start", type=int, default=158)
    args = parser.parse_args()
    rng = random.Random(args.random_start)
    n = args.lines
    places = args.conflicts + 2 * args.one_sided
    if places * 8 > n:
        parser.error("too many changes for the lines: each needs eight lines of room")
    # One place in each of `places` equal stretches, a random kind for each.
    kinds = ["conflict"] * args.conflicts + ["local"] * args.one_sided + ["remote"] * args.one_sided
    rng.shuffle(kinds)
    stretch = n // places
    changes = {}
    for i, kind in enumerate(kinds):
        start = i * stretch + rng.randrange(2, stretch - 5)
        changes[start] = (kind, rng.randrange(1, 4))

    os.makedirs(args.out, exist_ok=True)
    names = ("base.c", "local.c", "remote.c")
    files = [open(os.path.join(args.out, name), "w", buffering=1 << 20) for name in names]
    try:
        index = 0
        while index < n:
            change = changes.get(index)
            if change is None:
                text = base_line(rng, index) + "\n"
                for f in files:
                    f.write(text)
                index += 1
                continue
            kind, count = change
            count = min(count, n - index)
            for j in range(count):
                line = base_line(rng, index + j)
                files[0].write(line + "\n")
                files[1].write((f"    local_{index + j:07d}(ctx); /* {line.strip()[:24]} */" if kind != "remote" else line) + "\n")
                files[2].write((f"    remote_{index + j:07d}(ctx, 1); /* {line.strip()[:20]} */" if kind != "local" else line) + "\n")
            index += count
    finally:
        for f in files:
            f.close()


if __name__ == "__main__":
    main()
