#!/bin/sh
# Writes starting inputs for fuzz_patch, made by real git at the time it runs: diffs without
# prefixes of a repository whose top folders are "a" and "b", of a move between top folders and
# of changes inside folders only; a prefix pair of unequal depth; names that are not UTF-8, that
# hold a right-to-left override or begin with a byte order mark; and a format-patch series whose
# second message quotes a hunk header and a diff (with and without the summary after "---", and
# mailed with Windows line ends).
#
#   fuzz/patch-inputs.sh <folder>
#   <build>/fuzz/fuzz_patch -max_total_time=600 corpus/patch <folder>
set -eu
out=$(mkdir -p "$1" && cd "$1" && pwd)
work=$(mktemp -d)
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
repo()
{
    git init -q -b main "$work/$1"
    git -C "$work/$1" config user.name "Fuzz Inputs"
    git -C "$work/$1" config user.email "fuzz@example.com"
}

# Top folders named "a" and "b".
repo halves
cd "$work/halves"
mkdir -p a/b a/sub b/a
for f in a/x.txt a/b/z.txt "a/sp ace.txt" b/y.txt b/a/w.txt; do printf 'one\ntwo\nthree\n' >"$f"; done
printf 'moved\nas\nit is\n' >a/sub/k.txt
git add -A && git commit -qm first
for f in a/x.txt a/b/z.txt "a/sp ace.txt" b/y.txt b/a/w.txt; do printf 'one\nTWO\nthree\n' >"$f"; done
printf 'new\n' >b/new.txt
git mv a/sub b/sub && git add -A
git diff --cached --no-prefix -M >"$out/halves-no-prefix.diff"
git diff --cached -M >"$out/halves.diff"

# A move between top folders, beside a name without a folder and alone.
repo moves
cd "$work/moves"
mkdir -p sub contrib ci tools
printf 'read\nme\n' >README
printf 'one\ntwo\n' >sub/notes.txt
printf 'echo one\necho two\necho three\n' >contrib/tool.sh
git add -A && git commit -qm first
git mv contrib/tool.sh tools/tool.sh
printf 'read\nME\n' >README
printf 'one\nTWO\n' >sub/notes.txt
git add -A
git diff --cached --no-prefix -M >"$out/move-no-prefix.diff"
git commit -qm second
mkdir -p contrib/x
printf 'make one\nmake two\n' >ci/run-static-analysis.sh
printf "subdir('x')\nsubdir('y')\n" >contrib/meson.build
printf "subdir('z')\n" >tools/meson.build
printf 'run\nit\nonce\nmore\n' >"contrib/x/run ü.sh"
git add -A && git commit -qm third
git mv contrib/x tools/x
printf 'make one\nmake TWO\n' >ci/run-static-analysis.sh
printf "subdir('y')\n" >contrib/meson.build
printf "subdir('x')\nsubdir('z')\n" >tools/meson.build
git add -A && git commit -qm "Move x from contrib to tools"
git format-patch -1 --stdout --no-prefix -M >"$out/move-format-patch-no-prefix.mbox"

# Changes inside folders only, two files of one base name; then deletions and a rename.
repo folders
cd "$work/folders"
mkdir -p src docs lib/deep
for f in src/Makefile docs/Makefile src/main.c lib/deep/x.c; do printf 'one\ntwo\n' >"$f"; done
git add -A && git commit -qm first
for f in src/Makefile docs/Makefile src/main.c; do printf 'one\nTWO\n' >"$f"; done
git commit -qam second
git diff --no-prefix HEAD~1 HEAD >"$out/folders-no-prefix.diff"
git -c diff.noprefix=true show HEAD >"$out/folders-noprefix-setting.diff"
git rm -q lib/deep/x.c
git mv docs/Makefile src/docs.mk
git commit -qm third
git show --src-prefix=a/b/ --dst-prefix=c/ HEAD >"$out/unequal-prefixes.diff"

# Names that pass for others: not UTF-8, a right-to-left override, a leading byte order mark.
repo names
cd "$work/names"
for f in "$(printf 'lat\351.txt')" "$(printf 'lat\357\277\275.txt')" "$(printf 'rlo\342\200\256txt.exe')" \
    "$(printf '\357\273\277a.txt')" a.txt; do printf 'one\n' >"$f"; done
git add -A && git commit -qm first
for f in "$(printf 'lat\351.txt')" "$(printf 'lat\357\277\275.txt')" "$(printf 'rlo\342\200\256txt.exe')" \
    "$(printf '\357\273\277a.txt')" a.txt; do printf 'two\n' >"$f"; done
git commit -qam second
git show HEAD >"$out/names-quoted.diff"
git -c core.quotePath=false show --no-prefix HEAD >"$out/names-raw-no-prefix.diff"

# A series whose second message quotes a hunk header and a diff.
repo series
cd "$work/series"
mkdir -p Documentation/RelNotes t
printf 'Git v2.53 Release Notes\n\n * one\n' >Documentation/RelNotes/2.53.0.adoc
printf "test_expect_success 'one' '\n\ttrue\n'\n" >"t/t0001 ü.sh"
printf 'int a;\nint b;\nint c;\nint d;\nint e;\n' >diff.c
git add -A && git commit -qm first
base=$(git rev-parse HEAD)
printf ' * two\n' >>Documentation/RelNotes/2.53.0.adoc
git commit -qam "Update the release notes"
printf "test_expect_success 'one' '\n\tfalse\n'\n" >"t/t0001 ü.sh"
printf 'int a;\nint B;\nint c;\nint d;\nint e;\n' >diff.c
git commit -qa -F - <<'MESSAGE'
diff: count the lines of a hunk right

The test printed

@@ -1,5 +1,5 @@
 int a;
-int b;
+int B;
 int c;

where the fix that was discussed reads

    diff --git a/diff.c b/diff.c
    --- a/diff.c
    +++ b/diff.c
    @@ -2 +2 @@
    -int b;
    +int B;

> diff --git a/t/t0001.sh b/t/t0001.sh
> @@ -1 +1 @@
MESSAGE
git format-patch --stdout "$base..main" >"$out/series.mbox"
git format-patch --stdout --no-stat "$base..main" >"$out/series-no-stat.mbox"
sed 's/$/\r/' "$out/series.mbox" >"$out/series-windows.mbox"
ls "$out"
