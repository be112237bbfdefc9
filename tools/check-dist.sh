#!/usr/bin/env bash
# What a distribution sees: a Release build with -Werror and its tests, the
# man page lint, the systemd examples (verify, and their exposure), the
# Debian packages built by tools/build-deb.sh (in build-deb/), inspected,
# checked with lintian, installed on this machine, run once, and purged.
# Run as root after tools/check.sh (which installs the packages); CI runs
# both. It installs and purges trevox and trevox-x11 on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
stage() { printf '\n=== %d:%02d %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$*"; }
fail() { echo "FAIL: $*"; exit 1; }
bash tools/install-deps.sh
jobs=$(nproc)
top=$(pwd)
version=$(sed -n 's/^project(trevox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
maintainer=$(sed -n 's/^set(TREVOX_MAINTAINER "\(.*\)" CACHE.*/\1/p' CMakeLists.txt)
[ -n "$maintainer" ] || fail "no maintainer in CMakeLists.txt"
configured_page() { sed -e "s/@PROJECT_VERSION@/$version/g" -e "s/@TREVOX_MAINTAINER@/$maintainer/g" man/trevox.1; }

stage "man page lint (mandoc -T lint)"
lint=$(configured_page | mandoc -T lint -W warning 2>&1 || true)
[ -z "$lint" ] || { echo "$lint"; fail "mandoc reports the man page"; }
# Columns, not bytes: wc -L counts characters in a UTF-8 locale.
wide=$(configured_page | mandoc -T utf8 -O width=80 | col -bx | LC_ALL=C.UTF-8 wc -L)
[ "$wide" -le 80 ] || fail "the man page has lines $wide columns wide"
echo "clean"

stage "Release build with -Werror, its tests"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTREVOX_WERROR=ON -DBUILD_TESTING=ON -DTREVOX_BENCH=OFF \
  -DTREVOX_SANITIZE=OFF -DTREVOX_TSAN=OFF -DTREVOX_FUZZ=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-release -j"$jobs"
ctest --test-dir build-release --output-on-failure -j"$jobs"

stage "systemd examples (systemd-analyze verify and security)"
units=$(mktemp -d)
trap 'rm -rf "$units"' EXIT
# The units name the installed program; verify them against the built one.
sed "s|/usr/bin/trevox|$top/build-release/trevox|" dist/trevox-poll.service > "$units/trevox-poll.service"
cp dist/trevox-poll.timer "$units/"
# It reports bad values only as warnings: any output fails too.
if ! out=$(systemd-analyze verify --man=no "$units/trevox-poll.service" "$units/trevox-poll.timer" 2>&1) \
    || [ -n "$out" ]; then
  echo "$out"; fail "systemd-analyze verify"
fi
exposure=$(systemd-analyze security --offline=true --no-pager dist/trevox-poll.service |
           sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
echo "verify: clean; exposure: $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 3.0) }' || fail "exposure ${exposure:-unknown} is above 3.0"

stage "Debian packages (tools/build-deb.sh)"
bash tools/build-deb.sh -DTREVOX_WERROR=ON
if grep -qiE '^(GTest|PNG)_' build-deb/CMakeCache.txt; then
  fail "the packages' build looked for GoogleTest or libpng"
fi
arch=$(dpkg --print-architecture)
deb=build-deb/trevox_${version}_$arch.deb
x11=build-deb/trevox-x11_${version}_$arch.deb
[ -f "$deb" ] && [ -f "$x11" ] || fail "no $deb and $x11"

stage "the packages' files and fields (dpkg-deb)"
contents() {
  dpkg-deb -c "$1" | awk '{ name = $6; sub(/^\./, "", name); if ($7 == "->") name = name " -> " $8; print name }' |
    grep -v '/$' | LC_ALL=C sort
}
expect_contents() {
  local actual
  actual=$(contents "$1")
  echo "$actual"
  if [ "$actual" != "$2" ]; then
    diff <(echo "$2") <(echo "$actual") || true
    fail "the files of $1 differ from the expected ones"
  fi
}
expect_contents "$deb" "$(LC_ALL=C sort <<EOT
/etc/ftn/trevox.cfg
/usr/bin/trevox -> ../lib/trevox/trevox
/usr/lib/trevox/TREVOX.CFG -> /etc/ftn/trevox.cfg
/usr/lib/trevox/trevox
/usr/share/doc/trevox/changelog.gz
/usr/share/doc/trevox/copyright
/usr/share/doc/trevox/examples/trevox-poll.service
/usr/share/doc/trevox/examples/trevox-poll.timer
/usr/share/doc/trevox/examples/trevox.logrotate
/usr/share/doc/trevox/trevox.cfg.example
/usr/share/lintian/overrides/trevox
/usr/share/man/man1/trevox.1.gz
EOT
)"
expect_contents "$x11" "$(LC_ALL=C sort <<EOT
/usr/lib/trevox/trevox-x11.so
/usr/share/doc/trevox-x11/changelog.gz
/usr/share/doc/trevox-x11/copyright
/usr/share/lintian/overrides/trevox-x11
EOT
)"
dpkg-deb -I "$deb"
dpkg-deb -I "$x11"
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$deb" Package)" = trevox ] || fail "Package of $deb"
[ "$(field "$x11" Package)" = trevox-x11 ] || fail "Package of $x11"
for d in "$deb" "$x11"; do
  [ "$(field "$d" Version)" = "$version" ] || fail "Version of $d: $(field "$d" Version), not $version"
  [ "$(field "$d" Maintainer)" = "$maintainer" ] || fail "Maintainer of $d"
  field "$d" Depends | grep -qE 'gtest|png|benchmark|console-data' && fail "$d depends on a test or font package"
  [ -z "$(field "$d" Recommends)" ] || fail "$d recommends $(field "$d" Recommends)"
