#!/usr/bin/env bash
# Starts Corvane on the sample study under Xvfb and saves a picture of the
# screen: scripts/screenshot.sh [OUTPUT.png]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
output="$(realpath -m "${1:-$root/build/screenshots/main-window.png}")"
mkdir -p "$(dirname "$output")"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DCORVANE_TESTS=OFF
sample="$root/build/sample-study"
[ -d "$sample" ] || "$root/build/bin/make-sample-study" "$sample"

cd "$root/build/bin"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    ./Corvane "$1" &
    corvane=$!
    sleep 4
    ./grab-screen "$2"
    kill $corvane
' _ "$sample" "$output"
echo "$output"
