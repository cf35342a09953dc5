#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine:
# Debian packages, Debian's JUCE source tree, and the npm packages of the page tests.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)

SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO="sudo"

PACKAGES=(
    g++ cmake ninja-build pkgconf dpkg-dev xz-utils patch ccache
    libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libjack-jackd2-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libgl-dev libpng-dev libjpeg-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    calf-plugins
    clang libclang-rt-14-dev
    xvfb xauth xdotool imagemagick libxtst-dev
    chromium
    python3-pil python3-numpy webp
)
command -v node >/dev/null && command -v npm >/dev/null || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

"$ROOT/scripts/fetch-juce.sh" >/dev/null

if [[ -f "$ROOT/tests/page/package.json" ]]; then
    (cd "$ROOT/tests/page" && npm ci --no-audit --no-fund --loglevel=error)
fi
