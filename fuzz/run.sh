#!/bin/sh
# run.sh - builds the libFuzzer harnesses with clang and runs each for a while.
#
#   fuzz/run.sh [SECONDS [LIBFUZZER-FLAGS...]]   (default 10 s per harness)
#
# Every folder of fuzz/ is a harness; its program is fuzz_<folder> (or
# <folder>_fuzz). The corpus grows in BUILD/corpus/<harness>, seeded from
# fuzz/<harness>/seeds and, where the harness has one, from its seed program
# <folder>_fuzz_seeds; findings land in BUILD/findings/<harness>/.
#   FUZZ_TARGETS="keys parser"  only these harnesses
#   FUZZ_JOBS=n                 n harnesses side by side (default 1)
#   FUZZ_BUILD=dir              the build directory (default build-fuzz)
#   FUZZ_NO_BUILD=1             run what FUZZ_BUILD holds, without building
# Prints each harness's executions; the exit status is 1 when any harness
# found something.
set -u
seconds=${1:-10}
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${FUZZ_BUILD:-$root/build-fuzz}
if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
  CXX=clang++ cmake -S "$root" -B "$build" -DKESTREL_FUZZ=ON -DKESTREL_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 2
  cmake --build "$build" -j8 >/dev/null || exit 2
fi
build=$(cd "$build" && pwd) || exit 2

targets=${FUZZ_TARGETS:-}
if [ -z "$targets" ]; then
  for d in "$here"/*/; do targets="$targets $(basename "$d")"; done
fi
jobs=${FUZZ_JOBS:-1}

run_one() {
  n=$1
  shift
  prog="$build/fuzz/$n/fuzz_$n"
  [ -x "$prog" ] || prog="$build/fuzz/$n/${n}_fuzz"
  if [ ! -x "$prog" ]; then
    echo "$n: not built" >&2
    return 1
  fi
  corpus="$build/corpus/$n"
  findings="$build/findings/$n"
  mkdir -p "$corpus" "$findings"
  [ -x "$build/fuzz/$n/${n}_fuzz_seeds" ] && "$build/fuzz/$n/${n}_fuzz_seeds" "$corpus"
  seeds=""
  [ -d "$here/$n/seeds" ] && seeds="$here/$n/seeds"
  extra=""
  rss=2048
  case $n in
    # The GDSII reader under a tighter memory limit than the rest: what it
    # flattens is bounded before it is made, so no input may need more.
    gds) extra="-max_len=4096 -malloc_limit_mb=256" rss=1024 ;;
  esac
  log="$build/findings/$n.log"
  "$prog" -max_total_time="$seconds" -timeout=20 -rss_limit_mb="$rss" -print_final_stats=1 \
    -artifact_prefix="$findings/" $extra "$@" "$corpus" $seeds >"$log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "$n: ${execs:-?} executions in $seconds s, exit $rc"
  [ $rc -eq 0 ] || tail -n 30 "$log" >&2
  return $rc
}

status=0
running=0
pids=""
for n in $targets; do
  run_one "$n" "$@" &
  pids="$pids $!"
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    for p in $pids; do wait "$p" || status=1; done
    pids=""
    running=0
  fi
done
for p in $pids; do wait "$p" || status=1; done
exit $status
