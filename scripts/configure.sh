#!/usr/bin/env bash
# Configures a build directory (default "out") against Debian's JUCE tree.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-out}
shift || true
JUCE_DIR=$("$ROOT/scripts/fetch-juce.sh")
cmake -S "$ROOT" -B "$ROOT/$BUILD_DIR" -G Ninja -DJUCE_SOURCE_DIR="$JUCE_DIR" "$@" >/dev/null
