#!/usr/bin/env bash
# The layers' include roots: each layer finds its own headers and those of
# the layers below it, and no header of a layer above.
# Usage: layering.sh <build dir> <compiler>
set -u
build=$1
cxx=$2
fail=0
# layer root, header, 0 when it must be found, 1 when it must not
check() {
  local roots=$1 header=$2 want=$3 flags=()
  for r in $roots; do flags+=(-I "$build/layers/$r"); done
  printf '#include "%s"\n' "$header" | "$cxx" -std=c++20 -fsyntax-only "${flags[@]}" -x c++ - 2>/dev/null
  local got=$?
  [ "$got" -ne 0 ] && got=1
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: with roots [$roots], #include \"$header\" $([ "$want" -eq 0 ] && echo 'is not found' || echo 'is found')"
    fail=1
  fi
}
check "platform" "platform/dos.h" 0
check "platform" "resources/icon.h" 0
check "platform" "console/state.h" 1
check "platform" "poll/log.h" 1
check "platform console" "console/textdevice.h" 0
check "platform console" "poll/config.h" 1
check "platform console poll" "poll/run.h" 0
[ "$fail" -eq 0 ] && echo "PASS: the layers' include roots"
exit "$fail"
