# SIGTERM saves the settings and the window's state and ends the meter with status 1.
source "$(dirname "$0")/lib.sh" "$@"
start_x
start_meter
find_window
xdotool windowsize --sync "$WINDOW" 320 200 windowmove --sync "$WINDOW" 300 100
read -r x y w h < <(geometry_of "$WINDOW")
echo "before SIGTERM: ${w}x${h} at ($x, $y)"

kill -TERM "$METER_PID"
expect_meter_status 1 "after SIGTERM"
read_parameters

restart_expecting_place "$x" "$y" "$w" "$h"
kill -INT "$METER_PID"
expect_meter_status 1 "after SIGINT"
echo PASS