done
# The program needs libc and the C++ runtime, never the X libraries.
field "$deb" Depends | grep -qE 'libx11|libxcb|zlib' && fail "trevox depends on $(field "$deb" Depends)"
field "$deb" Depends | grep -q '\blibc6 (' || fail "trevox lacks libc6"
field "$deb" Suggests | grep -q '\btrevox-x11\b' || fail "trevox does not suggest trevox-x11"
field "$x11" Depends | grep -q "^trevox (= $version)" || fail "trevox-x11 does not depend on trevox (= $version)"
field "$x11" Depends | grep -q '\blibx11-6 (' || fail "trevox-x11 lacks libx11-6"
ctrl=$(mktemp -d)
dpkg-deb -e "$deb" "$ctrl"
[ "$(cat "$ctrl/conffiles")" = /etc/ftn/trevox.cfg ] || { cat "$ctrl/conffiles"; fail "conffiles"; }
rm -rf "$ctrl"
dpkg-deb -e "$x11" "$ctrl"
[ ! -e "$ctrl/postinst" ] && [ ! -e "$ctrl/postrm" ] || fail "trevox-x11 has maintainer scripts (ldconfig?)"
rm -rf "$ctrl"
data=$(mktemp -d)
dpkg-deb -x "$deb" "$data"
cmp -s "$data/etc/ftn/trevox.cfg" dist/trevox.cfg.example || fail "the conffile is not the example"
zcat "$data/usr/share/man/man1/trevox.1.gz" | cmp -s - <(configured_page) || fail "the man page"
zcat "$data/usr/share/man/man1/trevox.1.gz" | grep -q "Trevox v$version" || fail "the man page's version"
file "$data/usr/lib/trevox/trevox" | grep -q 'ELF.*, stripped' || fail "the program is not stripped"
# Installed-Size as dpkg counts it: each file in KiB rounded up, 1 for each directory and link.
size=$(cd "$data" && find . -mindepth 1 -printf '%y %s\n' |
       awk '$1 == "f" { s += int(($2 + 1023) / 1024); next } { s += 1 } END { print s }')
[ "$(field "$deb" Installed-Size)" = "$size" ] || fail "Installed-Size $(field "$deb" Installed-Size), not $size"
rm -rf "$data"

stage "lintian (errors and warnings fail)"
if ! out=$(lintian --fail-on error,warning --display-info --pedantic "$deb" "$x11" 2>&1); then
  echo "$out"; fail "lintian"
fi
echo "$out" | grep -v 'running with root privileges' || echo "clean"

stage "install, first run, purge"
if [ "$(id -u)" != 0 ]; then
  echo "not root: skipped"
else
  export DEBIAN_FRONTEND=noninteractive
  apt-get purge -y -q trevox-x11 trevox >/dev/null 2>&1 || true
  apt-get install -y -q "./$deb" >/dev/null
  apt-get install -y -q "./$x11" >/dev/null
  dpkg-query -W -f='${Status}\n' trevox trevox-x11
  mailer=$(stat -c %U /var/spool/ftn/outb)
  poll=/var/spool/ftn/outb/139c0001.clo
  had_poll=false
  [ -e "$poll" ] && had_poll=true
  # The shipped configuration as it is: ADDRESS 2:5047/999, binkd's outbound.
  env -u DISPLAY trevox 2:5020/1 </dev/null || fail "trevox 2:5020/1 right after the install ended with $?"
  [ -f "$poll" ] || fail "no poll $poll"
  [ "$(stat -c %U /var/log/ftn/trevox.log)" = "$mailer" ] || fail "the log is not written by $mailer"
  grep -q 'Processing poll for 2:5020/1.0' /var/log/ftn/trevox.log || fail "the log lacks the poll"
  $had_poll || rm -f "$poll"
  apt-get purge -y -q trevox-x11 trevox >/dev/null
  left=$(ls -d /etc/ftn/trevox.cfg /usr/lib/trevox /usr/share/doc/trevox /usr/share/doc/trevox-x11 \
            /var/log/ftn/trevox.log /usr/bin/trevox 2>/dev/null || true)
  [ -z "$left" ] || fail "left behind after purge: $left"
  dpkg -s trevox >/dev/null 2>&1 && fail "trevox still installed after purge"
  echo "installed, ran as root (log by $mailer), purged: nothing left"
fi
stage "PASS: Release build and tests, man page, systemd examples, Debian packages"
