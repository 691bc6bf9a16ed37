#!/usr/bin/env bash
# Starts Corvane on the sample study under Xvfb and saves a picture of the
# screen; with --viewer, a viewer window zoomed to 2.0 with its legend and
# overlay instead: scripts/screenshot.sh [--viewer] [OUTPUT.png]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program=./Corvane
name=main-window
if [ "${1:-}" = "--viewer" ]; then
    program=./viewer-demo
    name=viewer
    shift
fi
output="$(realpath -m "${1:-$root/build/screenshots/$name.png}")"
mkdir -p "$(dirname "$output")"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DCORVANE_TESTS=OFF
sample="$root/build/sample-study"
[ -d "$sample" ] || "$root/build/bin/make-sample-study" "$sample"

cd "$root/build/bin"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$3" "$1" &
    corvane=$!
    sleep 4
    ./grab-screen "$2"
    kill $corvane
' _ "$sample" "$output" "$program"
echo "$output"
