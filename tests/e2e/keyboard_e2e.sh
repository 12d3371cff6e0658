# The meter by keyboard alone, with no window manager: Shift+F10 and the Menu key open the pop-up
# menu; every dialog has the keyboard as soon as it shows and carries its template's title and
# buttons, also when opened again; a number typed into Samples and confirmed with Enter is in
# force after a restart.
source "$(dirname "$0")/lib.sh" "$@"
start_x

# Opens the menu with the key $1 and chooses the item with the mnemonic $2.
choose_by_keyboard() {
  xdotool key "$1"
  sleep 1
  xdotool key "$2"
}

# A title bar with the close button alone: no minimise or maximise decoration or function
# (Motif hints: functions in the second field, decorations in the third).
expect_close_button_only() {
  local hints functions decorations
  hints=$(xprop -id "$DIALOG" _MOTIF_WM_HINTS | sed 's/.*= //')
  functions=$(echo "$hints" | cut -d, -f2)
  decorations=$(echo "$hints" | cut -d, -f3)
  echo "$1: Motif hints $hints"
  [ $((functions & 0x20)) != 0 ] || fail "$1 cannot be closed: $hints"
  [ $((functions & 0x18)) = 0 ] || fail "$1 may be minimised or maximised: $hints"
  [ $((decorations & 0x08)) != 0 ] || fail "$1 has no title bar: $hints"
  [ $((decorations & 0x60)) = 0 ] || fail "$1 carries minimise or maximise buttons: $hints"
}

start_meter
find_window
sleep 2
[ "$(xdotool getwindowname "$WINDOW")" = Tarvo ] || fail "the meter is titled '$(xdotool getwindowname "$WINDOW")'"

# Each dialog twice: the title stays the template's, and Escape works without a click first.
for opening in 1 2; do
  choose_by_keyboard shift+F10 o
  find_dialog "Tarvo Options"
  expect_close_button_only "Tarvo Options"
  xdotool key Escape
  wait_gone "Tarvo Options"

  choose_by_keyboard Menu c
  find_dialog "Tarvo Colours"
  expect_close_button_only "Tarvo Colours"
  xdotool key Escape
  wait_gone "Tarvo Colours"

  choose_by_keyboard Menu a
  find_dialog "Product Information"
  xdotool key Escape
  wait_gone "Product Information"
done

# Samples, 100 by default, become 300 (2c010000): typed, then Enter with the focus still in the
# field. OK, Apply, Cancel, Period, Average over, Average, Seconds, Samples: seven tab stops on.
choose_by_keyboard shift+F10 o
find_dialog "Tarvo Options"
xdotool key Tab Tab Tab Tab Tab Tab Tab ctrl+a
xdotool type 300
xdotool key Return
wait_gone "Tarvo Options"
sleep 1
choose_by_keyboard shift+F10 x
expect_meter_status 1 "after Exit"
read_parameters
samples=${RECORD:8:8} # bytes 4..7, the samples
echo "samples stored after Enter: $samples"
[ "$samples" = 2c010000 ] || fail "samples bytes $samples, expected 2c010000 (300)"

start_meter
find_window
sleep 2
choose_by_keyboard Menu x
expect_meter_status 1 "after Exit"
read_parameters
samples=${RECORD:8:8} # bytes 4..7, the samples
echo "samples after a restart: $samples"
[ "$samples" = 2c010000 ] || fail "the samples did not stay in force after a restart: $samples"
echo PASS
