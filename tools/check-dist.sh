#!/usr/bin/env bash
# What a distribution sees: a Release build with -Werror and its tests, the
# man page lint, the systemd examples, and the Debian package built by CPack
# and inspected with dpkg-deb. Run after tools/check.sh (which installs the
# packages); CI runs both. The package is left in build-deb/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
top=$(pwd)

echo "=== man page lint (mandoc -T lint)"
lint=$(sed "s/@PROJECT_VERSION@/0.0/g" man/trevox.1 | mandoc -T lint -W warning 2>&1 || true)
if [ -n "$lint" ]; then echo "$lint"; echo "FAIL: mandoc reports the man page"; exit 1; fi
man -l man/trevox.1 >/dev/null 2>&1 </dev/null || MANWIDTH=80 mandoc man/trevox.1 >/dev/null
echo "clean"

echo "=== systemd examples (systemd-analyze verify)"
if command -v systemd-analyze >/dev/null; then
  units=$(mktemp -d)
  # The units name the installed program; verify them against the built one.
  sed "s|/usr/bin/trevox|$top/build-release/trevox|" dist/trevox-poll.service > "$units/trevox-poll.service"
  if ! command -v binkd >/dev/null && [ ! -x /usr/sbin/binkd ]; then sed -i '/binkd -p/d' "$units/trevox-poll.service"; fi
  cp dist/trevox-poll.timer "$units/"
  verify_pending=$units
else
  echo "systemd-analyze not installed: skipped"
  verify_pending=
fi

echo "=== Release build with -Werror, its tests"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTREVOX_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-release -j"$jobs"
ctest --test-dir build-release --output-on-failure -j"$jobs"

if [ -n "$verify_pending" ]; then
  # It reports bad values only as warnings: any output fails too.
  if ! out=$(systemd-analyze verify --man=no "$verify_pending/trevox-poll.service" \
               "$verify_pending/trevox-poll.timer" 2>&1) || [ -n "$out" ]; then
    echo "$out"; echo "FAIL: systemd-analyze verify"; exit 1
  fi
  rm -rf "$verify_pending"
  echo "systemd-analyze verify: passed"
fi

echo "=== the program alone (BUILD_TESTING=OFF): no GoogleTest, no libpng"
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DTREVOX_WERROR=ON -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
if grep -qiE '^(GTest|PNG)_' build-deb/CMakeCache.txt; then
  echo "FAIL: the program's build looked for GoogleTest or libpng"; exit 1
fi
cmake --build build-deb -j"$jobs"

echo "=== Debian package (cpack -G DEB from build-deb), inspected with dpkg-deb"
rm -f build-deb/trevox_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(ls build-deb/trevox_*.deb)
echo "$deb"
dpkg-deb -I "$deb"
contents=$(dpkg-deb -c "$deb" | awk '{ name = $6; sub(/^\./, "", name); if ($7 == "->") name = name " -> " $8; print name }' \
  | grep -v '/$' | LC_ALL=C sort)
echo "$contents"
expected=$(LC_ALL=C sort <<EOT
/etc/ftn/trevox.cfg
/usr/bin/trevox -> ../lib/trevox/trevox
/usr/lib/trevox/TREVOX.CFG -> /etc/ftn/trevox.cfg
/usr/lib/trevox/trevox
/usr/lib/trevox/trevox-x11.so
/usr/share/doc/trevox/LICENSE
/usr/share/doc/trevox/README.md
/usr/share/doc/trevox/examples/trevox-poll.service
/usr/share/doc/trevox/examples/trevox-poll.timer
/usr/share/doc/trevox/examples/trevox.logrotate
/usr/share/doc/trevox/trevox.cfg.example
/usr/share/man/man1/trevox.1.gz
EOT
)
if [ "$contents" != "$expected" ]; then
  echo "FAIL: the package's files differ from the expected ones:"
  diff <(echo "$expected") <(echo "$contents") || true
  exit 1
fi
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = trevox ] || { echo "FAIL: Package"; exit 1; }
version=$(sed -n 's/^project(trevox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(field Version)" = "$version" ] || { echo "FAIL: Version $(field Version), not $version"; exit 1; }
for dep in libc6 libstdc++6 libx11-6 zlib1g; do
  field Depends | grep -q "\b$dep (" || { echo "FAIL: Depends lacks $dep"; exit 1; }
done
field Depends | grep -qE 'gtest|png|benchmark' && { echo "FAIL: Depends names a test library"; exit 1; }
[ "$(field Recommends)" = console-data ] || { echo "FAIL: Recommends is not console-data"; exit 1; }
ctrl=$(mktemp -d)
dpkg-deb -e "$deb" "$ctrl"
[ "$(cat "$ctrl/conffiles")" = /etc/ftn/trevox.cfg ] || { echo "FAIL: conffiles"; cat "$ctrl/conffiles"; exit 1; }
rm -rf "$ctrl"
data=$(mktemp -d)
dpkg-deb -x "$deb" "$data"
cmp -s "$data/etc/ftn/trevox.cfg" dist/trevox.cfg.example || { echo "FAIL: the conffile is not the example"; exit 1; }
zcat "$data/usr/share/man/man1/trevox.1.gz" | cmp -s - <(sed "s/@PROJECT_VERSION@/$version/g" man/trevox.1) \
  || { echo "FAIL: the man page"; exit 1; }
zcat "$data/usr/share/man/man1/trevox.1.gz" | grep -q "Trevox v$version" || { echo "FAIL: the man page's version"; exit 1; }
file "$data/usr/lib/trevox/trevox" | grep -q 'ELF.*, stripped' || { echo "FAIL: the program"; exit 1; }
rm -rf "$data"
echo "PASS: Release build and tests, man page, systemd examples, Debian package"
