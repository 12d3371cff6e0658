# The meter in a Wayland session without XWayland: it starts on Wayland, draws, restores its size
# (its place is the compositor's to choose) without a report, ends with status 1 on SIGTERM, and a
# second instance (as when started twice at login) ends at once. Then the window program runs the
# meter's own windows there: its dialogs open, close, and open again at their stored places.
# Usage: wayland_native.sh TARVO ERRORPIPE WAYLAND_WINDOWS_TEST
source "$(dirname "$0")/lib.sh" "$@"
source "$(dirname "$0")/weston.sh"
WINDOWS_TEST=$3
start_weston
start_listener

# Stored settings (title bar on) and a stored place and size: 420x260 at (100, 100).
mkdir -p "$XDG_CONFIG_HOME/tarvo"
printf '[Tarvo]\nParameters=404b4c002c010000f40100000700000001000000\n' >"$XDG_CONFIG_HOME/tarvo/TARVO.INI"
printf '[WindowPos]\nMainWin=010000006400000064000000a401000004010000%s\n' 0000000000000000 \
  >"$XDG_CONFIG_HOME/tarvo/USER.INI"

start_meter
wait_graph_on_screen
read -r w h _ <<<"$GRAPH"
# The graph is the frame less its title bar and border.
[ "$w" -gt 380 ] && [ "$w" -le 420 ] && [ "$h" -gt 200 ] && [ "$h" -le 260 ] ||
  fail "the graph is ${w}x${h}, not the stored 420x260 less the frame"

first=$METER_PID
start_meter
expect_meter_status 0 "of the second instance"
kill -0 "$first" 2>/dev/null || fail "the first meter did not survive the second"

kill -TERM "$first"
wait_status "$first" 20
[ "$STATUS" = 1 ] || fail "exit status $STATUS after SIGTERM, expected 1"
sleep 0.5 # the listener prints what arrived
expected=$'fatal\t'"$CONTEXT_CLIENT_WM_CREATE"$'\tInvalid value returned from subroutine'
reports=$(cat "$WORK/errorpipe.log")
[ "$reports" = "$expected" ] || fail "reports were:
$reports
expected only the second instance's:
$expected"
# Quietly: nothing from the meter or the toolkit on the terminal either.
[ ! -s "$WORK/tarvo.log" ] || fail "the meter printed: $(cat "$WORK/tarvo.log")"
grep -q '^MainWin=' "$XDG_CONFIG_HOME/tarvo/USER.INI" || fail "the window's state was not stored"

# Mesa's EGL driver, which Qt's Wayland plugin starts, keeps an allocation it never frees; only a
# full unwind reaches past the driver (unloaded by then) to the name the suppression matches.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0" "$WINDOWS_TEST" || fail "the meter's windows on Wayland"
echo PASS
