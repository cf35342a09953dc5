#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

scripts/setup.sh
scripts/configure.sh out -DTOVOMIREL_TESTS=ON
cmake --build out

# One virtual display for the tests that open windows.
cd out
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    ctest --output-on-failure --no-tests=error --timeout 600 -j "$(nproc)"

# The state block and page event fuzzers: their own clang build in out-fuzz,
# then 30 s each.
cd "$ROOT"
scripts/fuzz.sh 30
