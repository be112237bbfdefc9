#!/usr/bin/env bash
# Installs what building and testing Trevox needs on Debian 12 (run as root).
set -euo pipefail
# Building the program: cmake g++ make libx11-dev libxinerama-dev (the
# monitors) zlib1g-dev console-data (its PC font is built into the program).
# Its tests (and the demo): libgtest-dev
# libpng-dev xvfb xserver-xephyr (two monitors) xauth xdotool x11-utils
# xfonts-base, openbox (a window
# manager on the tests' display), xclip (reads the selection) and binkd (the
# test against a real mailer). Benchmarks: libbenchmark-dev. The Debian
# packages: dpkg-dev and file (dependencies through dpkg-shlibdeps), lintian,
# and systemd for systemd-analyze. The man page lint: mandoc. The fuzz
# targets: clang with its libFuzzer runtime.
packages=(cmake g++ make libx11-dev libxinerama-dev zlib1g-dev
          libgtest-dev libpng-dev xvfb xserver-xephyr xauth xdotool x11-utils openbox xclip console-data xfonts-base binkd
          libbenchmark-dev dpkg-dev file lintian systemd mandoc clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # One line per package as it is fetched, unpacked and set up.
  apt-get install -y -q -o Dpkg::Progress-Fancy=0 --no-install-recommends "${missing[@]}"
fi
