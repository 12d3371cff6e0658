# The meter on a fresh profile: default place and size, a graph, Exit from the pop-up menu with
# status 1, the settings on disk, and a second start at the place and size it had at the end.
source "$(dirname "$0")/lib.sh" "$@"
start_x
start_meter
find_window

read -r x y w h < <(geometry_of "$WINDOW")
echo "first start: ${w}x${h} at ($x, $y)"
# 400 x 300 with the lower-left corner 10 pixels from the screen's lower-left corner.
[ "$w $h" = "400 300" ] || fail "size ${w}x${h}, expected 400x300"
[ "$x $y" = "10 $((SCREEN_HEIGHT - 10 - 300))" ] || fail "top-left ($x, $y), expected (10, $((SCREEN_HEIGHT - 310)))"

expect_graph_drawn

# Somewhere else, in another size, for the next start to bring back.
xdotool windowsize --sync "$WINDOW" 480 260 windowmove --sync "$WINDOW" 200 120
read -r x y w h < <(geometry_of "$WINDOW")
echo "moved to: ${w}x${h} at ($x, $y)"

# The pop-up menu opens with Exit under the pointer: a left click there chooses it.
open_menu 150 100
xdotool click 1
expect_meter_status 1 "after Exit"

[ -f "$XDG_CONFIG_HOME/tarvo/TARVO.INI" ] || fail "no $XDG_CONFIG_HOME/tarvo/TARVO.INI"
read_parameters
echo "Parameters=$RECORD"

restart_expecting_place "$x" "$y" "$w" "$h"
kill -TERM "$METER_PID"
expect_meter_status 1 "after SIGTERM"
echo PASS
