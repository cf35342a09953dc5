#!/usr/bin/env bash
# Builds and runs the engine benchmark: processBlock throughput of the delay
# engine and of the plain sample-by-sample engine of the tests, per sample
# rate, block size and setting. Extra arguments go to Google Benchmark
# (e.g. --benchmark_filter=fast/rate:48000).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

scripts/setup.sh
scripts/configure.sh out -DTOVOMIREL_TESTS=ON
cmake --build out --target EngineBenchmarks
out/bench/EngineBenchmarks "$@"
