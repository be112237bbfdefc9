#!/usr/bin/env bash
# The layers, read from the sources: no file includes a header of a layer
# above its own or beside it, whatever include paths a build gives it. Then
# the build's include roots: each layer finds its own headers and those of
# the layers below it, and no header of a layer above.
# Usage: layering.sh <source dir> <build dir> <compiler>
set -u
src=$1
build=$(realpath "$2")
cxx=$3
fail=0

# The layer a path (relative to the source root) belongs to; empty for
# files outside the layers (tests, tools, benchmarks, system headers).
layer_of() {
  case $1 in
    platform/os/*) echo os ;;
    platform/pm/*) echo pm ;;
    platform/x11/*) echo x11 ;;
    platform/testing/*) echo testing ;;
    resources/*) echo resources ;;
    console/*) echo console ;;
    poll/*) echo poll ;;
    *) echo "" ;;
  esac
}

# The layers a layer's files may include.
allowed() {
  case $1 in
    os) echo "os" ;;
    resources) echo "resources" ;;
    pm) echo "os pm resources" ;;
    x11) echo "os pm x11 resources" ;;
    console) echo "os pm console" ;;
    poll) echo "os pm console poll" ;;
    testing) echo "os pm x11 testing resources" ;;
  esac
}

checked=0
while IFS= read -r file; do
  from=$(layer_of "$file")
  [ -n "$from" ] || continue
  may=" $(allowed "$from") "
  dir=$(dirname "$file")
  while IFS= read -r header; do
    # A quoted include is found beside the file first, then from the roots.
    if [ -e "$src/$dir/$header" ]; then
      target=$(realpath -m --relative-to="$src" "$src/$dir/$header")
    else
      target=$header
    fi
    to=$(layer_of "$target")
    [ -n "$to" ] || continue
    checked=$((checked + 1))
    if [[ "$may" != *" $to "* ]]; then
      echo "FAIL: $file ($from) includes $header ($to)"
      fail=1
    fi
  done < <(sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$src/$file")
done < <(cd "$src" && find platform resources console poll -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
if [ "$checked" -eq 0 ]; then
  echo "FAIL: no include between layers was found in $src"
  fail=1
fi

# layer roots, header, 0 when it must be found, 1 when it must not
check() {
  local roots=$1 header=$2 want=$3 flags=()
  for r in $roots; do flags+=(-I "$build/layers/$r"); done
  # From /, where a quoted include finds nothing beside the input.
  printf '#include "%s"\n' "$header" | (cd / && "$cxx" -std=c++20 -fsyntax-only "${flags[@]}" -x c++ - 2>/dev/null)
  local got=$?
  [ "$got" -ne 0 ] && got=1
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: with roots [$roots], #include \"$header\" $([ "$want" -eq 0 ] && echo 'is not found' || echo 'is found')"
    fail=1
  fi
}
check "os" "platform/os/dos.h" 0
check "os" "platform/pm/pm.h" 1
check "os pm" "platform/pm/pm.h" 0
check "os pm" "resources/icon.h" 0
check "os pm" "platform/x11/pm_x11_deferred.h" 1
check "os pm" "console/state.h" 1
check "os pm" "poll/log.h" 1
check "os pm console" "console/textdevice.h" 0
check "os pm console" "poll/config.h" 1
check "os pm console poll" "poll/run.h" 0
[ "$fail" -eq 0 ] && echo "PASS: the layers"
exit "$fail"
