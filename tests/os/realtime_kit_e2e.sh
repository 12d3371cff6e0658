# The timer as an ordinary user's on a desktop: without real-time priority of its own, the
# process asks the real-time daemon on the system bus, and the timer thread runs SCHED_RR; where
# the daemon refuses, hangs, or is not there, the meter runs as before, its threads all ordinary,
# and starts on time. The bus is one of the test's own, with the real daemon (Debian rtkit) and a
# stand-in for polkit's authority, which would otherwise ask for a login session.
# Usage: realtime_kit_e2e.sh TARVO_PROBE
set -u
PROBE=$1
source "$(dirname "$0")/private_system_bus.sh"
why=$(bus_unavailable)
[ -z "$why" ] || { echo "skipped: $why"; exit 77; }
[ -r /proc/self/sched ] || { echo "skipped: no /proc/PID/sched to read a thread's policy from"; exit 77; }

WORK=$(mktemp -d)
cleanup() {
  bus_stop "${BUS_PIDS[@]}"
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$WORK"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; }
  done
  exit 1
}

USER_DIR="$WORK/nobody"
bus_start
mkdir -m 700 "$USER_DIR"
chown nobody:nogroup "$USER_DIR"
# The probe as nobody without any real-time allowance of its own, whatever this machine's limits.
# Its threads' policies are read while it runs (its priorities are set at its start, the daemon
# asked with them): the most of its threads seen real-time at once, in RT_THREADS.
run_probe() {
  local name=$1
  # Directories of each run's own: the last run's counters' process may still hold its instance
  # lock for a moment on a busy machine, and a second instance ends at once.
  local dir="$USER_DIR/${name// /-}"
  mkdir -m 700 "$dir"
  chown nobody:nogroup "$dir"
  prlimit --rtprio=0:0 setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
    env HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir" \
    "$PROBE" --period 500 --seconds 3 >"$WORK/probe_$name.log" 2>&1 &
  local probe=$!
  local most=0 now policies=""
  # Three seconds of periods, and a start that a daemon without an answer would hold up 25 s.
  local until=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$until" ]; do
    kill -0 "$probe" 2>/dev/null || break
    now=$(cat /proc/"$probe"/task/*/sched 2>/dev/null | awk '$1 == "policy" { print $3 }')
    [ -n "$now" ] && policies=$now
    now=$(grep -cE '^(1|2)$' <<<"$now")
    [ "$now" -gt "$most" ] && most=$now
    sleep 0.1
  done
  kill -0 "$probe" 2>/dev/null && { kill "$probe"; fail "the probe ($name) still runs after 10 s"; }
  local status=0
  wait "$probe" || status=$?
  [ "$status" = 0 ] || fail "the probe ($name) failed ($status): $(tail -n 3 "$WORK/probe_$name.log")"
  # A busy machine (the suite runs tests side by side) may cut a 3 s run to a period or two.
  grep -q '^[0-9]' "$WORK/probe_$name.log" || fail "no period from the probe ($name): $(tail -n 3 "$WORK/probe_$name.log")"
  echo "$name: the threads' policies $(tr '\n' ' ' <<<"$policies")(0 ordinary, 1 FIFO, 2 RR, 5 idle)"
  RT_THREADS=$most
}

bus_stand_in grant
bus_daemon
run_probe granted
[ "$RT_THREADS" = 1 ] || fail "the daemon granted: one real-time thread expected, the timer"
grep -q "RT at priority 1" "$WORK/daemon.log" || fail "the daemon made no thread real-time at priority 1"

bus_stop "$STAND_IN"
bus_stand_in refuse
run_probe refused
[ "$RT_THREADS" = 0 ] || fail "the daemon refused: no real-time thread expected"
grep -q "refused: org.freedesktop.RealtimeKit1" "$WORK/stand_in_refuse.log" || fail "the daemon was not asked"

bus_stop "$DAEMON_PID" "$STAND_IN"
bus_stand_in hang
run_probe hung
[ "$RT_THREADS" = 0 ] || fail "the daemon hung: no real-time thread expected"
grep -q "not answering" "$WORK/stand_in_hang.log" || fail "the hung daemon was not asked"

bus_stop "$STAND_IN" "$BUS_PID"
run_probe "no bus"
[ "$RT_THREADS" = 0 ] || fail "no bus: no real-time thread expected"
echo "PASS"
