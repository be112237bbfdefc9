#!/usr/bin/env bash
# Installs, builds and runs every test: once as built, once more with
# AddressSanitizer and UndefinedBehaviorSanitizer. Fails when a test fails.
# Further arguments go to both CMake configurations (CI: -DTREVOX_WERROR=ON).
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

# The fuzz targets, each for a bounded time.
bash tools/fuzz.sh
