#!/usr/bin/env bash
# moc through its cache (cmake/moc-cached): the output and dependency file are moc's own, taken from
# the cache only while every file moc read is the same, also from another checkout's folder; a run
# during which a file it read changed stores nothing; ccache's clearing and size limit take the
# entries too. Every cache here is a folder of the test's own.
# With --whole-second-times the checkouts lie on a file system that keeps file times in whole
# seconds (whole-second-fs.sh; skipped where this machine cannot mount one) while the temporary
# folder keeps nanoseconds, and only the runs around a save are tried there: a run is stored, and a
# run during which a header is saved, in the second the run began, stores nothing.
# Usage: moc_cache_test.sh <project top folder> <moc> <Qt include folders, separated by ":">
#        [--whole-second-times]
set -euo pipefail
top=$1
moc=$2
IFS=: read -r -a qt_includes <<<"$3"
qt_includes=("${qt_includes[@]/#/-I}")
whole_seconds=false
[ "${4:-}" = --whole-second-times ] && whole_seconds=true
command -v sha256sum >/dev/null || { echo "sha256sum is not installed"; exit 77; }
source "$top/cmake/tests/whole-second-fs.sh"
# The work folder, and the checkout's folder in it.
make_work_folder tavlon-moc-test $whole_seconds
export TAVLON_MOC_CACHE_LOG=$work/log
unset CCACHE_DIR CCACHE_DISABLE CCACHE_READONLY

fail() { echo "FAILED: $*" >&2; exit 1; }
# Where times are whole seconds, what the test saved is older than a run only once the file
# system's clock has moved on to the next second.
settle() { [ $whole_seconds = false ] || next_second "$root"; }

