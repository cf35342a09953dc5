#!/usr/bin/env bash
# Measures what the editor's page costs in WebKitGTK while the standalone
# program sits open: starts the program on a virtual display with a scratch
# home, lets it settle, then prints each process's share of one core over
# 10 s (the program, JUCE's WebKit child, WebKitWebProcess,
# WebKitNetworkProcess), best of three. A measurement, not a test: whatever
# else runs on the machine shows in it.
#
#   scripts/bench-page.sh [--program FILE] [idle] [playing]
#
# idle: no audio device, nothing plays (what a new user on a headless or
# remote Linux desktop sees). playing: ALSA's default device reads a looping
# pluck pattern paced in real time and the input is unmuted, so the meters
# move. Both by default. Without --program it builds the standalone in out/.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

PROGRAM=""
MODES=()
while (($#)); do
    case "$1" in
        --program) PROGRAM=$(realpath "$2"); shift 2 ;;
        idle|playing) MODES+=("$1"); shift ;;
        *) echo "usage: $0 [--program FILE] [idle] [playing]" >&2; exit 2 ;;
    esac
done
((${#MODES[@]})) || MODES=(idle playing)

if [[ -z "$PROGRAM" ]]; then
    scripts/setup.sh
    scripts/configure.sh out -DTOVOMIREL_TESTS=ON
    cmake --build out --target TovoMirelDelay_Standalone
    PROGRAM="$ROOT/out/build/TovoMirelDelay_artefacts/RelWithDebInfo/Standalone/Tovo Mirel Delay"
fi

SETTLE=10      # seconds from the web process's start to the first window
WINDOW=10      # seconds per measurement
RUNS=3
HZ=$(getconf CLK_TCK)

WORK=$(mktemp -d)
XVFB_PID="" APP_PID="" FEED_PID=""

# The program and everything it started, parents first.
tree() {
    local pid
    for pid in "$@"; do
        [[ -d /proc/$pid ]] || continue
        echo "$pid"
        local kids
        mapfile -t kids < <(ps -o pid= --ppid "$pid" | tr -d ' ')
        ((${#kids[@]} == 0)) || tree "${kids[@]}"
    done
}

stop_app() {
    [[ -n "$APP_PID" ]] || return 0
    local pids
    mapfile -t pids < <(tree "$APP_PID")
    kill "${pids[@]}" 2>/dev/null || true
    sleep 1
    kill -9 "${pids[@]}" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=""
}

cleanup() {
    stop_app
    [[ -z "$FEED_PID" ]] || kill "$FEED_PID" 2>/dev/null || true
    [[ -z "$XVFB_PID" ]] || kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# A display of its own; Xvfb picks a free number.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
XVFB_PID=$!
for _ in $(seq 100); do [[ -s "$WORK/display" ]] && break; sleep 0.1; done
[[ -s "$WORK/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY_NUM=":$(head -n1 "$WORK/display")"

# Raw 16-bit stereo at 48 kHz into a FIFO, paced by the clock: a pluck every
# 250 ms with a new note each time, so the peaks never hold still.
feed() {
    exec python3 - "$1" <<'EOF'
import math, os, struct, sys, time
RATE, STEP = 48000, 12000
notes = [220, 330, 440, 392, 262, 523, 294, 349]
loop = bytearray()
for i in range(STEP * len(notes)):
    t = (i % STEP) / RATE
    s = int(32767 * 0.6 * math.exp(-14 * t) * math.sin(2 * math.pi * notes[i // STEP] * t))
    loop += struct.pack("<hh", s, s)
fd = os.open(sys.argv[1], os.O_WRONLY)
chunk, pos, sent, start = RATE // 100 * 4, 0, 0, time.monotonic()
while True:
    os.write(fd, loop[pos:pos + chunk])
    pos = (pos + chunk) % len(loop)
    sent += chunk // 4
    ahead = sent / RATE - (time.monotonic() - start)
    if ahead > 0:
        time.sleep(ahead)
EOF
}

# A scratch home; "playing" adds the ALSA device and unmutes the input.
make_home() {
    local home="$WORK/home-$1"
    rm -rf "$home"
    mkdir -p "$home/.config" "$home/run"
    chmod 700 "$home/run"
    if [[ "$1" == playing ]]; then
        mkfifo "$WORK/feed.fifo"
        cat >"$home/.asoundrc" <<EOF
pcm.!default {
    type asym
    playback.pcm "null"
    capture.pcm { type plug; slave { pcm "feed"; format S16_LE; rate 48000; channels 2 } }
}
pcm.feed { type file; slave.pcm "null"; file "/dev/null"; infile "$WORK/feed.fifo"; format "raw" }
EOF
        cat >"$home/.config/Tovo Mirel Delay.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
EOF
    fi
    echo "$home"
}

label() {
    local args name
    args=$(tr "\0" "\n" 2>/dev/null <"/proc/$1/cmdline" || true)
    name=$(basename "$(head -n1 <<<"$args")")
    grep -qx -- --juce-gtkwebkitfork-child <<<"$args" && name="$name (WebKit child)"
    echo "$name"
}

# User and system clock ticks of all of a process's threads.
ticks() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
    local f
    read -ra f <<<"${stat##*) }"
    echo $((f[11] + f[12]))
}

measure() {
    local mode=$1 home
    home=$(make_home "$mode")
    if [[ "$mode" == playing ]]; then
        feed "$WORK/feed.fifo" 2>/dev/null &
        FEED_PID=$!
    fi
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" DISPLAY="$DISPLAY_NUM" \
        "$PROGRAM" >"$WORK/$mode.log" 2>&1 &
    APP_PID=$!

    local up=""
    for _ in $(seq 300); do
        for pid in $(tree "$APP_PID"); do
            [[ "$(label "$pid")" == WebKitWebProcess ]] && up=1
        done
        [[ -n "$up" ]] && break
        sleep 0.1
    done
    [[ -n "$up" ]] || { echo "$mode: no WebKitWebProcess started" >&2; cat "$WORK/$mode.log" >&2; exit 1; }
    sleep "$SETTLE"

    local best="" best_total="" totals=()
    for _ in $(seq "$RUNS"); do
        local pids before=() t0 t1
        mapfile -t pids < <(tree "$APP_PID")
        for pid in "${pids[@]}"; do before+=("$(ticks "$pid")"); done
        t0=$(date +%s.%N)
        sleep "$WINDOW"
        t1=$(date +%s.%N)
        local rows="" total=0 i
        for i in "${!pids[@]}"; do
            local d=$(($(ticks "${pids[$i]}") - before[i]))
            local pct
            pct=$(awk -v d="$d" -v hz="$HZ" -v s="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
                      'BEGIN { printf "%.1f", 100 * d / hz / s }')
            rows+=$(printf '  %-36s %6s\n' "$(label "${pids[$i]}")" "$pct")$'\n'
            total=$(awk -v a="$total" -v b="$pct" 'BEGIN { printf "%.1f", a + b }')
        done
        totals+=("$total")
        if [[ -z "$best_total" ]] || awk -v a="$total" -v b="$best_total" 'BEGIN { exit !(a < b) }'; then
            best_total=$total
            best=$rows
        fi
    done

    echo "$mode: % of one core over ${WINDOW} s, best of $RUNS (totals ${totals[*]})"
    printf '%s' "$best"
    printf '  %-36s %6s\n\n' "whole tree" "$best_total"

    if [[ -n "$FEED_PID" ]]; then
        kill "$FEED_PID" 2>/dev/null || true
        wait "$FEED_PID" 2>/dev/null || true
        FEED_PID=""
        rm -f "$WORK/feed.fifo"
    fi
    stop_app
}

echo "program: $PROGRAM"
for mode in "${MODES[@]}"; do
    measure "$mode"
done
