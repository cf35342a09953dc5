#!/usr/bin/env bash
# Sanitizer runs, each in its own build directory with JUCE built alike.
#   scripts/sanitize.sh address   the whole suite under AddressSanitizer,
#                                 UndefinedBehaviorSanitizer and LeakSanitizer
#                                 (out-asan)
#   scripts/sanitize.sh thread    the concurrency stress test under
#                                 ThreadSanitizer (out-tsan)
# Any report fails the run, also one from a child process whose exit status no
# test reads (the browser's child, the standalone program, the host program):
# reports go to files in <build dir>/sanitizer-reports/, printed at the end.
# Needs the packages of scripts/setup.sh.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
KIND=${1:-}
JOBS=${JOBS:-$(nproc)}
# -O1 keeps the instrumented build of the JUCE modules short.
OPTIMISE="-O1 -g1 -DNDEBUG"

case "$KIND" in
    address)
        BUILD_DIR=out-asan
        SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
        TARGETS=(all)
        TESTS=.
        ;;
    thread)
        BUILD_DIR=out-tsan
        SANITIZE="-fsanitize=thread"
        TARGETS=(ConcurrencyStressTests)
        TESTS='^ConcurrencyStress'
        ;;
    *)
        echo "usage: $0 address|thread" >&2
        exit 2
        ;;
esac

scripts/configure.sh "$BUILD_DIR" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS=$SANITIZE" "-DCMAKE_CXX_FLAGS=$SANITIZE" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$OPTIMISE" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$OPTIMISE" \
    -DTOVOMIREL_TESTS=ON
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${TARGETS[@]}"

REPORTS="$ROOT/$BUILD_DIR/sanitizer-reports"
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
COMMON="log_path=$REPORTS/report:log_exe_name=1:halt_on_error=1"
# GCC 12's runtime misreads where glibc 2.36 keeps the thread-local blocks of
# libraries loaded later (WebKit's) and its leak check crashes reading them
# ("Tracer caught signal 11" at the range it logs as DTLS). Without tracking
# them it scans less, which could only add leak reports, never hide one.
# Full and deep unwinding through the system's libraries, built without frame
# pointers, gives each leak its whole allocation stack for the suppressions to
# name (WebKit's stacks under GTK's main loop run past 60 frames).
export ASAN_OPTIONS="$COMMON:detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:intercept_tls_get_addr=0:fast_unwind_on_malloc=0:malloc_context_size=128"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="$COMMON:print_stacktrace=1"
export TSAN_OPTIONS="$COMMON:second_deadlock_stack=1:suppressions=$ROOT/tests/sanitizers/tsan.supp"

status=0
(cd "$BUILD_DIR" && xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    ctest --output-on-failure --no-tests=error --timeout 1200 -j "$JOBS" -R "$TESTS") || status=$?

# A file may hold only a notice (a leak check that could not stop a thread);
# errors, races and undefined behaviour fail the run.
if compgen -G "$REPORTS/report*" >/dev/null; then
    cat "$REPORTS"/report*
    if grep -lE "ERROR: |WARNING: ThreadSanitizer|runtime error" "$REPORTS"/report* >&2; then
        echo "sanitizer reports: $REPORTS" >&2
        status=1
    fi
fi
exit "$status"
