#!/usr/bin/env bash
# What one object costs the compiler cache: the CPU time (user + system) of its compiler call as a
# plain compile (no ccache), as a miss (an empty ccache folder of its own), as a hit, and as a hit
# without the checksum beside the precompiled header (ccache hashes the whole .gch then).
# Usage: bench/object_cache_cost.sh [build folder] [object] [repeats]
#   build folder: a built tree (default build); object: as ninja names it (default a feature
#   source of average size with the Qt precompiled header). Run under `taskset -c 0,1` to measure
#   as on two cores; the median of the repeats is reported. It moves the checksum beside the
#   precompiled header away for a moment: build nothing in that folder meanwhile.
set -euo pipefail
build=${1:-build}
object=${2:-TavlonFeature/CMakeFiles/TavlonFeature.dir/Comparison/FileDiffView.cpp.o}
repeats=${3:-3}
cd "$build"
command -v ccache >/dev/null || { echo "ccache is not installed" >&2; exit 2; }

# The object's compiler call as the build makes it: "<launcher> <ccache> <top> [--no-direct-mode] <compiler> ...".
launched=$(ninja -t commands "$object" | tail -n 1)
read -r -a call <<<"$launched"
[[ ${call[0]} == */ccache-compile ]] || { echo "not a call through the ccache launcher: $launched" >&2; exit 2; }
# Into a folder of its own, so that the build's object stays as the build made it (the output's
# name is part of the key with split debug information, so it is the same name in every run).
work=$(mktemp -d "${TMPDIR:-/tmp}/tavlon-object-cost.XXXXXX")
for ((i = 0; i < ${#call[@]}; i++)); do
  case ${call[i]} in
    -o) call[i + 1]=$work/out/$object ;;
    -MF) call[i + 1]=$work/out/$object.d ;;
  esac
done
mkdir -p "$(dirname "$work/out/$object")"
plain=("${call[@]:3}")
[ "${plain[0]}" = --no-direct-mode ] && plain=("${plain[@]:1}")
pch=$(dirname "$object")
while [ "$pch" != . ] && [ ! -f "$pch/cmake_pch.hxx.gch" ]; do pch=$(dirname "$pch"); done
gch=$pch/cmake_pch.hxx.gch

saved_sum=
[ -f "$gch.sum" ] && saved_sum=$(<"$gch.sum")
restore() {
  [ -z "$saved_sum" ] || printf '%s\n' "$saved_sum" >"$gch.sum"
  rm -rf "$work"
}
trap restore EXIT

# CPU seconds of one run of the command.
cpu() {
  /usr/bin/time -o "$work/time" -f '%U %S' "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  awk '{ printf "%.2f", $1 + $2 }' "$work/time"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -a plain_times miss_times hit_times whole_times
for ((i = 0; i < repeats; i++)); do
  plain_times+=("$(cpu "${plain[@]}")")
  export CCACHE_DIR=$work/ccache-$i
  miss_times+=("$(cpu "${call[@]}")")
  hit_times+=("$(cpu "${call[@]}")")
  # The same hit with the whole .gch hashed: an entry stored without the checksum, then looked up.
  [ -f "$gch.sum" ] && mv "$gch.sum" "$work/sum"
  export CCACHE_DIR=$work/ccache-whole-$i
  cpu "${call[@]}" >/dev/null
  whole_times+=("$(cpu "${call[@]}")")
  [ -f "$work/sum" ] && mv "$work/sum" "$gch.sum"
done
echo "object: $object ($(du -m "$gch" | cut -f1) MB precompiled header)"
echo "plain compile: $(median "${plain_times[@]}") s CPU"
echo "miss:          $(median "${miss_times[@]}") s CPU"
echo "hit:           $(median "${hit_times[@]}") s CPU"
echo "hit, whole precompiled header hashed: $(median "${whole_times[@]}") s CPU"
