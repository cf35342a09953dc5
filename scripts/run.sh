#!/usr/bin/env bash
# Sets up the machine, builds both deliverables, installs the VST3 bundle into
# ~/.vst3 for hosts on this machine, and starts the standalone program.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

scripts/setup.sh
scripts/configure.sh out -DTOVOMIREL_TESTS=OFF
cmake --build out --target TovoMirelDelay_VST3 TovoMirelDelay_Standalone

ARTEFACTS="out/build/TovoMirelDelay_artefacts/RelWithDebInfo"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Tovo Mirel Delay.vst3"
cp -r "$ARTEFACTS/VST3/Tovo Mirel Delay.vst3" "$HOME/.vst3/"

exec "$ARTEFACTS/Standalone/Tovo Mirel Delay" "$@"
