#!/usr/bin/env bash
# Builds Pikkumerkki and starts it. Installs the Debian packages it is missing.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build -G Ninja -DPIKKUMERKKI_TESTS=OFF -DPIKKUMERKKI_BENCHMARKS=OFF >/dev/null
cmake --build build --target pikkumerkki
exec build/app/pikkumerkki
