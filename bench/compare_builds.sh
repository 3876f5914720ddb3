#!/usr/bin/env bash
# compare_builds.sh - one benchmark of two builds in one run, each line of the
# one beside the same line of the other. The runs alternate (before, after,
# before, ...), so on a shared, noisy machine both meet the same load.
#
#   bench/compare_builds.sh BEFORE AFTER [--runs N] [--together] [--grep REGEX] BENCH [ARGS...]
#
# BEFORE and AFTER are build directories (say main's, built apart, and this
# branch's); BENCH is a program in both, run with ARGS; --grep keeps only the
# lines that match REGEX (extended). --together runs the two at the same time
# instead, for a benchmark that mostly waits (bench_tick): then both see the
# very same load, second by second. For example:
#
#   bench/compare_builds.sh ../main/build build --runs 3 --together --grep 'in-tick' bench_tick --seconds 10
set -euo pipefail

usage() {
  echo "usage: $0 BEFORE AFTER [--runs N] [--together] [--grep REGEX] BENCH [ARGS...]" >&2
  exit 2
}

[ $# -ge 3 ] || usage
before=$1
after=$2
shift 2
runs=1
pattern=''
together=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
    --grep) [ $# -ge 2 ] || usage; pattern=$2; shift 2 ;;
    --together) together=1; shift ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || usage
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage
bench=$1
shift
for dir in "$before" "$after"; do
  if [ ! -x "$dir/$bench" ]; then
    echo "$0: no $bench in $dir" >&2
    exit 2
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The program's output, only the lines asked for, each under a label.
run() {
  local label=$1 dir=$2
  shift 2
  "$dir/$bench" "$@" >"$scratch/$label" 2>&1 || echo "(exit status $?)" >>"$scratch/$label"
  if [ -n "$pattern" ]; then
    grep -E -- "$pattern" "$scratch/$label" >"$scratch/$label.kept" || true
  else
    cp "$scratch/$label" "$scratch/$label.kept"
  fi
  sed "s/^/$(printf '%-8s' "$label")/" "$scratch/$label.kept" >"$scratch/$label.shown"
}

for ((i = 1; i <= runs; i++)); do
  echo "run $i of $runs: $bench $*"
  if [ $together = 1 ]; then
    run before "$before" "$@" &
    run after "$after" "$@"
    wait
  else
    run before "$before" "$@"
    run after "$after" "$@"
  fi
  paste -d '\n' "$scratch/before.shown" "$scratch/after.shown"
done
