# SIGTERM saves the settings and the window's state and ends the meter with status 1.
source "$(dirname "$0")/lib.sh" "$@"
start_x
start_meter
find_window
xdotool windowsize --sync "$WINDOW" 320 200 windowmove --sync "$WINDOW" 300 100
read -r x y w h < <(geometry_of "$WINDOW")
echo "before SIGTERM: ${w}x${h} at ($x, $y)"

kill -TERM "$METER_PID"
wait_status "$METER_PID" 20
[ "$STATUS" = 1 ] || fail "exit status $STATUS after SIGTERM, expected 1"
record=$(profile_value "$XDG_CONFIG_HOME/tarvo/TARVO.INI" Tarvo Parameters)
[ ${#record} = 40 ] || fail "no 20-byte Parameters record after SIGTERM: '$record'"

restart_expecting_place "$x" "$y" "$w" "$h"
kill -INT "$METER_PID"
wait_status "$METER_PID" 20
[ "$STATUS" = 1 ] || fail "exit status $STATUS after SIGINT, expected 1"
echo PASS
