#!/usr/bin/env python3
"""Writes a patch of one file whose one line is tens of megabytes, for the patch review's timings.

    make_long_line_patch.py OUT_FILE [--megabytes M] [--changed I,J,...]

OUT_FILE: git's diff of "data/dump.json", a file of one line of minified JSON records (no spaces,
no final line break, as minified bundles and API dumps are written) of about M megabytes (50
unless told), whose records named by --changed (two, at a third and two thirds of the way,
unless told) change their "score" and "name". The patch holds the line twice, removed and added:
about 2 x M megabytes. Always the same bytes for the same arguments.
"""
import argparse
import json

from make_minified_pair import records

# Bytes of one record, about: the count of records for M megabytes.
RECORD_BYTES = 90


def line(count, marked):
    return json.dumps(records(count, marked), separators=(",", ":"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--megabytes", type=float, default=50)
    parser.add_argument("--changed", default="")
    args = parser.parse_args()
    count = max(3, int(args.megabytes * 1024 * 1024 / RECORD_BYTES))
    marked = {int(x) for x in args.changed.split(",") if x} or {count // 3, 2 * count // 3}
    name = "data/dump.json"
    with open(args.out, "w") as f:
        f.write(f"diff --git a/{name} b/{name}\nindex 1111111..2222222 100644\n--- a/{name}\n+++ b/{name}\n")
        f.write("@@ -1 +1 @@\n")
        f.write("-" + line(count, set()) + "\n\\ No newline at end of file\n")
        f.write("+" + line(count, marked) + "\n\\ No newline at end of file\n")


if __name__ == "__main__":
    main()
