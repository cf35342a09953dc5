#!/usr/bin/env bash
# Builds the state block fuzzer with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in out-fuzz, then runs it for the given number of
# seconds (default 30). Needs the packages of scripts/setup.sh.
# New inputs collect in out-fuzz/corpus; crashes are written to out-fuzz/.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
RUN_SECONDS=${1:-30}

SANITIZE="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
SANITIZE+=" -fsanitize-ignorelist=$ROOT/tests/fuzz/ubsan-ignore.txt"
# -O1 keeps the sanitizer build of the JUCE modules short.
OPTIMISE="-O1 -gline-tables-only -DNDEBUG"
scripts/configure.sh out-fuzz \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS=$SANITIZE" "-DCMAKE_CXX_FLAGS=$SANITIZE" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$OPTIMISE" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$OPTIMISE" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
    -DTOVOMIREL_TESTS=OFF -DTOVOMIREL_FUZZ=ON
cmake --build out-fuzz --target StateBlockFuzzer

mkdir -p out-fuzz/corpus
cd out-fuzz
# The corpus starts from real saved blocks; -timeout catches hangs.
exec tests/fuzz/StateBlockFuzzer corpus "$ROOT/tests/fuzz/seeds" \
    -dict="$ROOT/tests/fuzz/state-block.dict" \
    -max_total_time="$RUN_SECONDS" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1
