#!/usr/bin/env bash
# Builds the Debian packages trevox and trevox-x11 in build-deb/ (its own
# build directory: Release, no tests, the compiler and linker flags that
# dpkg-buildflags gives, all hardening on) and leaves them there as
# trevox_VERSION_ARCH.deb and trevox-x11_VERSION_ARCH.deb.
# Further arguments go to the CMake configuration (e.g. -DTREVOX_WERROR=ON,
# -DTREVOX_MAINTAINER="Name <address>").
set -euo pipefail
cd "$(dirname "$0")/.."
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# The flags are given on every configure, so that a cache from an earlier
# build cannot keep old ones.
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTREVOX_BENCH=OFF -DTREVOX_FUZZ=OFF \
  -DTREVOX_SANITIZE=OFF -DTREVOX_TSAN=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_STRIP="$PWD/tools/deb-strip.sh" "$@" >/dev/null
cmake --build build-deb -j"$(nproc)"
rm -f build-deb/trevox_*.deb build-deb/trevox-x11_*.deb
(cd build-deb && cpack -G DEB >/dev/null)

# Two things CPack does not do as dpkg's own tools would, mended by
# unpacking and packing each package again:
# - Installed-Size is counted as dpkg-gencontrol counts it (each file's size
#   in KiB rounded up, each directory and link 1), not from disk blocks;
# - the module lies in the program's own directory, not in the linker's
#   search path, so the ldconfig calls that CPack adds for a shared object
#   under /usr/lib are dropped.
repack() {
  local deb=$1 tree
  tree=$(mktemp -d "${TMPDIR:-/tmp}/trevox-deb.XXXXXX")
  dpkg-deb -R "$deb" "$tree/p"
  local size
  size=$(cd "$tree/p" && find . -mindepth 1 -path ./DEBIAN -prune -o -printf '%y %s\n' |
         awk '$1 == "f" { s += int(($2 + 1023) / 1024); next } { s += 1 } END { print s }')
  sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$tree/p/DEBIAN/control"
  for script in postinst postrm; do
    if [ -f "$tree/p/DEBIAN/$script" ] && ! grep -v -E '^(#.*|set -e|exit 0|if \[ "\$1" = "configure" \]; then|if \[ "\$1" = "remove" \]; then|[[:space:]]*ldconfig|fi|)$' \
        "$tree/p/DEBIAN/$script" >/dev/null; then
      rm "$tree/p/DEBIAN/$script"
    fi
  done
  dpkg-deb --root-owner-group -Zxz -b "$tree/p" "$deb" >/dev/null
  rm -rf "$tree"
}
for deb in build-deb/trevox_*.deb build-deb/trevox-x11_*.deb; do repack "$deb"; done
ls build-deb/*.deb
