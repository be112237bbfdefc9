#!/bin/bash
# How long a run takes to end after its last box is answered, under each
# window manager at hand: a one-node run with WAITFORKEY on a fresh Xvfb,
# Return typed into its completion box, the time until the process has
# ended. Prints each run's milliseconds and each manager's min and median.
#
#   bench/window_end.sh [build-dir] [rounds]
#
# Needs Xvfb and xdotool; the window managers are those of the tests
# (openbox, twm, icewm, fluxbox), each as it comes (an empty HOME).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$build/trevox" "$build/trevox-x11.so" "$work/"
printf 'ADDRESS 2:5020/1\r\nOUTBOUND %s/out\r\nLOGFILE %s/log\r\nWAITFORKEY\r\n' "$work" "$work" >"$work/TREVOX.CFG"

# The first free display number from :120 on.
display=120
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"

for manager in openbox twm icewm fluxbox; do
  command -v "$manager" >/dev/null || { echo "$manager: not installed"; continue; }
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  mkdir -p "$work/home-$manager"
  HOME="$work/home-$manager" "$manager" >/dev/null 2>&1 &
  wm=$!
  sleep 2
  times=()
  for round in $(seq "$rounds"); do
    "$work/trevox" "2:5020/$round" >/dev/null 2>&1 &
    run=$!
    # The completion box: the smaller of the two windows of the title.
    box=
    for _ in $(seq 100); do
      windows=$(xdotool search --onlyvisible --name '^Trevox v0\.9$' 2>/dev/null || true)
      if [ "$(echo "$windows" | grep -c .)" -ge 2 ]; then
        box=$(for w in $windows; do
          size=$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p')
          echo "$((${size% *} * ${size#* })) $w"
        done | sort -n | head -1 | cut -d' ' -f2)
        break
      fi
      sleep 0.1
    done
    [ -n "$box" ] || { echo "$manager: no box"; kill "$run"; continue; }
    sleep 0.5  # the box is settled, as a user would see it
    # Typed as a user types (the box has the keyboard): a key sent to the
    # box's window by name would stay held down when the box goes at once.
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    start=$(date +%s%N)
    if ! xdotool key Return 2>/dev/null; then
      echo "$manager: round $round: the box went before Return"
      kill "$run" 2>/dev/null || true
      wait "$run" || true
      continue
    fi
    wait "$run" || true
    times+=($((($(date +%s%N) - start) / 1000000)))
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  echo "$manager: ${times[*]} ms; min $(echo "$sorted" | head -1) ms, median $(echo "$sorted" | sed -n "$(((${#times[@]} + 1) / 2))p") ms (goal: 100)"
  kill "$wm" "$xvfb" 2>/dev/null || true
  wait "$wm" "$xvfb" 2>/dev/null || true
done
