#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test through
# CTest; then runs the reader tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DCORVANE_TESTS=ON

export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$(nproc)" --target reader_tests corvane-dcmread
(cd build-sanitize && ctest --output-on-failure -j"$(nproc)" --timeout 600 -R 'Reader|Syntax|Colour|Charset|PixelWidening')
