#!/usr/bin/env bash
# The measuring tools' command lines: options anywhere, refusals with status 2, the whitespace rule
# reaching the diff, unified lines, and the merge's exit status and merged bytes.
# Usage: engine_cli_test.sh DIFF_CLI MERGE_CLI
set -u
diff_cli=$1
merge_cli=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
check() { # description, expected, actual
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
}
status() { "$@" >/dev/null 2>&1; echo $?; }

printf 'a\n    b\nc\n' > "$work/a"
printf 'a\n\tb \nc\n' > "$work/b"
check "exact run sees the respelled line" "@@ -2 +2 @@" "$("$diff_cli" "$work/a" "$work/b")"
check "ignore-all sees nothing" "" "$("$diff_cli" --whitespace ignore-all "$work/a" "$work/b")"
check "options after the files" "" "$("$diff_cli" "$work/a" "$work/b" --whitespace ignore-all)"
check "ignore-all exits 0 without hunks" 0 "$(status "$diff_cli" "$work/a" --whitespace ignore-all "$work/b")"
check "a difference exits 1" 1 "$(status "$diff_cli" "$work/a" "$work/b")"
check "unified prints the lines" "$(printf '@@ -2 +2 @@\n-    b\n+\tb ')" \
    "$("$diff_cli" --unified --algorithm myers "$work/a" "$work/b")"
printf 'x' > "$work/c"
printf 'y' > "$work/d"
check "a last line without a break is marked" \
    "$(printf '@@ -1 +1 @@\n-x\n\\ No newline at end of file\n+y\n\\ No newline at end of file')" \
    "$("$diff_cli" "$work/c" --unified "$work/d")"

for bad in "--bogus" "--algorithm patience" "--whitespace none" "--slider up" "--algorithm"; do
    # shellcheck disable=SC2086
    check "diff refuses $bad" 2 "$(status "$diff_cli" $bad "$work/a" "$work/b")"
    # shellcheck disable=SC2086
    check "merge refuses $bad" 2 "$(status "$merge_cli" $bad "$work/a" "$work/a" "$work/b")"
done
check "diff refuses a third file" 2 "$(status "$diff_cli" "$work/a" "$work/b" "$work/a")"
check "diff usage names the options" 1 "$("$diff_cli" --bogus "$work/a" "$work/b" 2>&1 | grep -c 'usage: .*--whitespace')"
check "diff refuses a missing file" 2 "$(status "$diff_cli" "$work/a" "$work/missing")"

printf 'x\no\ny\n' > "$work/base"
printf 'x\nL\ny\n' > "$work/local"
printf 'x\nR\ny\n' > "$work/remote"
printf 'x\no\nY\n' > "$work/remote2"
check "a conflict exits 1" 1 "$(status "$merge_cli" "$work/base" "$work/local" "$work/remote")"
check "the conflict is rendered" "$(printf 'x\n<<<<<<< %s\nL\n=======\nR\n>>>>>>> %s\ny' "$work/local" "$work/remote")" \
    "$("$merge_cli" "$work/base" "$work/local" "$work/remote")"
check "a clean merge exits 0" 0 "$(status "$merge_cli" --algorithm myers "$work/base" "$work/local" "$work/remote2")"
check "the clean merge's bytes" "$(printf 'x\nL\nY')" "$("$merge_cli" "$work/base" "$work/local" "$work/remote2")"
printf 'x\n  o\ny\n' > "$work/local3"
printf 'x\n\to\ny\n' > "$work/remote3"
check "respellings conflict under ignore-all" 1 \
    "$(status "$merge_cli" "$work/base" "$work/local3" "$work/remote3" --whitespace ignore-all)"

[ "$failures" -eq 0 ] && echo "all engine command-line checks passed"
exit $((failures > 0))
