#!/usr/bin/env bash
# The real meter on the guest's desktop, in one counting mode: started as an app (a scope of its
# own under app.slice) on a private X server, it draws a load started in another app scope as a hump
# (the newest samples rise to the top and fall back), and ends cleanly when the session ends it
# (`systemctl --user stop` of its scope): its exit status is the one of a SIGTERM, 1, and its
# settings are saved on the way out.
# Usage: meter_test.sh slow|normal
set -uo pipefail
guest=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=$1
source "$guest/places.sh"
runtime=$XDG_RUNTIME_DIR
source "$guest/../e2e/lib.sh" "$BIN/tarvo" "$BIN/tarvo-errorpipe"
# The user manager's own runtime directory, as a desktop session has it (lib.sh makes a private one).
export XDG_RUNTIME_DIR=$runtime
flags=0
[ "$mode" = slow ] && flags=2
unit=tarvo-meter-$mode

start_x
store_settings 500 "$flags"
systemd-run --user --scope --quiet --unit="$unit" -- "$BIN/tarvo" >>"$WORK/tarvo.log" 2>&1 &
METER_PID=$!
PIDS+=($METER_PID)
find_window
find_client_area
grep -q "/app.slice/$unit.scope$" "/proc/$METER_PID/cgroup" ||
  fail "the meter runs in $(cat "/proc/$METER_PID/cgroup"), not in app.slice/$unit.scope"
# Saved again at the end of the session, from the live settings.
rm "$XDG_CONFIG_HOME/tarvo/TARVO.INI"

# The value of the newest sample, from the tip under the pointer at the right edge ("N % · 0 s
# ago", and the notice of what normal counting takes from others on lines under it where it does):
# the pointer comes in from outside, so that the meter sees it enter. Reading the tip costs the
# guest far less than a screenshot, which under emulation would show in the reading itself. The
# tip's whole text lands in $WORK/tip.
newest_value() {
  local tip
  xdotool mousemove 0 0
  sleep 0.2
  xdotool mousemove $((CLIENT_X + CLIENT_W - 2)) $((CLIENT_Y + CLIENT_H / 2))
  tip=$(await_window 5 ' ago|^—$') || { echo -1; return; }
  xdotool getwindowname "$tip" >"$WORK/tip"
  head -n1 "$WORK/tip" | sed -n 's/^\([0-9]*\) % · .*/\1/p' | grep . || echo -1
}
# Waits, bounded (60 s), until the newest sample reads at least ($1 = above) or at most ($1 = below)
# $2 %; the last value read lands in VALUE. Each value read goes to the log.
await_value() {
  local deadline=$((SECONDS + 60)) values=()
  while [ "$SECONDS" -lt "$deadline" ]; do
    VALUE=$(newest_value)
    values+=("$VALUE")
    if [ "$1" = above ]; then [ "$VALUE" -ge "$2" ] && break; else [ "$VALUE" -ge 0 ] && [ "$VALUE" -le "$2" ] && break; fi
    sleep 0.5
  done
  echo "$mode: read ${values[*]} (-1: no tip)"
  if [ "$1" = above ]; then [ "$VALUE" -ge "$2" ]; else [ "$VALUE" -ge 0 ] && [ "$VALUE" -le "$2" ]; fi
}

await_value below 40 || fail "$mode: the idle guest reads $VALUE % before the load"
echo "$mode: before the load the newest sample reads $VALUE %"
load_in app full 60 "$WORK/load.record" "hump-$mode" &
PIDS+=($!)
await_value above 90 || fail "$mode: a full load in another app scope reads $VALUE %, expected 90 % or more"
echo "$mode: under a full load in another app scope the newest sample reads $VALUE %"
echo "$mode: the tip reads: $(paste -sd'|' "$WORK/tip")"
# The line itself: at the top over the newest samples of the 50 (the newest 3 at their median).
xdotool mousemove 0 0
sleep 1
grab_graph
top=$(line_levels $((CLIENT_W - 4 * CLIENT_W / 48)) | sort -n | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : -1 }')
[ "$top" -ge 85 ] || fail "$mode: the line over the newest samples is at $top % under a full load"
echo "$mode: the line over the newest samples is at $top %"
systemctl --user stop "hump-$mode.scope"
await_value below 40 || fail "$mode: after the load ended the newest sample reads $VALUE %"
echo "$mode: after the load the newest sample reads $VALUE %"

systemctl --user stop "$unit.scope"
expect_meter_status 1 "after its scope was stopped"
[ -s "$XDG_CONFIG_HOME/tarvo/TARVO.INI" ] || fail "$mode: no settings saved at the end of the session"
read_parameters
[ "${RECORD:16:8}" = "$(le32 500)" ] && [ "${RECORD:32:8}" = "$(le32 "$flags")" ] ||
  fail "$mode: saved record $RECORD lost the period 500 or the flags $flags"
echo "$mode: ended with status 1 when its scope was stopped; saved $RECORD"
echo PASS
