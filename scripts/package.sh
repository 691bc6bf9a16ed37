#!/usr/bin/env bash
# Builds Corvane for /usr without the self-updater (distributions update it
# through their package manager) and makes a Debian package:
# build-package/corvane_<version>_<arch>.deb, whose dependencies come from
# dpkg-shlibdeps.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" dpkg-dev file
# Hardened as Debian builds its packages.
cmake -S "$root" -B "$root/build-package" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCORVANE_SELF_UPDATE=OFF -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF -DCORVANE_TOOLS=OFF \
    -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now" >/dev/null
cmake --build "$root/build-package" -j"$(nproc)"
(cd "$root/build-package" && rm -f corvane_*.deb && cpack -G DEB >/dev/null)
ls "$root"/build-package/corvane_*.deb
