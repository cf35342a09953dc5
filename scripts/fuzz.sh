#!/usr/bin/env bash
# Builds the fuzzers with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in out-fuzz, then runs each for the given number
# of seconds (default 30): both, or the one named (state or page).
#   scripts/fuzz.sh [seconds] [state|page]
# Needs the packages of scripts/setup.sh. New inputs collect in out-fuzz/corpus
# and out-fuzz/page-event-corpus; failing inputs are written to out-fuzz/.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
RUN_SECONDS=${1:-30}
WHICH=${2:-all}

case "$WHICH" in
    state) TARGETS=(StateBlockFuzzer) ;;
    page)  TARGETS=(PageEventFuzzer) ;;
    all)   TARGETS=(StateBlockFuzzer PageEventFuzzer) ;;
    *) echo "usage: scripts/fuzz.sh [seconds] [state|page]" >&2; exit 2 ;;
esac

IGNORE_LIST="$ROOT/tests/fuzz/ubsan-ignore.txt"
SANITIZE="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
SANITIZE+=" -fsanitize-ignorelist=$IGNORE_LIST"
# -O1 keeps the sanitizer build of the JUCE modules short.
OPTIMISE="-O1 -gline-tables-only -DNDEBUG"
scripts/configure.sh out-fuzz \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS=$SANITIZE" "-DCMAKE_CXX_FLAGS=$SANITIZE" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$OPTIMISE" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$OPTIMISE" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
    -DTOVOMIREL_TESTS=OFF -DTOVOMIREL_FUZZ=ON
# ccache reads the ignore list's name, not its content.
CCACHE_EXTRAFILES="$IGNORE_LIST" cmake --build out-fuzz --target "${TARGETS[@]}"

cd out-fuzz
# -timeout catches hangs.
COMMON=(-max_total_time="$RUN_SECONDS" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1)

for target in "${TARGETS[@]}"; do
    case "$target" in
        StateBlockFuzzer)
            # The corpus starts from real saved blocks.
            mkdir -p corpus
            tests/fuzz/StateBlockFuzzer corpus "$ROOT/tests/fuzz/seeds" \
                -dict="$ROOT/tests/fuzz/state-block.dict" "${COMMON[@]}"
            ;;
        PageEventFuzzer)
            # The corpus starts from the page's own payloads. The preset
            # import's chooser needs a display. Most inputs end with more
            # allocations than frees (the chooser's windows, JUCE's caches),
            # and the leak check that follows each such input scans the whole
            # heap at a quarter of the speed: leaks fail the run at its end.
            mkdir -p page-event-corpus
            xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
                tests/fuzz/PageEventFuzzer page-event-corpus "$ROOT/tests/fuzz/page-event-seeds" \
                -dict="$ROOT/tests/fuzz/page-events.dict" -detect_leaks=0 "${COMMON[@]}"
            ;;
    esac
done
