#!/usr/bin/env bash
# The Debian source package and the packages trevox and trevox-x11, built by
# dpkg-buildpackage from the committed HEAD as git archive gives it (the
# orig tarball trevox_VERSION.orig.tar.xz), unsigned, in build-deb/ (or
# BUILD_DEB_DIR): the .dsc with its .debian.tar.xz, the .debs (and their
# -dbgsym), .buildinfo and .changes. Changes not committed are not in it.
# Further arguments go to dpkg-buildpackage (-b: binaries only, -S: the
# source package only). Needs the package purpose of tools/install-deps.sh.
#
#   bash tools/build-deb.sh [DPKG_BUILDPACKAGE_OPTIONS...]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${BUILD_DEB_DIR:-build-deb}
upstream=$(dpkg-parsechangelog -S Version | sed 's/-[^-]*$//')
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "build-deb.sh: note: built from HEAD; the uncommitted changes are not in it" >&2
fi
mkdir -p "$out"
rm -rf "${out:?}/trevox-$upstream" "$out"/trevox_* "$out"/trevox-x11_* "$out"/trevox-dbgsym_* "$out"/trevox-x11-dbgsym_*
git archive --format=tar --prefix="trevox-$upstream/" HEAD | xz -6 > "$out/trevox_$upstream.orig.tar.xz"
tar -xf "$out/trevox_$upstream.orig.tar.xz" -C "$out"
(cd "$out/trevox-$upstream" && dpkg-buildpackage -us -uc "$@")
ls "$out"/*.deb "$out"/*.dsc 2>/dev/null || true
