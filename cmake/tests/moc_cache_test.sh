#!/usr/bin/env bash
# moc through its cache (cmake/moc-cached): the output and dependency file are moc's own, taken from
# the cache only while every file moc read is the same, also from another checkout's folder.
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
# moc through the cache, with the cache folder as ccache's configuration would name it.
cached() {
  local checkout=$1
  shift
  : >"$TAVLON_MOC_CACHE_LOG"
  "$top/cmake/moc-cached" "$moc" "$work/$checkout" "$work/ccache" false $(arguments "$checkout") "$@" \
    -o "$work/$checkout/build/moc_Widget.cpp" "$work/$checkout/src/Widget.h"
}
outcome() { cut -d' ' -f1 "$TAVLON_MOC_CACHE_LOG"; }
same_as_moc() {
  expected "$1"
  cmp -s "$work/$1/build/expected.cpp" "$work/$1/build/moc_Widget.cpp" || fail "$2: the output is not moc's"
  cmp -s "$work/$1/build/expected.d" "$work/$1/build/moc_Widget.cpp.d" || fail "$2: the dependency file is not moc's"
}
signal_is() { grep -q "\"$1\"" "$work/one/build/moc_Widget.cpp" || fail "$2: the output has no signal \"$1\""; }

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
echo "moc cache: passed"
