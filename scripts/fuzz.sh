#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on every library they link) into build-fuzz/ and
# runs each for SECONDS (default 30) from its seed corpus in fuzz/corpus.
# Findings are written to build-fuzz/findings/; the script fails on any.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
"$root/scripts/install-deps.sh" clang libclang-rt-14-dev
cd "$root"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF -DCORVANE_TOOLS=OFF \
    -DCORVANE_SELF_UPDATE=OFF >/dev/null
targets=(native_reader walker xv_loader text_decoder plane_layout xv_sidecar dicomdir state_summary)
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

findings="$root/build-fuzz/findings"
mkdir -p "$findings"
for target in "${targets[@]}"; do
    work="$root/build-fuzz/corpus/$target"
    mkdir -p "$work"
    echo "fuzzing $target for $seconds s"
    # DCMTK leaks what it had read of an item when it throws on it (the
    # readers catch the throw): leaks are not looked for in the targets that
    # read through DCMTK.
    leaks=1
    case "$target" in dicomdir | state_summary) leaks=0 ;; esac
    ASAN_OPTIONS=detect_leaks=$leaks "$root/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" \
        -max_len=65536 -detect_leaks=$leaks \
        -rss_limit_mb=4096 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$findings/$target-" "$work" "$root/fuzz/corpus/$target" \
        2>&1 | grep -E "^(stat::number_of_executed_units|==|SUMMARY|artifact_prefix|Test unit written)" || true
done
if compgen -G "$findings/*" >/dev/null; then
    echo "findings in $findings:" >&2
    ls "$findings" >&2
    exit 1
fi
