#!/usr/bin/env bash
# moc through its cache (cmake/moc-cached): the output and dependency file are moc's own, taken from
# the cache only while every file moc read is the same, also from another checkout's folder; a run
# during which a file it read changed stores nothing; ccache's clearing and size limit take the
# entries too. Every cache here is a folder of the test's own.
# Usage: moc_cache_test.sh <project top folder> <moc> <Qt include folders, separated by ":">
set -euo pipefail
top=$1
moc=$2
IFS=: read -r -a qt_includes <<<"$3"
qt_includes=("${qt_includes[@]/#/-I}")
command -v sha256sum >/dev/null || { echo "sha256sum is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tavlon-moc-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TAVLON_MOC_CACHE_LOG=$work/log
unset CCACHE_DIR CCACHE_DISABLE CCACHE_READONLY

fail() { echo "FAILED: $*" >&2; exit 1; }

# A checkout: a QObject header whose signal's name comes from a macro in another header.
checkout() {
  mkdir -p "$work/$1/src" "$work/$1/build"
  printf '#pragma once\n#define FIXTURE_SIGNAL changed\n' >"$work/$1/src/Names.h"
  cat >"$work/$1/src/Widget.h" <<'HEADER'
#pragma once
#include <QtCore/QObject>
#include "Names.h"
class Widget : public QObject {
    Q_OBJECT
signals:
    void FIXTURE_SIGNAL();
};
HEADER
}
arguments() { echo -DQT_CORE_LIB "-I$work/$1/src" "${qt_includes[@]}" --output-dep-file; }
# moc alone, for what the cached run must give.
expected() {
  "$moc" $(arguments "$1") -o "$work/$1/build/expected.cpp" "$work/$1/src/Widget.h"
  sed "1s|expected.cpp:|moc_Widget.cpp:|" "$work/$1/build/expected.cpp.d" >"$work/$1/build/expected.d"
}
# moc through the cache, with the cache folder as ccache's configuration would name it; the moc
# that the cache runs is $cached_moc.
cached_moc=$moc
cached() {
  local checkout=$1
  shift
  : >"$TAVLON_MOC_CACHE_LOG"
  "$top/cmake/moc-cached" "$cached_moc" "$work/$checkout" "$work/ccache" false $(arguments "$checkout") "$@" \
    -o "$work/$checkout/build/moc_Widget.cpp" "$work/$checkout/src/Widget.h"
}
outcome() { cut -d' ' -f1 "$TAVLON_MOC_CACHE_LOG"; }
same_as_moc() {
  expected "$1"
  cmp -s "$work/$1/build/expected.cpp" "$work/$1/build/moc_Widget.cpp" || fail "$2: the output is not moc's"
  cmp -s "$work/$1/build/expected.d" "$work/$1/build/moc_Widget.cpp.d" || fail "$2: the dependency file is not moc's"
}
# signal_is <signal> <what> [checkout]
signal_is() { grep -q "\"$1\"" "$work/${3:-one}/build/moc_Widget.cpp" || fail "$2: the output has no signal \"$1\""; }
entries() { find "$work/ccache" -name '*.sums' | wc -l; }

checkout one
cached one
[ "$(outcome)" = miss ] || fail "first run: $(outcome)"
same_as_moc one "first run"

# Nothing changed: from the cache, with moc's output and dependency file.
rm "$work/one/build/moc_Widget.cpp" "$work/one/build/moc_Widget.cpp.d"
cached one
[ "$(outcome)" = hit ] || fail "second run: $(outcome)"
same_as_moc one "second run"

# An included header changes what moc makes: moc runs again, and again when it changes back only
# the earlier entry is taken.
sed -i 's/changed/renamed/' "$work/one/src/Names.h"
cached one
[ "$(outcome)" = miss ] || fail "after an included header changed: $(outcome)"
signal_is renamed "after an included header changed"
same_as_moc one "after an included header changed"
sed -i 's/renamed/changed/' "$work/one/src/Names.h"
cached one
[ "$(outcome)" = hit ] || fail "back to the first header: $(outcome)"
signal_is changed "back to the first header"
same_as_moc one "back to the first header"

# Another checkout in another folder: from the cache, with its own paths in the dependency file.
checkout two
cached two
[ "$(outcome)" = hit ] || fail "second checkout: $(outcome)"
same_as_moc two "second checkout"
grep -q "$work/one" "$work/two/build/moc_Widget.cpp.d" && fail "second checkout: its dependency file names the first"

# Arguments it does not know, or ccache disabled: moc alone, with moc's output.
for run in "an option it does not know" "ccache disabled"; do
  rm -f "$work/one/build/moc_Widget.cpp"
  if [ "$run" = "ccache disabled" ]; then CCACHE_DISABLE=1 cached one; else cached one -b extra.h; fi
  [ "$(outcome)" = uncached ] || fail "$run: $(outcome)"
  [ -f "$work/one/build/moc_Widget.cpp" ] || fail "$run: no output"
done

# Read-only: reuses, stores nothing new.
sed -i 's/changed/other/' "$work/one/src/Names.h"
entries=$(find "$work/ccache" -name '*.sums' | wc -l)
CCACHE_READONLY=1 cached one
[ "$(outcome)" = miss ] && [ "$(find "$work/ccache" -name '*.sums' | wc -l)" = "$entries" ] ||
  fail "read-only: $(outcome), $entries entries before, $(find "$work/ccache" -name '*.sums' | wc -l) after"
signal_is other "read-only"

# A header that the QObject header includes is saved while moc runs: this moc saves it once the
# real one has read the old text and before it ends. Its output, of the old text, is not stored
# under the new text's checksums: the next run, of the new text, runs moc again and gives the new
# text's output, and is stored. Saved in place, and as a new file that keeps the old one's
# modification time (as a copy that keeps times does): its change time still tells. Each with a
# name of its own for the signal, since an entry of another checkout's same text would be taken.
mkdir "$work/tools"
cat >"$work/tools/moc-then-save" <<'MOC'
#!/bin/sh
"$REAL_MOC" "$@"
status=$?
[ -z "${SAVE_WHILE_MOC_RUNS:-}" ] || "$SAVE_WHILE_MOC_RUNS" || exit 1
exit $status
MOC
cat >"$work/tools/save-in-place" <<'SAVE'
#!/bin/sh
printf '#pragma once\n#define FIXTURE_SIGNAL %s\n' "$SIGNAL" >"$HEADER"
SAVE
cat >"$work/tools/save-keeping-its-time" <<'SAVE'
#!/bin/sh
printf '#pragma once\n#define FIXTURE_SIGNAL %s\n' "$SIGNAL" >"$HEADER.new" && touch -r "$HEADER" "$HEADER.new" &&
  mv -f "$HEADER.new" "$HEADER"
SAVE
chmod +x "$work/tools/moc-then-save" "$work/tools/save-in-place" "$work/tools/save-keeping-its-time"
export REAL_MOC=$moc
cached_moc=$work/tools/moc-then-save
for save in save-in-place save-keeping-its-time; do
  checkout "$save"
  touch -d '-1 hour' "$work/$save/src/Names.h"
  signal=${save//-/_}
  before=$(entries)
  HEADER=$work/$save/src/Names.h SIGNAL=$signal SAVE_WHILE_MOC_RUNS=$work/tools/$save cached "$save"
  grep -q "$signal" "$work/$save/src/Names.h" || fail "$save: the header was not saved"
  [ "$(outcome)" = miss ] || fail "$save: the run during the save: $(outcome)"
  signal_is changed "$save: the run during the save" "$save"
  [ "$(entries)" = "$before" ] || fail "$save: the run during the save stored an entry"
  cached "$save"
  [ "$(outcome)" = miss ] || fail "$save: the next run: $(outcome)"
  signal_is "$signal" "$save: the next run" "$save"
  same_as_moc "$save" "$save: the next run"
  cached "$save"
  [ "$(outcome)" = hit ] || fail "$save: the run after: $(outcome)"
  signal_is "$signal" "$save: the run after" "$save"
done
cached_moc=$moc

# The entries lie in ccache's folder where ccache keeps its own entries: a cleanup counts them
# among ccache's files and removes them once the cache is over its size limit, and ccache -C
# clears them.
if command -v ccache >/dev/null; then
  ccache_files() {
    CCACHE_DIR=$work/ccache ccache --print-stats | awk -F'\t' '$1 == "files_in_cache" { print $2 }'
  }
  files=$(find "$work/ccache" -type f -path '*/tavlon-moc/*' | wc -l)
  CCACHE_DIR=$work/ccache ccache -c >/dev/null
  [ "$files" -gt 0 ] && [ "$(ccache_files)" = "$files" ] || fail "a cleanup counts $(ccache_files) files of $files"
  [ "$(find "$work/ccache" -type f -path '*/tavlon-moc/*' | wc -l)" = "$files" ] ||
    fail "a cleanup under the size limit removed entries"
  for clear in "a cleanup over the size limit" "ccache -C"; do
    cached one
    cached one
    [ "$(outcome)" = hit ] || fail "before $clear: $(outcome)"
    if [ "$clear" = "ccache -C" ]; then
      CCACHE_DIR=$work/ccache ccache -C >/dev/null
    else
      CCACHE_DIR=$work/ccache CCACHE_MAXSIZE=1k ccache -c >/dev/null
    fi
    [ "$(entries)" = 0 ] || fail "after $clear: $(entries) entries left"
    cached one
    [ "$(outcome)" = miss ] || fail "after $clear: $(outcome)"
  done
else
  echo "ccache is not installed: its cleanup and clearing are not tried"
fi
echo "moc cache: passed"
