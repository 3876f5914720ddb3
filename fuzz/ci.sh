#!/bin/sh
# ci.sh - builds the fuzz harnesses with clang and runs each briefly, so they
# stay built and sound. One step of the CI script:
#
#   fuzz/ci.sh [SECONDS]      (default 30 per harness, two side by side)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
FUZZ_JOBS=${FUZZ_JOBS:-2} exec "$here/run.sh" "${1:-30}"
