#!/usr/bin/env bash
# Builds Pikkumerkki with its tests and runs every one of them in the normal
# build; then, in a build with AddressSanitizer and UndefinedBehaviorSanitizer
# that halts on the first report, every test of the program's own paths (the
# tests of how a desktop meets the windows, and the package's, run once).
# Both trees run whatever the first gives; the command ends with their
# combined status. Installs the Debian packages it is missing.
# The tests start their own X servers, window manager and print service, and
# stop them again. Arguments go to ctest (e.g. -R form1).
#
#     ./test.sh --quick [ctest arguments]
#
# is the quick loop: it builds in build/ only what the unit and window tests
# need, and runs those (ctest -L 'unit|windows'), in a minute or two.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh

jobs=$(nproc)
# Most end-to-end tests spend their time waiting on real X servers, print
# services and keys in real time: twice as many run side by side as there
# are processors.
test_jobs=$((2 * jobs))

configure() {
    cmake -S . -B build -G Ninja -DPIKKUMERKKI_TESTS=ON -DPIKKUMERKKI_BENCHMARKS=ON >/dev/null
}

if [ "${1:-}" = --quick ]; then
    shift
    ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    configure
    cmake --build build -j "$jobs" --target quick-tests
    exec ctest --test-dir build --output-on-failure -j "$jobs" -L '^(unit|windows)$' "$@"
fi

ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
configure
# The benchmarks are measured in the normal build only.
cmake -S . -B build-sanitize -G Ninja -DPIKKUMERKKI_TESTS=ON -DPIKKUMERKKI_BENCHMARKS=OFF \
    -DPIKKUMERKKI_SANITIZE=ON >/dev/null
cmake --build build -j "$jobs"
cmake --build build-sanitize -j "$jobs"
# The Debian package, which the package test installs (a tree of its own in build/).
tools/package.sh build/package >/dev/null

status=0
echo "== Tests =="
ctest --test-dir build --output-on-failure -j "$test_jobs" "$@" || status=1
echo "== The tests of the program's own paths under AddressSanitizer and UndefinedBehaviorSanitizer =="
# Leaks are looked for in one run of the whole program, with Qt's own
# one-time allocations named in tests/leaks.supp; not at every test's exit.
sanitized=0
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$test_jobs" "$@" || sanitized=1

echo "== Both trees =="
[ "$status" -eq 0 ] && echo "build/: every test passed" \
    || echo "build/: tests FAILED (ctest --test-dir build --rerun-failed --output-on-failure)"
[ "$sanitized" -eq 0 ] && echo "build-sanitize/: every test passed" \
    || echo "build-sanitize/: tests FAILED (see above)"
exit $((status | sanitized))
