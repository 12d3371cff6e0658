# The meter in a Wayland session with XWayland (DISPLAY beside WAYLAND_DISPLAY): it takes X11,
# so its stored place is honoured, draws on the compositor's screen, and ends with status 1 on
# SIGTERM without a report.
source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/weston.sh"
start_weston --xwayland
start_listener

# Stored settings (no title bar, so the window is exactly the stored rectangle) and a stored
# place: 420x260 at (100, 100) from the lower-left corner.
mkdir -p "$XDG_CONFIG_HOME/tarvo"
printf '[Tarvo]\nParameters=404b4c002c010000f40100000700000000000000\n' >"$XDG_CONFIG_HOME/tarvo/TARVO.INI"
printf '[WindowPos]\nMainWin=010000006400000064000000a401000004010000%s\n' 0000000000000000 \
  >"$XDG_CONFIG_HOME/tarvo/USER.INI"

start_meter
find_window # an X11 window: the meter chose XWayland
# On a busy machine weston's window manager may first map it at a place of its own; the meter
# then moves it to the stored one.
expected="100 $((SCREEN_HEIGHT - 100 - 260)) 420 260"
for i in $(seq 50); do
  read -r x y w h < <(geometry_of "$WINDOW")
  [ "$x $y $w $h" = "$expected" ] && break
  sleep 0.1
done
echo "window: ${w}x${h} at ($x, $y)"
[ "$x $y $w $h" = "$expected" ] || fail "the window is ${w}x${h} at ($x, $y), not the stored place"
wait_graph_on_screen
# And the compositor shows it there (the box of white may take the window's one-pixel edge).
read -r _ _ gx gy <<<"$GRAPH"
[ $((gx - x)) -ge -2 ] && [ $((gx - x)) -le 2 ] && [ $((gy - y)) -ge -2 ] && [ $((gy - y)) -le 2 ] ||
  fail "the compositor shows the graph at ($gx, $gy), X11 puts the window at ($x, $y)"

kill -TERM "$METER_PID"
expect_meter_status 1 "after SIGTERM"
sleep 0.5
[ ! -s "$WORK/errorpipe.log" ] || fail "reports: $(cat "$WORK/errorpipe.log")"
echo PASS
