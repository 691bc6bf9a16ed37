#!/usr/bin/env bash
# Installs what is missing, builds, and starts Corvane on the given paths, or
# on a small sample study it generates when none are given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DCORVANE_TESTS=OFF

if (($# == 0)); then
    sample="$root/build/sample-study"
    [ -d "$sample" ] || "$root/build/bin/make-sample-study" "$sample"
    set -- "$sample"
fi

# Corvane finds its pictures and version file in the folder it starts in.
cd "$root/build/bin"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a ./Corvane "$@"
fi
exec ./Corvane "$@"
