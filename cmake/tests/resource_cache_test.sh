#!/usr/bin/env bash
# The source rcc makes names each resource file by its absolute path in a comment, so it differs
# from checkout to checkout: built through the compiler launcher (cmake/ccache-compile) in a second
# checkout at another path, it must still be taken from the cache.
# Usage: resource_cache_test.sh <project top folder> <C++ compiler>
set -euo pipefail
top=$1
compiler=$2
command -v ccache >/dev/null || { echo "ccache is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tavlon-resource-cache-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset CCACHE_DISABLE CCACHE_READONLY CCACHE_RECACHE CCACHE_DIRECT CCACHE_NODIRECT CCACHE_DEPEND CCACHE_NODEPEND
export CCACHE_DIR=$work/ccache
mkdir "$CCACHE_DIR"

hits() { ccache --print-stats | awk -F'\t' '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { n += $2 } END { print n + 0 }'; }
for checkout in first second; do
  build=$work/$checkout/build
  mkdir -p "$build/Module/.rcc"
  printf 'static const unsigned char data[] = {\n  // %s/Module/icon.svg\n  0x1,0x2,\n};\nint qInitResources_icon() { return data[0]; }\n' \
    "$work/$checkout" >"$build/Module/.rcc/qrc_icon.cpp"
  before=$(hits)
  (cd "$build" && "$top/cmake/ccache-compile" ccache "$work/$checkout" "$compiler" -MD -MT Module/qrc_icon.o \
    -MF Module/qrc_icon.o.d -o Module/qrc_icon.o -c "$build/Module/.rcc/qrc_icon.cpp") ||
    { echo "FAILED: the $checkout checkout's compile failed" >&2; exit 1; }
  if [ $checkout = second ] && [ "$(hits)" -le "$before" ]; then
    echo "FAILED: the second checkout compiled its resources again" >&2
    exit 1
  fi
done
echo "resource cache: passed"
