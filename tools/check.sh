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
if $all; then bash tools/install-deps.sh build test fuzz; else bash tools/install-deps.sh build test; fi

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
  # strong. Everything runs several times slower there, so the few tests
  # that wait on a deadline of the program's own (CTest label "deadline",
  # chosen in cmake/Tests.cmake) get one more try; no other test does.
  stage "ThreadSanitizer build"
  configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVOX_TSAN=ON -DTREVOX_SANITIZE=OFF -DTREVOX_BENCH=OFF "$@"
  cmake --build build-tsan -j"$jobs"
  stage "ThreadSanitizer tests"
  # CTest passes over a name in the list that is no test: each must carry the label.
  labelled=$(ctest --test-dir build-tsan -N -L deadline | sed -n 's/^ *Test *#[0-9]*: //p' | sort)
  if [ "$labelled" != "$(sort build-tsan/deadline_tests.txt)" ]; then
    echo "the tests labelled deadline are not those of cmake/Tests.cmake:" >&2
    diff <(echo "$labelled") <(sort build-tsan/deadline_tests.txt) >&2 || true
    exit 1
  fi
  norandom=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
  # A report (a data race, a lock-order inversion, ...) ends the process that
  # has it with status 66 and is written to a file of its own, whichever
  # process (a test, the program a test runs) had it; the stage fails on any
  # such file, so a race in a test's first try fails it although a second
  # try passed. The files are shown at the end.
  reports=$PWD/build-tsan/tsan-reports
  rm -rf "$reports"
  mkdir -p "$reports"
  tsan=(env "TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp:log_path=$reports/report"
        "${norandom[@]}")
  failed=false
  "${tsan[@]}" ctest --test-dir build-tsan --output-on-failure -j"$jobs" -LE deadline || failed=true
  "${tsan[@]}" ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L deadline --repeat until-pass:2 || failed=true
  if grep -q "WARNING: ThreadSanitizer:" "$reports"/* 2>/dev/null; then failed=true; fi
  if $failed; then
    for report in "$reports"/*; do
      if [ -e "$report" ]; then printf '\n--- %s\n' "$report"; cat "$report"; fi
    done
    exit 1
  fi

  stage "fuzzing (tools/fuzz.sh)"
  bash tools/fuzz.sh
fi
stage "all passed"
