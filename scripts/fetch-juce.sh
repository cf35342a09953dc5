#!/usr/bin/env bash
# Fetches Debian's JUCE source package (with its patch series applied, then our
# own fixes from scripts/juce-patches) into a cache outside the repository. A
# second run with the stamp present costs nothing. Uses a private apt
# configuration: the machine's apt sources stay untouched.
set -euo pipefail

JUCE_VERSION="8.0.6+ds-2"
CACHE_ROOT="${TOVOMIREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tovomirel}"
JUCE_DIR="$CACHE_ROOT/juce-$JUCE_VERSION"
STAMP="$JUCE_DIR/.tovomirel-stamp"
PATCH_DIR="$(cd "$(dirname "$0")" && pwd)/juce-patches"
WANTED_STAMP="$JUCE_VERSION $(cat "$PATCH_DIR"/*.patch | sha256sum | cut -d' ' -f1)"

if [[ -f "$STAMP" && "$(cat "$STAMP")" == "$WANTED_STAMP" ]]; then
    echo "$JUCE_DIR"
    exit 0
fi

# The mirror comes from the machine's own apt configuration.
mirror_uri() {
    local uri=""
    shopt -s nullglob
    for f in /etc/apt/sources.list.d/*.sources; do
        uri=$(awk '/^URIs:/ { print $2; exit }' "$f")
        [[ -n "$uri" && "$uri" != *security* ]] && { echo "$uri"; return; }
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f "$f" ]] || continue
        uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$f" | grep -v security | head -n1 || true)
        [[ -n "$uri" ]] && { echo "$uri"; return; }
    done
    echo "no apt mirror found in /etc/apt" >&2
    return 1
}

MIRROR=$(mirror_uri)
APT_DIR="$CACHE_ROOT/apt"
mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial" "$APT_DIR/etc"
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb-src [signed-by=$KEYRING] $MIRROR trixie main" > "$APT_DIR/etc/sources.list"

APT_OPTS=(
    -o "Dir::Etc::SourceList=$APT_DIR/etc/sources.list"
    -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$APT_DIR/lists"
    -o "Dir::Cache=$APT_DIR/cache"
    -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=root"
)

apt-get "${APT_OPTS[@]}" update >&2
WORK=$(mktemp -d "$CACHE_ROOT/juce-src.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
(cd "$WORK" && apt-get "${APT_OPTS[@]}" source --download-only "juce=$JUCE_VERSION" >&2)
DSC=$(ls "$WORK"/juce_*.dsc)
rm -rf "$JUCE_DIR"
# apt checked the files against the signed index; the uploader keyring is not needed.
dpkg-source -x "$DSC" "$JUCE_DIR" >&2
for p in "$PATCH_DIR"/*.patch; do
    patch --binary -p1 -d "$JUCE_DIR" < "$p" >&2
done
echo "$WANTED_STAMP" > "$STAMP"
echo "$JUCE_DIR"
