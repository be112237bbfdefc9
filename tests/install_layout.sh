#!/usr/bin/env bash
# cmake --install into a temporary prefix gives exactly the documented layout,
# a second install keeps the configuration, and the installed program, run
# through bin/trevox with its configuration at PREFIX/etc/ftn/trevox.cfg, polls.
#
#   install_layout.sh BUILD_DIR [PROJECT_VERSION]
set -euo pipefail
build=${1:?usage: install_layout.sh BUILD_DIR [PROJECT_VERSION]}
version=${2:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/trevox-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

actual=$(cd "$prefix" && find . -mindepth 1 \( -type f -o -type l \) -printf '%P %y %l\n' | sed 's/ *$//' | LC_ALL=C sort)
expected=$(LC_ALL=C sort <<EOT
bin/trevox l ../lib/trevox/trevox
etc/ftn/trevox.cfg f
lib/trevox/TREVOX.CFG l $prefix/etc/ftn/trevox.cfg
lib/trevox/trevox f
lib/trevox/trevox-x11.so f
share/doc/trevox/changelog.gz f
share/doc/trevox/copyright f
share/doc/trevox-x11/changelog.gz f
share/doc/trevox-x11/copyright f
share/doc/trevox/examples/trevox-poll.service f
share/doc/trevox/examples/trevox-poll.timer f
share/doc/trevox/examples/trevox.logrotate f
share/doc/trevox/trevox.cfg.example f
share/man/man1/trevox.1.gz f
EOT
)
echo "--- installed under the prefix:"
echo "$actual"
if [ "$actual" != "$expected" ]; then
  echo "FAIL: the layout differs from the expected one:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
[ -x "$prefix/lib/trevox/trevox" ] || { echo "FAIL: lib/trevox/trevox is not executable"; exit 1; }
# Files 0644 (the program and the module 0755) whatever the source tree's
# modes: a tarball made by git archive has 0664 files.
odd=$(cd "$prefix" && find . -mindepth 1 -type f ! -perm 0644 ! \( -perm 0755 -name 'trevox*' -path './lib/*' \) -printf '%m %P\n')
[ -z "$odd" ] || { echo "FAIL: installed with other modes:"; echo "$odd"; exit 1; }
cmp -s "$prefix/etc/ftn/trevox.cfg" "$prefix/share/doc/trevox/trevox.cfg.example" \
  || { echo "FAIL: etc/ftn/trevox.cfg is not the example"; exit 1; }
if grep -q $'\r' "$prefix/share/doc/trevox/trevox.cfg.example"; then
  echo "FAIL: the example configuration has CR line ends"; exit 1
fi
for keyword in ADDRESS OUTBOUND LOGFILE POLLMODE WAITFORKEY; do
  grep -q "^;\?$keyword\b" "$prefix/share/doc/trevox/trevox.cfg.example" \
    || { echo "FAIL: the example configuration lacks $keyword"; exit 1; }
done

# The configuration at the sysconfdir path: the installed example, with its
# outbound and log moved into the work directory.
sed -e "s|^OUTBOUND .*|OUTBOUND   $work/outb|" -e "s|^LOGFILE .*|LOGFILE    $work/trevox.log|" \
  "$prefix/share/doc/trevox/trevox.cfg.example" > "$prefix/etc/ftn/trevox.cfg"
mkdir -p "$work/elsewhere"
printf '1:275/89\n' > "$work/nodes.lst"
(cd "$work/elsewhere" && env -u DISPLAY "$prefix/bin/trevox" 2:5020/100 "@$work/nodes.lst" </dev/null) \
  >"$work/run.out" 2>&1 || { echo "FAIL: bin/trevox failed:"; cat "$work/run.out"; exit 1; }
cat "$work/run.out"
for f in outb/139c0064.clo outb.001/01130059.clo; do
  [ -f "$work/$f" ] || { echo "FAIL: no poll $f"; exit 1; }
done
grep -q "Reading config $prefix/lib/trevox/TREVOX.CFG" "$work/run.out" \
  || { echo "FAIL: the configuration was not read through lib/trevox/TREVOX.CFG"; exit 1; }
grep -q 'TRVX Flowfile .*/outb/139c0064.clo created' "$work/trevox.log" 2>/dev/null \
  || { echo "FAIL: the log lacks the poll"; exit 1; }

# --version shows the project version (where the program has the option).
if [ -n "$version" ]; then
  shown=$(cd "$work/elsewhere" && env -u DISPLAY timeout 10 "$prefix/bin/trevox" --version </dev/null 2>/dev/null | head -n 1 || true)
  case "$shown" in
    "Trevox v"*) [ "$shown" = "Trevox v$version" ] || { echo "FAIL: --version shows '$shown', not 'Trevox v$version'"; exit 1; } ;;
    *) echo "note: this program has no --version yet" ;;
  esac
fi

# A second install keeps the configuration that is there.
cmake --install "$build" --prefix "$prefix" >"$work/install2.log"
grep -q "^OUTBOUND   $work/outb" "$prefix/etc/ftn/trevox.cfg" \
  || { echo "FAIL: a second install overwrote etc/ftn/trevox.cfg"; exit 1; }
echo "PASS: install layout, bin/trevox polls, the configuration survives a second install"
