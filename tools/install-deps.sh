#!/usr/bin/env bash
# Installs, on Debian 12 (as root), what each purpose needs; several can be
# named, none means all of them:
#
#   bash tools/install-deps.sh [build] [test] [fuzz] [package]
#
#   build    the program and its X11 module: cmake g++ make, the X11 and
#            Xinerama headers (the monitors), zlib's headers, console-data
#            (its PC font is built into the program). What tools/demo.sh needs.
#   test     the tests and benchmarks (tools/check.sh): GoogleTest, libpng
#            (screenshots read back), Xvfb, Xephyr (two monitors), xauth,
#            xdotool, x11-utils, xfonts-base, openbox, twm, icewm and fluxbox
#            (window managers on the tests' display), xclip (reads the
#            selection), binkd (the test against a real mailer), Google
#            Benchmark.
#   fuzz     the fuzz targets (tools/fuzz.sh): clang and its libFuzzer runtime.
#   package  the Debian packages and their checks (tools/build-deb.sh,
#            tools/check-dist.sh): debhelper, dpkg-dev and the rest of the
#            Build-Depends of debian/control, lintian, autopkgtest, binkd
#            (the autopkgtest's mailer), mandoc (the man page lint) and
#            systemd (systemd-analyze).
#
# Installing binkd sets up Debian's binkd.service, which starts a binkd with
# the sample configuration where systemd runs: only test and package install it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=(cmake g++ make libx11-dev libxinerama-dev zlib1g-dev console-data)
test=(libgtest-dev libpng-dev xvfb xserver-xephyr xauth xdotool x11-utils xfonts-base openbox twm icewm
      fluxbox xclip binkd libbenchmark-dev)
fuzz=(clang libclang-rt-14-dev)
# The Build-Depends of debian/control, versions dropped (debhelper-compat
# is debhelper's), so that the list is kept in one place.
build_depends() {
  sed -n '/^Build-Depends:/,/^[^ ]/p' debian/control | sed -e '/^[^ B]/d' -e 's/^Build-Depends://' |
    tr ',' '\n' | sed -e 's/(.*)//' -e 's/[[:space:]]//g' -e 's/^debhelper-compat$/debhelper/' | sed '/^$/d'
}
package=(dpkg-dev lintian autopkgtest binkd mandoc systemd file)
mapfile -t -O ${#package[@]} package < <(build_depends)

purposes=("$@")
[ ${#purposes[@]} -gt 0 ] || purposes=(build test fuzz package)
packages=()
for purpose in "${purposes[@]}"; do
  case $purpose in
    build) packages+=("${build[@]}") ;;
    test) packages+=("${test[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    package) packages+=("${package[@]}") ;;
    *) echo "install-deps.sh: unknown purpose \"$purpose\" (build, test, fuzz, package)" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # One line per package as it is fetched, unpacked and set up.
  apt-get install -y -q -o Dpkg::Progress-Fancy=0 --no-install-recommends "${missing[@]}"
fi
