#!/usr/bin/env bash
# An object taken from the cache names no other checkout: one source (paths-fixture: __FILE__ in a
# source and in a header, an assertion, split debug information) built in two checkouts in
# different folders with one ccache folder. The second takes its compile from the cache, and
# nothing in its build folder (object, .dwo, program, dependency lists) names the first checkout;
# the program names its files by their paths below the checkout's top folder.
# Usage: checkout_paths_test.sh <project top folder>
set -euo pipefail
top=$1
command -v ccache >/dev/null || { echo "ccache is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tavlon-checkout-paths-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
export CCACHE_DIR=$work/ccache
unset CCACHE_DISABLE CCACHE_READONLY CCACHE_RECACHE

fail() { echo "FAILED: $*" >&2; exit 1; }
counter() { ccache --print-stats | awk -F'\t' -v key="$1" '$1 == key { print $2 }'; }

for checkout in first second; do
  cp -r "$top/cmake/tests/paths-fixture" "$work/$checkout"
  ccache -z >/dev/null
  cmake -S "$work/$checkout" -B "$work/$checkout/build" -G Ninja -DTAVLON_TOP="$top" >/dev/null
  cmake --build "$work/$checkout/build" >/dev/null || fail "the $checkout checkout's build failed"
  printed=$("$work/$checkout/build/where")
  [ "$printed" = $'./main.cpp\n./include/Where.h' ] || fail "the $checkout checkout's program names its files as: $printed"
done
hits=$(($(counter direct_cache_hit) + $(counter preprocessed_cache_hit)))
[ "$hits" = 1 ] && [ "$(counter cache_miss)" = 0 ] ||
  fail "the second checkout did not take its compile from the cache: $hits hits, $(counter cache_miss) misses"
named=$(grep -r -l -a -F -- "$work/first" "$work/second" || true)
[ -z "$named" ] || fail "files of the second checkout name the first: ${named//$'\n'/, }"
echo "checkout paths: passed"
