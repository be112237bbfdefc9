#!/usr/bin/env bash
# Installs what building the program needs (not what the tests need), builds
# the program and its X11 module, writes a demo TREVOX.CFG beside
# build/trevox when there is none, and polls a few demo nodes and a demo
# list file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh build
# Without the tests, so that GoogleTest and libpng are not needed; configured
# with it every time, as tools/check.sh configures build/ with its own.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DTREVOX_BENCH=OFF -DTREVOX_FUZZ=OFF \
  -DTREVOX_SANITIZE=OFF -DTREVOX_TSAN=OFF >/dev/null
cmake --build build -j"$(nproc)" --target trevox
top=$(pwd)
if [ ! -e build/TREVOX.CFG ]; then
  printf '; Trevox demo configuration\nADDRESS   2:5020/1\nOUTBOUND  %s/build/demo/outbound\nLOGFILE   %s/build/demo/trevox.log\nPOLLMODE  crash\n' \
    "$top" "$top" > build/TREVOX.CFG
fi
mkdir -p build/demo
printf '2:5020/100\n2:5030/200.1 ; a point: polls its boss node\n; comment line\n1:275/89@fidonet\n' > build/NODES.LST
build/trevox 2:5020/9 2:5020/10 @NODES.LST
echo
echo "Flow files:"; find build/demo -name '*lo' | sort
echo "Log:"; tail -n 12 build/demo/trevox.log
