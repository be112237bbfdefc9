#!/usr/bin/env bash
# Installs what building and testing Trevox needs on Debian 12 (run as root).
set -euo pipefail
packages=(cmake g++ make libgtest-dev libbenchmark-dev libx11-dev zlib1g-dev libpng-dev
          xvfb xauth xdotool x11-utils console-data xfonts-base clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
