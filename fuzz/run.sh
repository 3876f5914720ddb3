#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a few seconds.
#   fuzz/run.sh [SECONDS [LIBFUZZER-FLAGS...]]   (default 10 s per target)
# The corpus grows in build-fuzz/corpus/<target>; crashes land in build-fuzz/.
set -eu
seconds=${1:-10}
[ $# -gt 0 ] && shift
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
CXX=clang++ cmake -S "$root" -B "$build" -DKESTREL_FUZZ=ON -DKESTREL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j8 --target gds_fuzz gds_fuzz_seeds >/dev/null

corpus="$build/corpus/gds"
mkdir -p "$corpus"
"$build/fuzz/gds/gds_fuzz_seeds" "$corpus"
cd "$build"
"$build/fuzz/gds/gds_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "$@" "$corpus" 2>&1 | tail -n 20
