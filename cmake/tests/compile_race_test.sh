#!/usr/bin/env bash
# The compiler launcher (cmake/ccache-compile) never files an object under the text of another: a
# header saved while a call compiles leaves no entry that a later build of either text takes. The
# compiler here is the real one behind a stand-in that saves the header at a given moment of the
# compile: before the compiler reads it (after any preprocessor run of ccache's), or after the
# compiler is done and before ccache looks at the files. Each case in a ccache folder of its own.
# With --whole-second-times the checkout lies on a file system that keeps file times in whole
# seconds (whole-second-fs.sh; skipped where this machine cannot mount one), where a header saved
# in the second the compile began looks older than the compile to ccache: there the project is
# configured with the build's compiler cache set-up (cmake/CompilerCache.cmake) and built as the
# project is, and the same holds.
# Usage: compile_race_test.sh <project top folder> <C++ compiler> [--whole-second-times]
set -euo pipefail
top=$1
compiler=$2
whole_seconds=false
[ "${3:-}" = --whole-second-times ] && whole_seconds=true
command -v ccache >/dev/null || { echo "ccache is not installed"; exit 77; }
source "$top/cmake/tests/whole-second-fs.sh"
# The work folder, and the checkout's folder in it.
make_work_folder tavlon-compile-race-test $whole_seconds
unset CCACHE_DISABLE CCACHE_READONLY CCACHE_RECACHE CCACHE_DIRECT CCACHE_NODIRECT

fail() { echo "FAILED: $*" >&2; exit 1; }

mkdir -p "$work/bin" "$root/src"
# Named so that ccache takes it for GCC. SAVE_WHILE_COMPILING=before|after saves Value.h with
# VALUE 2 at that moment of a compile (a call with -c and without -E); preprocessor runs and links
# go on as they are.
cat >"$work/bin/g++" <<'COMPILER'
#!/bin/sh
compiles=false
for argument in "$@"; do
  [ "$argument" = -c ] && compiles=true
done
for argument in "$@"; do
  [ "$argument" = -E ] && compiles=false
done
save() { printf '#pragma once\n#define VALUE 2\n' >"$HEADER"; }
[ "$compiles" = true ] && [ "${SAVE_WHILE_COMPILING:-}" = before ] && save
"$REAL_COMPILER" "$@" || exit
[ "$compiles" = true ] && [ "${SAVE_WHILE_COMPILING:-}" = after ] && save
exit 0
COMPILER
chmod +x "$work/bin/g++"
export REAL_COMPILER=$compiler HEADER=$root/src/Value.h
printf '#include <cstdio>\n#include "Value.h"\nint main() { std::printf("%%d\\n", VALUE); }\n' >"$root/src/main.cpp"

set_value() {
  printf '#pragma once\n#define VALUE %s\n' "$1" >"$HEADER"
  # Saved a while ago, as a header is that a build starts from.
  touch -d '-1 hour' "$HEADER"
}
# build <what> <dependency list: yes|no> <direct mode in the configuration: on|off>: compiles
# through the launcher as the build calls it, links and prints the value.
build() {
  local depends=() launcher=("$top/cmake/ccache-compile" ccache "$work")
  [ "$2" = yes ] && depends=(-MD -MT main.o -MF "$work/main.o.d")
  [ "$3" = off ] && launcher+=(--no-direct-mode)
  rm -f "$work/main.o" "$work/program"
  "${launcher[@]}" "$work/bin/g++" -I"$root/src" "${depends[@]}" -o "$work/main.o" -c "$root/src/main.cpp" ||
    fail "$1: the compile failed"
  "$compiler" -o "$work/program" "$work/main.o" || fail "$1: the link failed"
  "$work/program"
}
if [ $whole_seconds = true ]; then
  # The program as a project of its own, with the build's compiler cache set-up.
  cat >"$root/src/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.25)
project(CompileRaceFixture CXX)
include("${TAVLON_TOP}/cmake/CompilerCache.cmake")
add_executable(program main.cpp)
PROJECT
  export CCACHE_DIR=$work/ccache-configure
  configured=$(cmake -S "$root/src" -B "$root/src/build" -G Ninja -DTAVLON_TOP="$top" \
    -DCMAKE_CXX_COMPILER="$work/bin/g++" 2>&1) || fail "the configure failed: $configured"
  [[ $configured == *"whole seconds"* ]] || fail "the configure does not say that the times are whole seconds"
  # The project built as a build does, from the start.
  build() {
    cmake --build "$root/src/build" --clean-first >/dev/null || fail "$1: the build failed"
    "$root/src/build/program"
  }
fi
hits() { ccache --print-stats | awk -F'\t' '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { n += $2 } END { print n + 0 }'; }

# case: <moment> <dependency list> <direct mode: on, off in ccache's configuration, or off in the
# environment>
cases=("before yes on" "before no on" "after yes on" "before yes configuration" "before yes environment")
# The project's build gives a dependency list, and the configuration here leaves direct mode on.
[ $whole_seconds = true ] && cases=("before yes on" "after yes on")
for case in "${cases[@]}"; do
  read -r moment depends direct <<<"$case"
  what="saved $moment the compile reads it, dependency list: $depends, direct mode: $direct"
  [ "$moment" = after ] && what="saved after the compile, dependency list: $depends, direct mode: $direct"
  export CCACHE_DIR=$work/ccache-${case// /-}
  mkdir "$CCACHE_DIR"
  configured=on
  unset CCACHE_NODIRECT
  case $direct in
    configuration)
      echo 'direct_mode = false' >"$CCACHE_DIR/ccache.conf"
      configured=off
      ;;
    environment) export CCACHE_NODIRECT=1 ;;
  esac
  set_value 1
  stored=
  # Where times are whole seconds: the compile begins in a second the header was not saved in, and
  # the save comes in the same second.
  [ $whole_seconds = false ] || next_second "$root"
  SAVE_WHILE_COMPILING=$moment build "$what" "$depends" $configured >/dev/null
  grep -q 'VALUE 2' "$HEADER" || fail "$what: the header was not saved"
  # Later builds of either text give its value, and are stored: built again, each is taken from the
  # cache (where times are whole seconds the build compiles without it).
  for value in 1 2 1 2; do
    set_value $value
    before=$(hits)
    printed=$(build "$what" "$depends" $configured)
    [ "$printed" = $value ] || fail "$what: a later build of the text of $value prints $printed"
    [ $whole_seconds = true ] || [[ $stored != *$value* ]] || [ "$(hits)" -gt "$before" ] ||
      fail "$what: the text of $value built again"
    stored+=$value
  done
done
unset CCACHE_NODIRECT
if [ $whole_seconds = true ]; then echo "compile race on whole-second times: passed"; else echo "compile race: passed"; fi
