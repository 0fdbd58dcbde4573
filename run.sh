#!/usr/bin/env bash
# Builds Pikkumerkki and starts it. Installs the Debian packages it is missing.
# Its build folder, build-run/, is its own: the tests' build/ is left as
# test.sh made it.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build-run -G Ninja -DPIKKUMERKKI_TESTS=OFF -DPIKKUMERKKI_BENCHMARKS=OFF >/dev/null
cmake --build build-run --target pikkumerkki
exec build-run/app/pikkumerkki "$@"
