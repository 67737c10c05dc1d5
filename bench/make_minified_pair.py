#!/usr/bin/env python3
"""Writes a pair (or a merge's triple) of minified JSON files, one line each, for the long-line timings.

    make_minified_pair.py OUT_FOLDER [--records N] [--changed I,J,...]
    make_minified_pair.py OUT_FOLDER --triple [--records N] [--changed I,...] [--remote-changed I,...]

OUT_FOLDER/A.json and OUT_FOLDER/B.json: `json.dumps` of N small records (200,000 unless told,
about 17.8 MB) without spaces and without a final line break, as minified bundles and API dumps
are written; B differs from A in the records named by --changed (two, at a third and two thirds
of the way, unless told), whose "score" and "name" change.

With --triple, a three-way merge's inputs instead: OUT_FOLDER/base.json (the records as they
are), local.json with the records named by --changed changed (one, a third of the way, unless
told) and remote.json with those named by --remote-changed (one, two thirds of the way, unless
told). Both sides change the one line, so the line is a conflict.

Always the same bytes for the same arguments.
"""
import argparse
import json
import os


def records(count, changed):
    out = []
    for i in range(count):
        record = {
            "id": i,
            "name": f"record {i}",
            "group": f"g{i % 53}",
            "score": (i * 7919) % 100000 / 1000,
            "ok": i % 3 == 0,
            "tags": ["a", "b"] if i % 2 else ["c"],
        }
        if i in changed:
            record["score"] = -1
            record["name"] = f"changed record {i}"
        out.append(record)
    return out


def indices(text):
    return {int(x) for x in text.split(",") if x}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--records", type=int, default=200000)
    parser.add_argument("--changed", default="")
    parser.add_argument("--triple", action="store_true")
    parser.add_argument("--remote-changed", default="")
    args = parser.parse_args()
    n = args.records
    if args.triple:
        files = (
            ("base.json", set()),
            ("local.json", indices(args.changed) or {n // 3}),
            ("remote.json", indices(args.remote_changed) or {2 * n // 3}),
        )
    else:
        files = (("A.json", set()), ("B.json", indices(args.changed) or {n // 3, 2 * n // 3}))
    os.makedirs(args.out, exist_ok=True)
    for name, marked in files:
        with open(os.path.join(args.out, name), "w") as f:
            f.write(json.dumps(records(n, marked), separators=(",", ":")))


if __name__ == "__main__":
    main()
