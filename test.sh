#!/usr/bin/env bash
# Builds Pikkumerkki with its tests and runs every one of them in the normal
# build; then, in a build with AddressSanitizer and UndefinedBehaviorSanitizer
# that halts on the first report, every test of the program's own paths (the
# tests of how a desktop meets the windows, and the package's, run once).
# Installs the Debian packages it is missing.
# The tests start their own X servers, window manager and print service, and
# stop them again. Arguments go to ctest (e.g. -R form1).
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(nproc)
# Most end-to-end tests spend their time waiting on real X servers, print
# services and keys in real time: twice as many run side by side as there
# are processors.
test_jobs=$((2 * jobs))
cmake -S . -B build -G Ninja -DPIKKUMERKKI_TESTS=ON -DPIKKUMERKKI_BENCHMARKS=ON >/dev/null
# The benchmarks are measured in the normal build only.
cmake -S . -B build-sanitize -G Ninja -DPIKKUMERKKI_TESTS=ON -DPIKKUMERKKI_BENCHMARKS=OFF \
    -DPIKKUMERKKI_SANITIZE=ON >/dev/null
cmake --build build -j "$jobs"
cmake --build build-sanitize -j "$jobs"
# The Debian package, which the package test installs (a tree of its own in build/).
tools/package.sh build/package >/dev/null

echo "== Tests =="
ctest --test-dir build --output-on-failure -j "$test_jobs" "$@"
echo "== The tests of the program's own paths under AddressSanitizer and UndefinedBehaviorSanitizer =="
# Leaks are looked for in one run of the whole program, with Qt's own
# one-time allocations named in tests/leaks.supp; not at every test's exit.
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$test_jobs" "$@"
