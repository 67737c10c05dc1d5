#!/usr/bin/env bash
# Where a build's time went, by kind of step, from its .ninja_log: the summed step times (each
# step's own wall time, so with several jobs at once they add up to more than the build took),
# their share, the number of steps and the slowest of each kind; then the build's span.
# Usage: bench/build_step_times.sh [build folder]
#   Kinds: compile (objects, the moc outputs' compilation included), moc (AUTOMOC), pch (the
#   precompiled headers), link (programs and libraries), other (rcc, CMake's own steps).
set -euo pipefail
log=${1:-build}/.ninja_log
[ -f "$log" ] || { echo "no $log" >&2; exit 2; }
# A step with several outputs has one line per output, with the same times and command hash: it
# counts once. Meant for a folder built once from scratch (a fresh clone's): the log of a
# folder built several times mixes the builds.
awk -F'\t' '
  /^#/ { next }
  {
    key = $1 "\t" $2 "\t" $5
    if (key in seen) next
    seen[key] = 1
    out = $4; ms = $2 - $1
    if (out ~ /_autogen\/(timestamp|mocs_compilation\.cpp)$/ || out ~ /_autogen$/) kind = "moc"
    else if (out ~ /\.gch$/) kind = "pch"
    else if (out ~ /\.o$/) kind = "compile"
    else if (out ~ /^bin\// || out ~ /\.a$/ || out ~ /\.so$/) kind = "link"
    else kind = "other"
    total[kind] += ms; count[kind]++; all += ms
    if (ms > slowest[kind]) { slowest[kind] = ms; slowest_out[kind] = out }
    if (first == "" || $1 < first) first = $1
    if ($2 > last) last = $2
  }
  END {
    printf "%-8s %9s %6s %6s  %s\n", "kind", "seconds", "share", "steps", "slowest"
    n = split("compile moc pch link other", kinds, " ")
    for (i = 1; i <= n; i++) {
      k = kinds[i]
      if (!(k in total)) continue
      printf "%-8s %9.1f %5.1f%% %6d  %s (%.1f s)\n", k, total[k] / 1000, 100 * total[k] / all, count[k],
        slowest_out[k], slowest[k] / 1000
    }
    printf "%-8s %9.1f %6s %6d\n", "all", all / 1000, "", count["compile"] + count["moc"] + count["pch"] + count["link"] + count["other"]
    printf "span: %.1f s from the first step to the last\n", (last - first) / 1000
  }' "$log"
