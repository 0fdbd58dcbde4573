#!/usr/bin/env bash
# Builds Pikkumerkki with its tests and runs every one of them. Installs the
# Debian packages it is missing. The tests start their own X servers, window
# manager and print service, and stop them again.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
cmake -S . -B build -G Ninja -DPIKKUMERKKI_TESTS=ON -DPIKKUMERKKI_BENCHMARKS=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
