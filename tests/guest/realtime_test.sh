#!/usr/bin/env bash
# The timer real-time for an ordinary user, as a desktop gives it: the user logged in on the console
# (a local, active session, as a desktop login is; the real-time daemon's polkit policy grants only
# a local session's user), the probe started as an app in a scope of its own, beside a full load in
# background.slice. With the daemon (Debian's rtkit, started on demand by the bus) exactly one of
# the probe's threads must be real-time, the timer; with the daemon masked, none, and the probe
# must still run. The periods' median and longest are printed beside each, a figure not judged.
# Usage (the ordinary user, in its user manager): realtime_test.sh SECONDS
set -uo pipefail
guest=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
seconds=${1:-4}
source "$guest/places.sh"
WORK=$(mktemp -d)
as_root() { sudo -n systemd-run --quiet --wait --collect -- "$@"; }
cleanup() {
  systemctl --user stop rt-load.scope 2>/dev/null
  as_root /usr/bin/systemctl unmask --runtime rtkit-daemon.service
  sudo -n systemd-run --quiet --collect -- /usr/bin/systemctl stop tarvo-console-login.service
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# The console login: PAM's login service on tty1 registers a session of this user on seat0.
sudo -n systemd-run --quiet --unit=tarvo-console-login -p PAMName=login -p User="$(id -un)" \
  -p TTYPath=/dev/tty1 -p StandardInput=tty -p StandardOutput=null -- /bin/sleep infinity ||
  fail "could not log in on the console"
for _ in $(seq 100); do
  [ "$(loginctl show-user "$(id -u)" -p Display --value 2>/dev/null)" != "" ] && break
  sleep 0.1
done
session=$(loginctl show-user "$(id -u)" -p Display --value)
[ -n "$session" ] || fail "no session of $(id -un) after the console login"
echo "logged in: session $session, $(loginctl show-session "$session" -p Seat -p TTY -p Active | paste -sd' ')"

load_in background full $((2 * seconds + 20)) "$WORK/load.record" rt-load &
# The probe as an app; the most of its threads seen real-time at once lands in RT_THREADS, the
# periods' median and longest in ms in PERIODS.
run_probe() {
  local name=$1 scope pid="" most=0 now
  systemd-run --user --scope --quiet --collect --unit="rt-probe-$name" -- \
    "$BIN/tarvo-probe" --period 500 --seconds "$seconds" >"$WORK/$name" 2>"$WORK/$name.err" &
  local runner=$!
  scope=$APP_SLICE/rt-probe-$name.scope
  local until=$((SECONDS + seconds + 20))
  while [ "$SECONDS" -lt "$until" ] && kill -0 "$runner" 2>/dev/null; do
    [ -n "$pid" ] || pid=$(head -n1 "$scope/cgroup.procs" 2>/dev/null)
    if [ -n "$pid" ]; then
      now=$(cat /proc/"$pid"/task/*/sched 2>/dev/null | awk '$1 == "policy" && ($3 == 1 || $3 == 2)' | wc -l)
      [ "$now" -gt "$most" ] && most=$now
    fi
    sleep 0.2
  done
  wait "$runner" || fail "the probe ($name) failed: $(tail -n 3 "$WORK/$name.err")"
  [ -n "$pid" ] || fail "the probe ($name) was never seen in $scope"
  PERIODS=$(awk '/^[0-9]/ { if (n++) print $1 - last; last = $1 }' "$WORK/$name" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR) printf "median %d ms, longest %d ms, %d periods", v[int((NR + 1) / 2)], v[NR], NR }')
  [ -n "$PERIODS" ] || fail "no periods from the probe ($name)"
  RT_THREADS=$most
}

run_probe daemon
echo "with the daemon: $RT_THREADS real-time thread(s); $PERIODS"
[ "$RT_THREADS" = 1 ] || fail "with the daemon: one real-time thread expected, the timer; saw $RT_THREADS"

as_root /usr/bin/systemctl mask --runtime --now rtkit-daemon.service || fail "could not mask the daemon"
run_probe masked
echo "without the daemon: $RT_THREADS real-time thread(s); $PERIODS"
[ "$RT_THREADS" = 0 ] || fail "without the daemon: no real-time thread expected; saw $RT_THREADS"
echo PASS
