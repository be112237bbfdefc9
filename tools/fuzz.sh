#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for FUZZ_SECONDS (default 60)
# from its seed corpus in tests/fuzz/corpus. A finding fails the script; the
# input that caused it is left in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTREVOX_FUZZ=ON \
  -DTREVOX_WERROR=OFF -DTREVOX_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"
mkdir -p build-fuzz/findings
status=0
for target in fuzz_address fuzz_lines fuzz_config fuzz_nodelist; do
  work=$(mktemp -d)
  mkdir "$work/corpus"
  echo "== $target: ${seconds} s"
  # New inputs go to a scratch folder; the committed seeds are only read.
  # The targets' own scratch folders go under TMPDIR, removed with it.
  if ! TMPDIR=$work ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      build-fuzz/fuzz/$target -max_total_time="$seconds" -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix=build-fuzz/findings/$target- "$work/corpus" tests/fuzz/corpus/$target 2>build-fuzz/$target.log; then
    echo "$target found a fault:"; tail -n 60 build-fuzz/$target.log
    status=1
  else
    grep -E "stat::number_of_executed_units|Done" build-fuzz/$target.log | tail -n 2 || true
  fi
  rm -rf "$work"
done
exit $status
