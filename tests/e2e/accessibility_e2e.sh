# The meter as a screen reader reads it, over AT-SPI, in a D-Bus session of its own: the graph is
# a progress bar named "Processor load" whose value follows the load with at most one event a
# period; in the view of each processor each band is a child "cpu N"; the Options dialog's fields
# have names, their groups in their descriptions and no unit read twice; the Colours dialog's
# squares are named buttons that a screen reader presses and the keyboard reaches, both choices
# of colour. Prints what the reader read.
# Usage: accessibility_e2e.sh TARVO ERRORPIPE LOADGEN
# Debian's own Python, which python3-gi serves: not whichever python3 comes first on the path.
PYTHON=/usr/bin/python3
if [ -z "${TARVO_IN_DBUS_SESSION:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "skipped: no dbus-run-session (scripts/test installs it)"; exit 77; }
  "$PYTHON" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
    { echo "skipped: no python3-gi with Atspi (scripts/test installs them)"; exit 77; }
  TARVO_IN_DBUS_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh" "$1" "$2"
LOADGEN=$3
READER="$PYTHON $(dirname "$0")/atspi_reader.py"
[ "$(nproc)" -ge 2 ] || { echo "skipped: one processor"; exit 77; }
start_x
require_idle 50 "the value must fall to idle"
# Qt's bridge starts by itself only on a desktop that runs a screen reader.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_meter
find_window

$READER meter || fail "the meter as read over AT-SPI"
$READER rise "$LOADGEN" 10 || fail "the value under load and at idle"

choose_from_menu e
# The second of the processors the test may use is kept busy.
busy=$(processors_of $$ | sed -n 2p)
"$LOADGEN" --cpus "$busy" --duty 100 --seconds 120 >/dev/null &
LOAD=$!
PIDS+=($LOAD)
$READER bands "$busy" || fail "each processor's bands"
kill "$LOAD"
choose_from_menu e

choose_from_menu o
find_dialog "Tarvo Options"
$READER dialog "Tarvo Options" || fail "the Options dialog"
xdotool key Escape
wait_gone "Tarvo Options"

choose_from_menu c
find_dialog "Tarvo Colours"
$READER dialog "Tarvo Colours" || fail "the Colours dialog"

# Without the mouse: the line by a screen reader's press of "Yellow"; the background from the
# keyboard, Tab from the first square to the 13th, "Black", and Shift+F10 as for a context menu.
xdotool windowmove --sync "$DIALOG" 600 100
$READER press "Tarvo Colours" Yellow Press || fail "pressing a square over AT-SPI"
xdotool windowfocus --sync "$DIALOG"
xdotool key Home $(printf 'Tab %.0s' $(seq 12)) shift+F10
await_black_with_yellow_line
echo "graph after the choices: $BLACK black and $YELLOW yellow of $TOTAL pixels"
[ $((BLACK * 10)) -ge $((TOTAL * 7)) ] || fail "the keyboard did not turn the background black ($BLACK of $TOTAL)"
[ "$YELLOW" -ge 20 ] || fail "the press did not make the line yellow ($YELLOW pixels)"
echo "PASS"
