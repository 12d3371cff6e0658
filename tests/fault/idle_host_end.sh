# The counters' host process ends with the probe whatever way the probe ends: at its own end, on
# SIGTERM and SIGINT, on a crash (SIGSEGV) and when killed (SIGKILL); and a host killed under the
# probe leaves it counting in its own process. Started as root, the probe
# runs as nobody: root's counters join the idle group in the probe itself and need no host. Needs
# autogroups; elsewhere it says why and is skipped.
# Usage: idle_host_end.sh PROBE
set -u
PROBE=$1
skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ "$(cat /proc/sys/kernel/sched_autogroup_enabled 2>/dev/null)" = 1 ] || skip "autogroup is off: no host is made"
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  "${as_user[@]}" test -x "$PROBE" || skip "nobody cannot reach $PROBE"
fi
ulimit -c 0 # the crash leaves no core file behind

WORK=$(mktemp -d)
chmod 777 "$WORK"
PROBE_PID=
cleanup() {
  [ -n "$PROBE_PID" ] && kill -KILL "$PROBE_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# eventually CONDITION: true once CONDITION holds, within 20 s.
eventually() {
  local i
  for ((i = 0; i < 2000; i++)); do
    eval "$1" && return 0
    sleep 0.01
  done
  return 1
}
# gone PID: the process has ended (a zombie has ended too).
gone() {
  [ ! -e "/proc/$1" ] || [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" = Z ]
}

for way in exit TERM INT SEGV KILL; do
  seconds=0
  [ "$way" = exit ] && seconds=4
  "${as_user[@]}" env HOME="$WORK" "$PROBE" --period 200 --seconds "$seconds" >"$WORK/out" 2>&1 &
  PROBE_PID=$!
  host=
  eventually 'host=$(pgrep -P "$PROBE_PID" -x tarvo-counters)' || fail "$way: no host beside the probe"
  eventually '[ -s "$WORK/out" ]' || fail "$way: the probe closed no period"
  read -r _ _ nice <"/proc/$host/autogroup"
  [ "$nice" = 19 ] || fail "$way: the host's autogroup is at nice $nice, not 19"
  [ "$(ps -o sid= -p "$host" | tr -d ' ')" = "$host" ] || fail "$way: the host is not in a session of its own"
  [ "$(ls "/proc/$host/task" | wc -l)" -gt 1 ] || fail "$way: the host runs no counter"
  [ "$way" = exit ] || kill -"$way" "$PROBE_PID"
  wait "$PROBE_PID"
  PROBE_PID=
  eventually "gone $host" || fail "$way: the host outlived the probe"
  echo "$way: the host ended with the probe"
done
# The other way round: a host killed under a running probe takes its counters with it, and the probe
# starts new ones in its own process (idle-class threads of its own), and goes on closing periods.
"${as_user[@]}" env HOME="$WORK" "$PROBE" --period 200 >"$WORK/out" 2>&1 &
PROBE_PID=$!
eventually 'host=$(pgrep -P "$PROBE_PID" -x tarvo-counters)' || fail "host killed: no host beside the probe"
eventually '[ -s "$WORK/out" ]' || fail "host killed: the probe closed no period"
! ps -L -o cls= -p "$PROBE_PID" | grep -q IDL || fail "host killed: counters in the probe beside the host"
kill -KILL "$host"
eventually 'ps -L -o cls= -p "$PROBE_PID" | grep -q IDL' || fail "host killed: no counter came back in the probe"
lines=$(wc -l <"$WORK/out")
eventually '[ "$(wc -l <"$WORK/out")" -gt $((lines + 2)) ]' || fail "host killed: the probe closes no more periods"
kill -TERM "$PROBE_PID"
wait "$PROBE_PID" || fail "host killed: the probe ended with status $?"
PROBE_PID=
echo "host killed: its counters came back in the probe"
echo "PASS"
