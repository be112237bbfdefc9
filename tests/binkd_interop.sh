#!/usr/bin/env bash
# Proof against a real mailer: Trevox places polls, Debian's binkd calls them.
#
#   binkd_interop.sh TREVOX_EXE [--wrong-outbound]
#
# On loopback only. Five binkd servers play the remote nodes (one binkd per
# node: a binkd presents all its addresses in every session and would carry
# every poll in the first one). In FidoNet (domain fidonet, outbound outb,
# default zone 2): 2:5020/100 (own zone), 1:275/89 (a foreign zone, outbound
# outb.001) and 2:5030/200, the boss of the point 2:5030/200.1. In a second
# network (domain fsxnet, outbound fsx, default zone 21, also called fsx):
# 21:1/100 and 21:3/4. Trevox, configured with the matching DOMAIN lines,
# polls them in one flavour each (crash, direct, normal "flow"; the fsxnet
# nodes crash, once by the alias's @fsx and once by the zone alone, with
# the domains taken from binkd's configuration through BINKDCONFIG) and
# polls 2:5020/300 on hold. Our binkd (2:5020/1, 21:1/1), run once as a
# client ("binkd -p"), must call exactly the five nodes, each in its own
# network, complete the sessions and remove their flow files; the hold poll
# must be neither called nor removed.
#
# --wrong-outbound points Trevox at another directory than binkd's outbound:
# then the checks must fail (nothing is called), and the script succeeds only
# if they do.
#
# Exit status: 0 passed, 1 failed, 77 skipped (binkd missing outside CI).
set -uo pipefail

exe=${1:?usage: binkd_interop.sh TREVOX_EXE [--wrong-outbound]}
mode=${2:-}
binkd=$(command -v binkd || true)
[ -n "$binkd" ] || [ ! -x /usr/sbin/binkd ] || binkd=/usr/sbin/binkd
if [ -z "$binkd" ]; then
  if [ "${CI:-}" = "true" ]; then
    echo "FAIL: binkd is not installed (tools/install-deps.sh installs it)"; exit 1
  fi
  echo "SKIP: binkd is not installed"; exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/trevox-binkd.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  if [ "${KEEP_WORK:-}" = "1" ]; then echo "work directory kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# The whole test is bounded: every step that waits has its own limit (a
# remote's start 5 s a try, a Trevox run 20 s, binkd's client run 60 s).

failures=0
fail() {
  if [ "$mode" = "--wrong-outbound" ]; then echo "check failed, as it must: $*"; else echo "FAIL: $*"; fi
  failures=$((failures + 1))
}

