#!/usr/bin/env bash
# The checksum that ccache hashes in place of a precompiled header: written beside every .gch the
# build makes, always that of the .gch beside it, so changing a header that the precompiled header
# includes compiles its users again, and a precompiled header built again from the same text, or in
# a second checkout, still takes everything from the cache.
# Usage: precompiled_header_test.sh <project top folder>
set -euo pipefail
top=$1
command -v ccache >/dev/null || { echo "ccache is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tavlon-pch-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
export CCACHE_DIR=$work/ccache
unset CCACHE_DISABLE CCACHE_READONLY CCACHE_RECACHE

fail() { echo "FAILED: $*" >&2; exit 1; }
build() {
  cmake -S "$work/$1" -B "$work/$1/build" -G Ninja -DTAVLON_TOP="$top" >/dev/null
  cmake --build "$work/$1/build" >/dev/null
}
answer() { "$work/$1/build/answer"; }
set_answer() { sed -i "s/answer = [0-9]*;/answer = $2;/" "$work/$1/Answer.h"; }
# The sum beside the .gch must be the checksum of the .gch's bytes.
sum_matches() {
  local gch=$work/$1/build/CMakeFiles/answer.dir/cmake_pch.hxx.gch
  [ -f "$gch.sum" ] || fail "no checksum beside $gch"
  [ "$(cat "$gch.sum")" = "$(ccache --checksum-file "$gch")" ] || fail "the checksum beside $gch is not the .gch's"
}
counter() { ccache --print-stats | awk -F'\t' -v key="$1" '$1 == key { print $2 }'; }

cp -r "$top/cmake/tests/pch-fixture" "$work/one"
build one
[ "$(answer one)" = 1 ] || fail "first build answers $(answer one)"
sum_matches one

# Saved again with the same text: the precompiled header is built again, and it and its user
# come from the cache (the .gch built before is no input of the new one).
ccache -z >/dev/null
touch "$work/one/Answer.h"
build one
[ "$(answer one)" = 1 ] || fail "saved again, the program answers $(answer one)"
sum_matches one
hits=$(($(counter direct_cache_hit) + $(counter preprocessed_cache_hit)))
misses=$(counter cache_miss)
[ "$misses" = 0 ] && [ "$hits" = 2 ] || fail "saved again with the same text: $hits hits, $misses misses"

# A header of the precompiled header changes, twice: each build answers the new value.
for value in 2 3; do
  set_answer one $value
  build one
  [ "$(answer one)" = $value ] || fail "after the header said $value the program answers $(answer one)"
  sum_matches one
done

# Back to a value built before: taken from the cache, and right.
set_answer one 1
build one
[ "$(answer one)" = 1 ] || fail "back at 1 the program answers $(answer one)"
sum_matches one

# A second checkout in another folder: every call a hit.
cp -r "$top/cmake/tests/pch-fixture" "$work/two"
ccache -z >/dev/null
build two
[ "$(answer two)" = 1 ] || fail "the second checkout answers $(answer two)"
sum_matches two
hits=$(($(counter direct_cache_hit) + $(counter preprocessed_cache_hit)))
misses=$(counter cache_miss)
[ "$misses" = 0 ] && [ "$hits" = 2 ] || fail "the second checkout: $hits hits, $misses misses"
echo "precompiled header checksum: passed"
