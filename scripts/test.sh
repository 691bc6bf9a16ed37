#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test through
# CTest; then runs the reader tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (with the local database loader's), the
# catalogue and platform worker tests under ThreadSanitizer, and each fuzz
# target for 30 s.
# Between the two it makes the Debian package, installs it into the system
# and runs the installed program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DCORVANE_TESTS=ON

export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)

# The package as a distribution would ship it: installed, then run from a
# folder that is not the build folder.
"$root/scripts/package.sh"
apt-get install -y -qq --reinstall "$(ls "$root"/build-package/corvane_*.deb)" >/dev/null
work="$(mktemp -d)"
"$root/build/bin/make-sample-study" "$work/study" >/dev/null
(cd "$work" && corvane --scan "$work/study") >"$work/scan.txt"
grep -q "^series" "$work/scan.txt" || { echo "the installed corvane read no series" >&2; exit 1; }
(cd "$work" && corvane --version) | grep -q "^Corvane 1\." || { echo "corvane --version failed" >&2; exit 1; }
# The window itself, a moment: a build without the updater writes nothing beside the program.
rm -f "$(dirname "$(command -v corvane)")/fennup.lock"
(cd "$work" && timeout 5 corvane >/dev/null 2>&1) || true
if [ -e "$(dirname "$(command -v corvane)")/fennup.lock" ]; then
    echo "the installed corvane left fennup.lock beside itself" >&2
    exit 1
fi
echo "installed package: $(grep -c '^series' "$work/scan.txt") series read by $(command -v corvane)"
rm -rf "$work"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$(nproc)" --target reader_tests xv_loader_tests corvane-dcmread
(cd build-sanitize && ctest --output-on-failure -j"$(nproc)" --timeout 600 -R 'Reader|Syntax|Colour|Charset|PixelWidening|XvLoader|Native|StrictUtf8')

# The worker suites, the reformatting (its planes are shared among threads)
# and the suites that drive the windows under
# ThreadSanitizer; Qt's own modules are suppressed (Debian's Qt is not built
# for it), our code never is. Waits are longer: drawing is many times slower.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DCORVANE_TSAN=ON >/dev/null
export TSAN_OPTIONS="suppressions=$root/tests/tsan-qt.supp"
cmake --build build-tsan -j"$(nproc)" --target catalogue_tests platform_tests viewer_tests \
    main_window_tests reformat_tests corvane-dcmread standin-dcmread pictures version_file
(cd build-tsan && CORVANE_TEST_WAIT_MS=120000 ctest --output-on-failure -j"$(nproc)" --timeout 600 \
    -R '^(Builder|CatalogueRecords|AddImage|SeriesDisplay|TextCompare|Keys/|WindowRegistry|WorkerThread|Job|UiCallQueue|ScriptedPrompts|ProgramFiles|QtMessageSink|QtUiCalls|DialogUnits|TitleChannel|MainWindow|Viewer|WindowedViewer|ViewerTextRows|DisplaySetting|Volume|Reformat)')
unset TSAN_OPTIONS

"$root/scripts/fuzz.sh" 30
