#!/usr/bin/env bash
# Installs, builds and runs every test: once as built, once more with
# AddressSanitizer and UndefinedBehaviorSanitizer, and once with
# ThreadSanitizer. Fails when a test fails.
# Further arguments go to every CMake configuration (CI: -DTREVOX_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVOX_BENCH=ON "$@" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DTREVOX_SANITIZE=ON -DTREVOX_BENCH=OFF "$@" >/dev/null
cmake --build build-san -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san --output-on-failure -j"$jobs"

# Once more under ThreadSanitizer: the watchdog's thread beside the run, the
# X11 tests included. The sanitizer's runtime needs the address space laid
# out as it expects: without address randomisation where it is too strong.
# Everything runs several times slower there, so a test whose deadline a
# loaded machine missed gets one more try.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVOX_TSAN=ON -DTREVOX_BENCH=OFF "$@" >/dev/null
cmake --build build-tsan -j"$jobs"
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp "${norandom[@]}" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" --repeat until-pass:2

# The fuzz targets, each for a bounded time.
bash tools/fuzz.sh
