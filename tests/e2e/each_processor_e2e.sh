# The view of each processor on the real meter: with one processor kept fully busy, its band reads
# busy and another's idle; the view is switched by the menu item, then by the Options box, and is
# still on after a restart. The tip under the pointer names the processor it reads. A meter bound
# to one processor gives that one the whole client area. Runs on every processor the test may use
# (under taskset, on those): the busy one is the second of them, the idle one the first, and each
# band is found by its processor's number.
# Usage: each_processor_e2e.sh TARVO ERRORPIPE LOADGEN
source "$(dirname "$0")/lib.sh" "$1" "$2"
LOADGEN=$3
[ "$(nproc)" -ge 2 ] || { echo "skipped: one processor"; exit 77; }
PROCESSORS=$(processors_of $$)
IDLE_CPU=$(sed -n 1p <<<"$PROCESSORS")
BUSY_CPU=$(sed -n 2p <<<"$PROCESSORS")
echo "on $(nproc) processors ($(processors_of $$ | paste -sd,)): processor $BUSY_CPU busy, $IDLE_CPU idle"
# Every wait below ends by this time, well inside the test's timeout; the load ends with it, so
# that it cannot outlive a run that is stopped from outside without a chance to clean up.
BUDGET=150
DEADLINE=$((SECONDS + BUDGET))
start_x
require_idle 50 "a band of an idle processor needs idle time"
start_meter
find_window
find_client_area
x=$CLIENT_X y=$CLIENT_Y w=$CLIENT_W h=$CLIENT_H
"$LOADGEN" --cpus "$BUSY_CPU" --duty 100 --seconds "$BUDGET" >/dev/null &
PIDS+=($!)

TIP_NAME=' ago$|—$'
# The tip's text at the newest sample of row $1 of the client area: the pointer comes in from
# outside, so that the meter sees it enter; empty when no tip shows within 5 s.
tip_at_row() {
  local tip
  xdotool mousemove 0 0
  sleep 0.2
  xdotool mousemove $((x + w - 2)) $((y + $1))
  tip=$(await_window 5 "$TIP_NAME") && xdotool getwindowname "$tip"
}
# Waits, bounded by the deadline, until the tip at row $1 matches the pattern $2; the last text
# lands in TIP.
await_tip() {
  TIP="(no tip)"
  while [ "$SECONDS" -lt "$DEADLINE" ]; do
    TIP=$(tip_at_row "$1")
    [ -n "$TIP" ] || TIP="(no tip)"
    [[ "$TIP" =~ $2 ]] && return 0
    sleep 0.5
  done
  import -window root "$WORK/failed.png" 2>/dev/null && cp "$WORK/failed.png" "${TMPDIR:-/tmp}/each_processor_e2e_failed.png"
  return 1
}
# The view is on: the busy processor's band reads it busy, the idle one's reads it idle.
expect_bands() {
  local busy_row idle_row
  busy_row=$(band_middle_row "$BUSY_CPU" "$PROCESSORS" "$h")
  idle_row=$(band_middle_row "$IDLE_CPU" "$PROCESSORS" "$h")
  await_tip "$busy_row" "^cpu $BUSY_CPU · (9[0-9]|100) % · " ||
    fail "$1: row $busy_row reads '$TIP', expected processor $BUSY_CPU busy"
  echo "$1: row $busy_row: $TIP"
  await_tip "$idle_row" "^cpu $IDLE_CPU · [0-2]?[0-9] % · " ||
    fail "$1: row $idle_row reads '$TIP', expected processor $IDLE_CPU idle"
  echo "$1: row $idle_row: $TIP"
}
expect_mean() {
  await_tip $((h / 2)) '^[0-9]+ % · ' || fail "$1: the tip reads '$TIP', expected the mean"
  echo "$1: $TIP"
}
expect_mean "at start"
choose_from_menu e
expect_bands "switched on by the menu"
choose_from_menu e
expect_mean "switched off by the menu"

# Options: "Each processor" is the last tab stop, eleven after OK, where the focus starts.
choose_from_menu o
find_dialog "Tarvo Options"
xdotool key Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab space
wait_gone "Tarvo Options"
expect_bands "switched on in Options"

choose_from_menu x
expect_meter_status 1 "after Exit"
read_parameters
flags=$((16#${RECORD:32:2}))
echo "stored flags: $flags"
(( flags & 16 )) || fail "the Each processor bit is not stored (flags $flags)"
start_meter
find_window
expect_bands "after a restart"

# Bound to the busy processor alone, the meter measures it only: its band is the whole client area.
choose_from_menu x
expect_meter_status 1 "after the second Exit"
taskset -c "$BUSY_CPU" "$TARVO" >>"$WORK/tarvo.log" 2>&1 &
METER_PID=$!
PIDS+=($METER_PID)
find_window
await_tip $((h / 4)) "^cpu $BUSY_CPU · (9[0-9]|100) % · " ||
  fail "bound to processor $BUSY_CPU: the upper half reads '$TIP', expected its band"
echo "bound to processor $BUSY_CPU: upper half: $TIP"
echo PASS
