#!/usr/bin/env bash
# Builds the Debian package pikkumerkki_1.0_amd64.deb in build-package/, or in
# the folder given: configured with the "package" preset (Debian's -O2 -g with
# its hardening flags, installed into /usr, no tests), built, and packed by
# CPack, stripped as Debian strips. Installs the Debian packages it is missing.
set -euo pipefail
dir="$(realpath -m "${1:-$(dirname "$0")/../build-package}")"
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
cmake --preset package -B "$dir" >/dev/null
cmake --build "$dir"
cpack --config "$dir/CPackConfig.cmake" -B "$dir"