# A checkout: a QObject header whose signal's name comes from a macro in another header.
checkout() {
  mkdir -p "$root/$1/src" "$root/$1/build"
  printf '#pragma once\n#define FIXTURE_SIGNAL changed\n' >"$root/$1/src/Names.h"
  cat >"$root/$1/src/Widget.h" <<'HEADER'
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
arguments() { echo -DQT_CORE_LIB "-I$root/$1/src" "${qt_includes[@]}" --output-dep-file; }
# moc alone, for what the cached run must give.
expected() {
  "$moc" $(arguments "$1") -o "$root/$1/build/expected.cpp" "$root/$1/src/Widget.h"
  sed "1s|expected.cpp:|moc_Widget.cpp:|" "$root/$1/build/expected.cpp.d" >"$root/$1/build/expected.d"
}
# moc through the cache, with the cache folder as ccache's configuration would name it; the moc
# that the cache runs is $cached_moc.
cached_moc=$moc
cached() {
  local checkout=$1
  shift
  : >"$TAVLON_MOC_CACHE_LOG"
  "$top/cmake/moc-cached" "$cached_moc" "$root/$checkout" "$work/ccache" false $(arguments "$checkout") "$@" \
    -o "$root/$checkout/build/moc_Widget.cpp" "$root/$checkout/src/Widget.h"
}
outcome() { cut -d' ' -f1 "$TAVLON_MOC_CACHE_LOG"; }
same_as_moc() {
  expected "$1"
  cmp -s "$root/$1/build/expected.cpp" "$root/$1/build/moc_Widget.cpp" || fail "$2: the output is not moc's"
  cmp -s "$root/$1/build/expected.d" "$root/$1/build/moc_Widget.cpp.d" || fail "$2: the dependency file is not moc's"
}
# signal_is <signal> <what> [checkout]
signal_is() { grep -q "\"$1\"" "$root/${3:-one}/build/moc_Widget.cpp" || fail "$2: the output has no signal \"$1\""; }
entries() { [ -d "$work/ccache" ] || { echo 0; return; }; find "$work/ccache" -name '*.sums' | wc -l; }

# A header that the QObject header includes is saved while moc runs: this moc saves it once the
# real one has read the old text and before it ends. Its output, of the old text, is not stored
# under the new text's checksums: the next run, of the new text, runs moc again and gives the new
# text's output, and is stored. Saved in place, and as a new file that keeps the old one's
# modification time (as a copy that keeps times does): its change time still tells. Each with a
# name of its own for the signal, since an entry of another checkout's same text would be taken.
# Where times are whole seconds, the header is saved in the second the run began.
saves_while_moc_runs() {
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
  local runs=(save-in-place save-keeping-its-time) run save where name signal before
  # Where times are whole seconds, also with the build folder on another file system than the
  # checkout (the temporary folder's, whose times are nanoseconds): the run's start is then taken
  # in the checkout's top folder, and a run is still stored.
  [ $whole_seconds = false ] || runs+=("save-in-place build-elsewhere")
  for run in "${runs[@]}"; do
    read -r save where <<<"$run"
    name=$save${where:+-$where}
    checkout "$name"
    if [ "$where" = build-elsewhere ]; then
      rmdir "$root/$name/build"
      mkdir -p "$work/builds/$name"
      ln -s "$work/builds/$name" "$root/$name/build"
    fi
    touch -d '-1 hour' "$root/$name/src/Names.h"
    settle
    signal=${name//-/_}
    before=$(entries)
    HEADER=$root/$name/src/Names.h SIGNAL=$signal SAVE_WHILE_MOC_RUNS=$work/tools/$save cached "$name"
    grep -q "$signal" "$root/$name/src/Names.h" || fail "$name: the header was not saved"
    [ "$(outcome)" = miss ] || fail "$name: the run during the save: $(outcome)"
    signal_is changed "$name: the run during the save" "$name"
    [ "$(entries)" = "$before" ] || fail "$name: the run during the save stored an entry"
    settle
    cached "$name"
    [ "$(outcome)" = miss ] || fail "$name: the next run: $(outcome)"
    signal_is "$signal" "$name: the next run" "$name"
    same_as_moc "$name" "$name: the next run"
    cached "$name"
    [ "$(outcome)" = hit ] || fail "$name: the run after: $(outcome)"
    signal_is "$signal" "$name: the run after" "$name"
  done
  cached_moc=$moc
}

if [ $whole_seconds = true ]; then
  saves_while_moc_runs
  echo "moc cache on whole-second times: passed"
  exit 0
fi

checkout one
cached one
[ "$(outcome)" = miss ] || fail "first run: $(outcome)"
same_as_moc one "first run"

# Nothing changed: from the cache, with moc's output and dependency file.
rm "$root/one/build/moc_Widget.cpp" "$root/one/build/moc_Widget.cpp.d"
cached one
[ "$(outcome)" = hit ] || fail "second run: $(outcome)"
same_as_moc one "second run"

# An included header changes what moc makes: moc runs again, and again when it changes back only
# the earlier entry is taken.
sed -i 's/changed/renamed/' "$root/one/src/Names.h"
cached one
[ "$(outcome)" = miss ] || fail "after an included header changed: $(outcome)"
signal_is renamed "after an included header changed"
same_as_moc one "after an included header changed"
sed -i 's/renamed/changed/' "$root/one/src/Names.h"
cached one
[ "$(outcome)" = hit ] || fail "back to the first header: $(outcome)"
signal_is changed "back to the first header"
same_as_moc one "back to the first header"

# Another checkout in another folder: from the cache, with its own paths in the dependency file.
checkout two
cached two
[ "$(outcome)" = hit ] || fail "second checkout: $(outcome)"
same_as_moc two "second checkout"
grep -q "$root/one" "$root/two/build/moc_Widget.cpp.d" && fail "second checkout: its dependency file names the first"

# Arguments it does not know, or ccache disabled: moc alone, with moc's output.
for run in "an option it does not know" "ccache disabled"; do
  rm -f "$root/one/build/moc_Widget.cpp"
  if [ "$run" = "ccache disabled" ]; then CCACHE_DISABLE=1 cached one; else cached one -b extra.h; fi
  [ "$(outcome)" = uncached ] || fail "$run: $(outcome)"
  [ -f "$root/one/build/moc_Widget.cpp" ] || fail "$run: no output"
done

# Read-only: reuses, stores nothing new.
sed -i 's/changed/other/' "$root/one/src/Names.h"
entries=$(find "$work/ccache" -name '*.sums' | wc -l)
CCACHE_READONLY=1 cached one
[ "$(outcome)" = miss ] && [ "$(find "$work/ccache" -name '*.sums' | wc -l)" = "$entries" ] ||
  fail "read-only: $(outcome), $entries entries before, $(find "$work/ccache" -name '*.sums' | wc -l) after"
signal_is other "read-only"

# A header saved while moc runs (above).
saves_while_moc_runs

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
