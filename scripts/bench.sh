#!/usr/bin/env bash
# Builds and runs the benchmarks. First the engine benchmark: processBlock
# throughput of the delay engine and of the plain sample-by-sample engine of
# the tests, per sample rate, block size and setting; extra arguments go to
# Google Benchmark (e.g. --benchmark_filter=fast/rate:48000). Then the built
# VST3 plug-in and Calf Vintage Delay (LV2) side by side through JUCE's plug-in
# hosting. Both are measurements: they pass or fail nothing.
# TOVOMIREL_BUILD_DIR names the build folder (default out).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
BUILD_DIR=${TOVOMIREL_BUILD_DIR:-out}

scripts/setup.sh
scripts/configure.sh "$BUILD_DIR" -DTOVOMIREL_TESTS=ON
cmake --build "$BUILD_DIR" --target EngineBenchmarks PluginHostBenchmark
"$BUILD_DIR"/bench/EngineBenchmarks "$@"

# JUCE's hosting opens a display connection even without windows: give it a
# virtual display of its own.
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$BUILD_DIR"/bench/PluginHostBenchmark
