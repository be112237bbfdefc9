#!/usr/bin/env bash
# What a distribution sees: a Release build with -Werror and its tests, the
# man page lint, the systemd units (verify, and their exposure), and the
# Debian packages: the source package and both binary packages built by
# dpkg-buildpackage from git archive's tarball of HEAD (tools/build-deb.sh),
# twice, in two folders at two times, and compared byte for byte; their
# files, modes and fields; lintian on all of them; the autopkgtest against
# binkd; an install on this machine, a run, a purge.
# Run as root after tools/check.sh; CI runs both. It installs and purges
# trevox and trevox-x11 on this machine. The packages are built from the
# committed HEAD: commit first.
set -euo pipefail
cd "$(dirname "$0")/.."
stage() { printf '\n=== %d:%02d %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$*"; }
fail() { echo "FAIL: $*"; exit 1; }
bash tools/install-deps.sh build test package
jobs=$(nproc)
top=$(pwd)
version=$(sed -n 's/^project(trevox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

stage "maintainer and version: debian/control, debian/changelog, debian/copyright, CMakeLists.txt"
# The maintainer's one place is debian/control; the changelog's latest entry
# and the copyright's contact must name the same, and the changelog's
# upstream version must be the project's.
maintainer=$(sed -n 's/^Maintainer:[[:space:]]*//p' debian/control)
[ -n "$maintainer" ] || fail "no Maintainer in debian/control"
[ "$(dpkg-parsechangelog -S Maintainer)" = "$maintainer" ] ||
  fail "debian/changelog is signed by $(dpkg-parsechangelog -S Maintainer), debian/control names $maintainer"
[ "$(sed -n 's/^Upstream-Contact:[[:space:]]*//p' debian/copyright)" = "$maintainer" ] ||
  fail "debian/copyright's Upstream-Contact is not $maintainer"
debversion=$(dpkg-parsechangelog -S Version)
[ "${debversion%-*}" = "$version" ] || fail "debian/changelog has $debversion, CMakeLists.txt $version"
echo "maintainer $maintainer, version $debversion"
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

stage "systemd units (systemd-analyze verify and security)"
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

stage "source and binary packages from git archive's tarball (tools/build-deb.sh)"
pkgs=$(mktemp -d "${TMPDIR:-/tmp}/trevox-dist.XXXXXX")
trap 'rm -rf "$units" "$pkgs"' EXIT
first=$top/build-deb
BUILD_DEB_DIR=$first bash tools/build-deb.sh >"$pkgs/first.log" 2>&1 || { tail -n 40 "$pkgs/first.log"; fail "dpkg-buildpackage"; }
tail -n 12 "$pkgs/first.log"
# The tarball's files are 0664 (git archive's tar.umask): the packages must
# still ship 0644 files, so the modes checked below prove something.
listing=$(tar -tvJf "$first/trevox_$version.orig.tar.xz")
grep -q '^-rw-rw-r-- .*/dist/trevox\.cfg\.example$' <<<"$listing" ||
  fail "the orig tarball's example configuration is not 0664: the mode check below would prove nothing"
# The compiler, dpkg-shlibdeps and debhelper say nothing to be heeded.
if grep -n 'warning:' "$pkgs/first.log"; then fail "the package build warns"; fi
arch=$(dpkg --print-architecture)
deb=$first/trevox_${debversion}_$arch.deb
x11=$first/trevox-x11_${debversion}_$arch.deb
changes=$first/trevox_${debversion}_$arch.changes
for f in "$deb" "$x11" "$changes" "$first/trevox_$debversion.dsc"; do [ -f "$f" ] || fail "no $f"; done

stage "the same source again, in another folder, later, another umask and time zone: the same bytes"
second=$pkgs/elsewhere/second
mkdir -p "$second"
cp "$first/trevox_$version.orig.tar.xz" "$second/"
tar -xf "$second/trevox_$version.orig.tar.xz" -C "$second"
(cd "$second/trevox-$version" && umask 0002 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
  dpkg-buildpackage -us -uc -b >"$pkgs/second.log" 2>&1) || { tail -n 40 "$pkgs/second.log"; fail "the second build"; }
debs=$(cd "$first" && ls ./*.deb)
[ "$(cd "$second" && ls ./*.deb)" = "$debs" ] || fail "the two builds made different sets of packages"
for name in $debs; do
  cmp "$first/$name" "$second/$name" || fail "$name differs between the two builds"
  echo "identical: ${name#./} ($(sha256sum < "$first/$name" | cut -c1-16))"
done

stage "the packages' files, modes and fields (dpkg-deb)"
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
/etc/logrotate.d/trevox
/lib/systemd/system/trevox-poll.service
/lib/systemd/system/trevox-poll.timer
/usr/bin/trevox -> ../lib/trevox/trevox
/usr/lib/trevox/TREVOX.CFG -> /etc/ftn/trevox.cfg
/usr/lib/trevox/trevox
/usr/share/doc/trevox/changelog.Debian.gz
/usr/share/doc/trevox/copyright
/usr/share/doc/trevox/trevox.cfg.example
/usr/share/lintian/overrides/trevox
/usr/share/man/man1/trevox.1.gz
EOT
)"
expect_contents "$x11" "$(LC_ALL=C sort <<EOT
/usr/lib/trevox/trevox-x11.so
/usr/share/doc/trevox-x11/changelog.Debian.gz
/usr/share/doc/trevox-x11/copyright
/usr/share/lintian/overrides/trevox-x11
EOT
)"
# Every file 0644, the program 0755, every directory 0755, all root's,
# whatever the tarball's modes (0664).
modes() {
  dpkg-deb -c "$1" | awk '$1 !~ /^l/ { name = $6; sub(/^\./, "", name); print $1, $2, name }'
}
for d in "$deb" "$x11"; do
  odd=$(modes "$d" | awk '$2 != "root/root" { print; next }
                          $1 ~ /^d/ && $1 != "drwxr-xr-x" { print; next }
                          $1 ~ /^-/ && $1 != "-rw-r--r--" && !($1 == "-rwxr-xr-x" && $3 == "/usr/lib/trevox/trevox") { print }')
  [ -z "$odd" ] || { echo "$odd"; fail "$d ships files of other modes or owners"; }
done
echo "modes: files 0644, the program and directories 0755, all root's"
dpkg-deb -I "$deb"
dpkg-deb -I "$x11"
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$deb" Package)" = trevox ] || fail "Package of $deb"
[ "$(field "$x11" Package)" = trevox-x11 ] || fail "Package of $x11"
for d in "$deb" "$x11"; do
  [ "$(field "$d" Version)" = "$debversion" ] || fail "Version of $d: $(field "$d" Version), not $debversion"
  [ "$(field "$d" Maintainer)" = "$maintainer" ] || fail "Maintainer of $d"
  field "$d" Depends | grep -qE 'gtest|png|benchmark|console-data' && fail "$d depends on a test or font package"
  [ -z "$(field "$d" Recommends)" ] || fail "$d recommends $(field "$d" Recommends)"
done
# The program needs libc and the C++ runtime, never the X libraries.
field "$deb" Depends | grep -qE 'libx11|libxcb|zlib' && fail "trevox depends on $(field "$deb" Depends)"
field "$deb" Depends | grep -q '\blibc6 (' || fail "trevox lacks libc6"
field "$deb" Suggests | grep -q '\btrevox-x11\b' || fail "trevox does not suggest trevox-x11"
field "$deb" Suggests | grep -q '\bbinkd\b' || fail "trevox does not suggest binkd"
field "$x11" Depends | grep -q "^trevox (= $debversion)" || fail "trevox-x11 does not depend on trevox (= $debversion)"
field "$x11" Depends | grep -q '\blibx11-6 (' || fail "trevox-x11 lacks libx11-6"
ctrl=$pkgs/control
dpkg-deb -e "$deb" "$ctrl"
[ "$(cat "$ctrl/conffiles")" = "$(printf '/etc/ftn/trevox.cfg\n/etc/logrotate.d/trevox')" ] ||
  { cat "$ctrl/conffiles"; fail "conffiles"; }
# The units are installed and known to systemd's state, never started (the
# install below checks that the timer is not enabled).
grep -q "deb-systemd-helper update-state 'trevox-poll.timer'" "$ctrl/postinst" || fail "postinst does not know the timer"
grep -q 'deb-systemd-invoke' "$ctrl/postinst" && fail "postinst starts a unit"
rm -rf "$ctrl"
dpkg-deb -e "$x11" "$ctrl"
[ ! -e "$ctrl/postinst" ] && [ ! -e "$ctrl/postrm" ] || fail "trevox-x11 has maintainer scripts (ldconfig?)"
rm -rf "$ctrl"
data=$pkgs/data
dpkg-deb -x "$deb" "$data"
cmp -s "$data/etc/ftn/trevox.cfg" dist/trevox.cfg.example || fail "the conffile is not the example"
cmp -s "$data/etc/logrotate.d/trevox" dist/trevox.logrotate || fail "the logrotate file is not dist/trevox.logrotate"
zcat "$data/usr/share/man/man1/trevox.1.gz" | cmp -s - <(configured_page) || fail "the man page"
zcat "$data/usr/share/man/man1/trevox.1.gz" | grep -q "Trevox v$version" || fail "the man page's version"
file "$data/usr/lib/trevox/trevox" | grep -q 'ELF.*, stripped' || fail "the program is not stripped"
rm -rf "$data"

stage "lintian --pedantic on the source package and all binary packages (errors and warnings fail)"
if ! out=$(lintian --fail-on error,warning --display-info --pedantic "$changes" 2>&1); then
  echo "$out"; fail "lintian"
fi
echo "$out" | grep -v 'running with root privileges' || echo "clean"

if [ "$(id -u)" != 0 ]; then
  stage "autopkgtest, install, first run, purge: not root, skipped"
else
  export DEBIAN_FRONTEND=noninteractive
  stage "autopkgtest (debian/tests) on this machine (null runner)"
  apt-get purge -y -q trevox-x11 trevox >/dev/null 2>&1 || true
  autopkgtest "$deb" "$x11" "$first/trevox-$version/" -- null >"$pkgs/autopkgtest.log" 2>&1 ||
    { cat "$pkgs/autopkgtest.log"; fail "autopkgtest"; }
  sed -n '/test binkd-polls: \[/,/@@@@ summary/p' "$pkgs/autopkgtest.log"
  grep -qE '^binkd-polls +PASS' "$pkgs/autopkgtest.log" || fail "binkd-polls did not pass"

  stage "install, first run, purge"
  apt-get purge -y -q trevox-x11 trevox >/dev/null 2>&1 || true
  apt-get install -y -q "$deb" >/dev/null
  apt-get install -y -q "$x11" >/dev/null
  dpkg-query -W -f='${Status}\n' trevox trevox-x11
  enabled=$(systemctl is-enabled trevox-poll.timer 2>&1 || true)
  [ "$enabled" = disabled ] || fail "trevox-poll.timer is $enabled after the install, not disabled"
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
  left=$(ls -d /etc/ftn/trevox.cfg /etc/logrotate.d/trevox /lib/systemd/system/trevox-poll.service \
            /usr/lib/trevox /usr/share/doc/trevox /usr/share/doc/trevox-x11 /var/log/ftn/trevox.log /usr/bin/trevox \
            2>/dev/null || true)
  [ -z "$left" ] || fail "left behind after purge: $left"
  dpkg -s trevox >/dev/null 2>&1 && fail "trevox still installed after purge"
  echo "installed (timer not enabled), ran as root (log by $mailer), purged: nothing left"
fi
stage "PASS: Release build and tests, man page, systemd units, source and binary packages"
