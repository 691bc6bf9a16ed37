#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test through
# CTest; then runs the reader tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (with the local database loader's), and the
# catalogue tests under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DCORVANE_TESTS=ON

export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$(nproc)" --target reader_tests xv_loader_tests corvane-dcmread
(cd build-sanitize && ctest --output-on-failure -j"$(nproc)" --timeout 600 -R 'Reader|Syntax|Colour|Charset|PixelWidening|XvLoader|Native')

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DCORVANE_TSAN=ON >/dev/null
cmake --build build-tsan -j"$(nproc)" --target catalogue_tests corvane-dcmread
(cd build-tsan && ctest --output-on-failure -j"$(nproc)" --timeout 600 -R 'Builder|Catalogue|AddImage|Keys/|ScanCommand')
