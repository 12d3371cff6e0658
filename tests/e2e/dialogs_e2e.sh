# The dialogs on the real meter: a new period chosen in Options and confirmed with OK is in
# force after Exit and a restart, and colours picked in the Colours dialog show in the graph.
source "$(dirname "$0")/lib.sh" "$@"
start_x

# The pop-up menu item with the mnemonic $1, chosen on the graph.
choose_from_menu() {
  open_menu 300 250
  xdotool key "$1"
}

# Exit from the menu; the stored period (bytes 8..11 of the settings record) lands in PERIOD.
exit_meter() {
  choose_from_menu x
  expect_meter_status 1 "after Exit"
  read_parameters
  PERIOD=${RECORD:16:8}
}

# --- Options: the period, 1000 ms by default, becomes 250 ms (fa000000) ---------------------------
start_meter
find_window
choose_from_menu o
find_dialog "Tarvo Options"
read -r dx dy dw dh < <(geometry_of "$DIALOG")
echo "Options: ${dw}x${dh} at ($dx, $dy)"
# A shown dialog has the keyboard at once, with no window manager to give it: the focus starts
# on OK, and the period field is three tab stops further (OK, Apply, Cancel, Period).
xdotool key Tab Tab Tab ctrl+a
xdotool type 250
# Back to OK: leaving the field validates it; space presses the button.
xdotool key shift+Tab shift+Tab shift+Tab space
wait_gone "Tarvo Options"
sleep 1
exit_meter
echo "period stored after OK: $PERIOD"
[ "$PERIOD" = fa000000 ] || fail "period bytes $PERIOD, expected fa000000 (250 ms)"

start_meter
find_window
exit_meter
echo "period after a restart: $PERIOD"
[ "$PERIOD" = fa000000 ] || fail "the period did not stay in force after a restart: $PERIOD"

# --- Colours: button 1 on yellow sets the line, button 2 on black the background ----------------
start_meter
find_window
expect_graph_drawn
choose_from_menu c
find_dialog "Tarvo Colours"
# Out of the graph's way, so that the screenshot sees the whole graph.
xdotool windowmove --sync "$DIALOG" 600 100
read -r cx cy cw ch < <(geometry_of "$DIALOG")
echo "Colours: ${cw}x${ch} at ($cx, $cy)"

# The dialog's layout: the most rows whose squares fit, the row ending 10 pixels from the right.
rows=1
while [ "$rows" -lt 200 ]; do
  pitch=$(((cw - 10) / ((16 + rows - 1) / rows)))
  [ $((rows * pitch)) -gt $((ch - 10)) ] && break
  rows=$((rows + 1))
done
rows=$((rows - 1))
[ "$rows" -ge 1 ] || fail "not one row of colours fits ${cw}x${ch}"
columns=$(((16 + rows - 1) / rows))
pitch=$(((cw - 10) / columns))
origin=$((cw - columns * pitch))
echo "grid: $rows rows of $columns, pitch $pitch, origin $origin"

click_colour() { # position in the palette, mouse button
  local row=$(($1 / columns)) column=$(($1 % columns)) half=$(((pitch - 10) / 2))
  local x=$((cx + origin + column * pitch + half))
  local y=$((cy + ch - 1 - (origin + row * pitch + half)))
  xdotool mousemove "$x" "$y" click "$2"
  sleep 0.5
}
click_colour 3 1  # yellow line
click_colour 12 3 # black background

# Waited for, bounded: the repaint in the new colours.
await_black_with_yellow_line
echo "graph after the choice: $BLACK black and $YELLOW yellow of $TOTAL pixels"
[ $((BLACK * 10)) -ge $((TOTAL * 7)) ] || fail "the background did not turn black ($BLACK of $TOTAL)"
[ "$YELLOW" -ge 20 ] || fail "no yellow line ($YELLOW pixels)"

# Escape closes the palette through the client, which lets go of it; the clicks on the squares
# kept the keyboard in the dialog.
xdotool key Escape
wait_gone "Tarvo Colours"
exit_meter
grep -q '^ColoursDlg=' "$XDG_CONFIG_HOME/tarvo/TARVO.INI" || fail "the Colours dialog's position was not stored"
echo PASS