# Is a TCP port (decimal) listening on IPv4 loopback or any address?
listening() {
  local hex
  hex=$(printf '%04X' "$1")
  awk -v p=":$hex" 'NR > 1 && $4 == "0A" && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# Starts a binkd server for one remote node on a free port, found at run
# time: a port that nobody listens on, retried when binkd cannot take it.
# Sets remote_port.
start_remote() {  # name address [domain default-zone]
  local name=$1 address=$2 domain=${3:-fidonet} zone=${4:-2} dir="$work/$1" port try pid
  remote_port=
  mkdir -p "$dir/outb" "$dir/inb"
  for try in 1 2 3 4 5 6 7 8; do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    listening "$port" && continue
    cat > "$dir/binkd.cfg" <<CFG
domain $domain $dir/outb $zone
address $address@$domain
sysname "Remote $name"
location "loopback"
sysop "Trevox test"
nodeinfo TCP,BINKP
iport $port
bindaddr 127.0.0.1
inbound $dir/inb
inbound-nonsecure $dir/inb
log $dir/binkd.log
loglevel 6
conlog 0
pid-file $dir/binkd.pid
CFG
    "$binkd" -s -q "$dir/binkd.cfg" >"$dir/stdout" 2>&1 &
    pid=$!
    local i
    for i in $(seq 1 50); do
      if listening "$port"; then pids+=("$pid"); remote_port=$port; return 0; fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  done
  return 1
}

hexname() {  # net node -> nnnnmmmm
  printf '%04x%04x' "$1" "$2"
}

# --- the remote nodes ---------------------------------------------------------
start_remote own 2:5020/100 || { echo "FAIL: no remote binkd for 2:5020/100"; exit 1; }
port_own=$remote_port
start_remote foreign 1:275/89 || { echo "FAIL: no remote binkd for 1:275/89"; exit 1; }
port_foreign=$remote_port
start_remote boss 2:5030/200 || { echo "FAIL: no remote binkd for 2:5030/200"; exit 1; }
port_boss=$remote_port
start_remote fsxhub 21:1/100 fsxnet 21 || { echo "FAIL: no remote binkd for 21:1/100"; exit 1; }
port_fsxhub=$remote_port
start_remote fsxnode 21:3/4 fsxnet 21 || { echo "FAIL: no remote binkd for 21:3/4"; exit 1; }
port_fsxnode=$remote_port
echo "remote binkd servers on 127.0.0.1: $port_own (2:5020/100), $port_foreign (1:275/89), $port_boss (2:5030/200)," \
     "$port_fsxhub (21:1/100@fsxnet), $port_fsxnode (21:3/4@fsxnet)"

# --- our side: binkd's configuration and outbound ----------------------------
our="$work/our"
mkdir -p "$our/outb" "$our/fsx" "$our/inb" "$work/prog"
cat > "$our/binkd.cfg" <<CFG
domain fidonet $our/outb 2
domain fsxnet $our/fsx 21
domain fsx alias-for fsxnet
address 2:5020/1@fidonet 21:1/1@fsxnet
sysname "Trevox test"
location "loopback"
sysop "Trevox test"
nodeinfo TCP,BINKP
inbound $our/inb
inbound-nonsecure $our/inb
log $our/binkd.log
loglevel 6
conlog 0
pid-file $our/binkd.pid
try 1
node 2:5020/100@fidonet 127.0.0.1:$port_own -
node 1:275/89@fidonet 127.0.0.1:$port_foreign -
node 2:5030/200@fidonet 127.0.0.1:$port_boss -
node 2:5020/300@fidonet 127.0.0.1:$port_own -
node 21:1/100@fsxnet 127.0.0.1:$port_fsxhub -
node 21:3/4@fsxnet 127.0.0.1:$port_fsxnode -
CFG

# --- Trevox places the polls: one run per flavour -----------------------------
# TREVOX.CFG beside a copy of the program (it reads its own directory), with
# CR LF line ends as the configuration format has always accepted.
# The DOMAIN lines match binkd's domain lines; ADDRESS names FidoNet, so
# that @fidonet addresses go to OUTBOUND.
outbound="$our/outb"
fsx="$our/fsx"
[ "$mode" = "--wrong-outbound" ] && outbound="$work/elsewhere/outb" && fsx="$work/elsewhere/fsx"
cp "$exe" "$work/prog/trevox"
printf '2:5030/200.1   ; a point: its boss is polled\r\n' > "$work/prog/point.lst"
trevox_run() {  # POLLMODE, then the arguments
  local pollmode=$1; shift
  printf 'ADDRESS   2:5020/1@fidonet\r\nOUTBOUND  %s\r\nLOGFILE   %s\r\nPOLLMODE  %s\r\n' \
    "$outbound" "$work/trevox.log" "$pollmode" > "$work/prog/TREVOX.CFG"
  if [ "${domains:-}" = binkd ] && [ "$mode" != "--wrong-outbound" ]; then
    printf 'BINKDCONFIG %s\r\n' "$our/binkd.cfg" >> "$work/prog/TREVOX.CFG"
  else
    printf 'DOMAIN    fsxnet %s 21\r\nDOMAIN    fsx ALIAS-FOR fsxnet\r\n' "$fsx" >> "$work/prog/TREVOX.CFG"
  fi
  (cd "$work" && env -u DISPLAY timeout 20 "$work/prog/trevox" "$@" </dev/null >>"$work/trevox.out" 2>&1)
  local rc=$?
  [ $rc -eq 0 ] || fail "trevox (POLLMODE $pollmode) $* ended with status $rc"
}
trevox_run crash 2:5020/100@fidonet 21:1/100@fsx
# Once with the domains read from binkd's own configuration, and a node
# that binkd has no node line for: placed, and named as one binkd will not call.
domains=binkd trevox_run crash 21:3/4 2:5040/7
trevox_run direct 1:275/89
trevox_run flow "@$work/prog/point.lst"
trevox_run hold 2:5020/300
echo "--- flow files placed by Trevox:"
(cd "$work" && find . -name '*lo' | sort)

crash="$our/outb/$(hexname 5020 100).clo"
direct="$our/outb.001/$(hexname 275 89).dlo"
normal="$our/outb/$(hexname 5030 200).flo"
hold="$our/outb/$(hexname 5020 300).hlo"
fsxhub="$our/fsx/$(hexname 1 100).clo"
fsxnode="$our/fsx/$(hexname 3 4).clo"
uncalled="$our/outb/$(hexname 5040 7).clo"

for f in "$crash" "$direct" "$normal" "$hold" "$fsxhub" "$fsxnode"; do
  [ -f "$f" ] || fail "no poll ${f#$work/} in binkd's outbound"
done
if [ "$mode" != "--wrong-outbound" ]; then
  [ -f "$uncalled" ] || fail "no poll ${uncalled#$work/} for the node binkd does not know"
  grep -qF "trevox: binkd has no node line for 2:5040/7@fidonet: it will not call (add one to $our/binkd.cfg)" \
    "$work/trevox.out" || fail "no warning that binkd will not call 2:5040/7"
  [ "$(grep -c 'binkd has no node line' "$work/trevox.out")" = 1 ] || fail "warnings for nodes binkd knows"
fi

# --- our binkd calls once, as a client ------------------------------------------
timeout 60 "$binkd" -p -q "$our/binkd.cfg" >"$our/stdout" 2>&1
rc=$?
[ $rc -eq 0 ] || fail "binkd -p ended with status $rc"
echo "--- our binkd's log:"
grep -E 'call to|done \(|session with|rc\(' "$our/binkd.log" || true

# --- the verdict ------------------------------------------------------------------
for node in 2:5020/100@fidonet 1:275/89@fidonet 2:5030/200@fidonet 21:1/100@fsxnet 21:3/4@fsxnet; do
  grep -q "call to $node" "$our/binkd.log" || fail "binkd did not call $node"
  grep -qE "done \(to $node, OK" "$our/binkd.log" || fail "no completed session with $node"
done
calls=$(grep -c 'call to ' "$our/binkd.log" || true)
[ "$calls" = 5 ] || fail "binkd made $calls calls, not 5"
grep -q 'call to 2:5020/300' "$our/binkd.log" && fail "binkd called 2:5020/300, polled on hold"
grep -q 'call to 2:5040/7' "$our/binkd.log" && fail "binkd called 2:5040/7, which it has no node line for"
[ "$mode" = "--wrong-outbound" ] || [ -e "$uncalled" ] || fail "the poll for 2:5040/7 is gone"
for f in "$crash" "$direct" "$normal" "$fsxhub" "$fsxnode"; do
  [ ! -e "$f" ] || fail "binkd left the flow file ${f#$work/}"
done
[ -e "$hold" ] || fail "the hold poll ${hold#$work/} is gone"
for remote in own:2:5020/100 foreign:1:275/89 boss:2:5030/200 fsxhub:21:1/100 fsxnode:21:3/4; do
  grep -qE 'done \(from (2:5020/1@fidonet|21:1/1@fsxnet), OK' "$work/${remote%%:*}/binkd.log" 2>/dev/null \
    || fail "${remote#*:} saw no completed session from 2:5020/1"
done

if [ "$mode" = "--wrong-outbound" ]; then
  if [ $failures -gt 0 ]; then
    echo "PASS: polls outside binkd's outbound were caught ($failures failed checks above)"; exit 0
  fi
  echo "FAIL: polls outside binkd's outbound were not caught"; exit 1
fi
if [ $failures -gt 0 ]; then
  echo "--- Trevox's output:"; cat "$work/trevox.out"
  echo "--- our binkd's full log:"; cat "$our/binkd.log"
  echo "FAIL: $failures checks failed"; exit 1
fi
echo "PASS: binkd called 2:5020/100 (crash), 1:275/89 (direct), 2:5030/200 (flow, for its point)," \
     "21:1/100@fsxnet and 21:3/4@fsxnet (crash, in fsx) and removed the polls; the hold poll stayed;" \
     "2:5040/7, which binkd has no node line for, was named and not called"
