#!/usr/bin/env bash
# Installs, builds, writes a demo TREVOX.CFG beside build/trevox when there is
# none, and polls a few demo nodes and a demo list file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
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
