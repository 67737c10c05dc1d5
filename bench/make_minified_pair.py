#!/usr/bin/env python3
"""Writes a pair of minified JSON files, one line each, for the long-line timings.

    make_minified_pair.py OUT_FOLDER [--records N] [--changed I,J,...]

OUT_FOLDER/A.json and OUT_FOLDER/B.json: `json.dumps` of N small records (200,000 unless told,
about 17.8 MB) without spaces and without a final line break, as minified bundles and API dumps
are written; B differs from A in the records named by --changed (two, at a third and two thirds
of the way, unless told), whose "score" and "name" change. Always the same bytes for the same
arguments.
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--records", type=int, default=200000)
    parser.add_argument("--changed", default="")
    args = parser.parse_args()
    changed = {int(x) for x in args.changed.split(",") if x} or {args.records // 3, 2 * args.records // 3}
    os.makedirs(args.out, exist_ok=True)
    for name, marked in (("A.json", set()), ("B.json", changed)):
        with open(os.path.join(args.out, name), "w") as f:
            f.write(json.dumps(records(args.records, marked), separators=(",", ":")))


if __name__ == "__main__":
    main()
