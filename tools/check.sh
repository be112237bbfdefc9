#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: once as built, once
# more with AddressSanitizer and UndefinedBehaviorSanitizer. With --all (CI)
# also once with ThreadSanitizer and the fuzz targets. Fails when a test
# fails. Each stage starts with a heading and the time since the start.
# Further arguments go to every CMake configuration (CI: -DTREVOX_WERROR=ON).
#
#   bash tools/check.sh [--all] [CMAKE_OPTIONS...]
set -euo pipefail
cd "$(dirname "$0")/.."
all=false
if [ "${1:-}" = --all ]; then all=true; shift; fi
jobs=$(nproc)
stage() { printf '\n=== %d:%02d %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$*"; }

# Each build is configured with all of its options, every time: a cache that
# another use of the folder left (BUILD_TESTING=OFF, other flags) cannot make
# it build something else or run stale test binaries.
configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DBUILD_TESTING=ON -DTREVOX_FUZZ=OFF -DCMAKE_CXX_FLAGS= -DCMAKE_EXE_LINKER_FLAGS= \
    -DCMAKE_MODULE_LINKER_FLAGS= -DCMAKE_SHARED_LINKER_FLAGS= "$@" >/dev/null
}

stage "packages (tools/install-deps.sh)"
bash tools/install-deps.sh

stage "build (RelWithDebInfo, benchmarks)"
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVOX_BENCH=ON -DTREVOX_SANITIZE=OFF -DTREVOX_TSAN=OFF "$@"
cmake --build build -j"$jobs"
stage "tests"
ctest --test-dir build --output-on-failure -j"$jobs"

stage "sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)"
configure build-san -DCMAKE_BUILD_TYPE=Debug -DTREVOX_SANITIZE=ON -DTREVOX_TSAN=OFF -DTREVOX_BENCH=OFF "$@"
cmake --build build-san -j"$jobs"
stage "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san --output-on-failure -j"$jobs"

if $all; then
  # Once more under ThreadSanitizer: the watchdog's thread beside the run,
  # the X11 tests included. The sanitizer's runtime needs the address space
  # laid out as it expects: without address randomisation where it is too
  # strong. Everything runs several times slower there, so a test whose
  # deadline a loaded machine missed gets one more try.
  stage "ThreadSanitizer build"
  configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVOX_TSAN=ON -DTREVOX_SANITIZE=OFF -DTREVOX_BENCH=OFF "$@"
  cmake --build build-tsan -j"$jobs"
  stage "ThreadSanitizer tests"
  norandom=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp "${norandom[@]}" \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" --repeat until-pass:2

  stage "fuzzing (tools/fuzz.sh)"
  bash tools/fuzz.sh
fi
stage "all passed"
