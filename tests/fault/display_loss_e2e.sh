# The X server killed under the real meter: while it only runs ("running"), with the modeless
# Options dialog open ("options") and inside the modal About dialog ("about"). The meter stops its
# threads and saves as at the end of a session, then ends with status 1, without a sanitizer
# report; TARVO.INI holds the old record or the new one, every file beside it is whole, and no
# temporary file is left.
# Usage: display_loss_e2e.sh CASE TARVO ERRORPIPE
CASE=$1
shift
source "$(dirname "$0")/../e2e/lib.sh" "$@"
# Under ASan: whole stacks for allocations, so that a leak left by Qt's D-Bus thread, which
# allocates through libdbus without frame pointers, shows that it is Qt's.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"

# MaxCount 1000 (the running meter raises it), BufferSize 300, Period 500, AverageOver 7, Flags PF_TITLEBAR
OLD_RECORD=e80300002c010000f40100000700000001000000
mkdir -p "$XDG_CONFIG_HOME/tarvo"
printf '[Tarvo]\nParameters=%s\n' "$OLD_RECORD" >"$XDG_CONFIG_HOME/tarvo/TARVO.INI"

start_x
start_listener
start_meter
find_window
expect_graph_drawn

# The window named $1 after the menu item with mnemonic $2 is chosen on the graph.
open_dialog() {
  open_menu 100 100
  xdotool key "$2"
  find_dialog "$1"
}
case $CASE in
running) ;;
options) open_dialog "Tarvo Options" o ;;
about) open_dialog "Product Information" a ;;
*) fail "unknown case $CASE" ;;
esac

started=$(date +%s%N)
kill -KILL "$XVFB_PID"
wait_status "$METER_PID" 20
echo "the meter ended $(( ($(date +%s%N) - started) / 1000000 )) ms after the X server, status $STATUS"
[ "$STATUS" = 1 ] || fail "exit status $STATUS, expected 1"
if grep -E 'Sanitizer|runtime error:' "$WORK/tarvo.log"; then
  fail "a sanitizer report: $(cat "$WORK/tarvo.log")"
fi

# Whole files: section lines and Key=hex lines only; the record old, or new with the same
# settings (only the calibration, MaxCount, may have moved on).
dir=$XDG_CONFIG_HOME/tarvo
for file in "$dir"/*; do
  grep -qvE '^(\[[^]=]+\]|[^=[]+=([0-9a-f]{2})*)$' "$file" && fail "$file is damaged: $(cat "$file")"
done
record=$(profile_value "$dir/TARVO.INI" Tarvo Parameters)
echo "Parameters=$record"
[ "$record" = "$OLD_RECORD" ] || [ "${#record}" = 40 ] && [ "${record:8}" = "${OLD_RECORD:8}" ] ||
  fail "neither the old record nor a new one with its settings: '$record'"
# Saved as at the end of a session: the window's state too, which only the save writes.
[ -n "$(profile_value "$dir/USER.INI" WindowPos MainWin)" ] || fail "the window's state was not saved"
stray=$(ls -A "$dir" | grep -vxE 'TARVO\.INI|USER\.INI|\.SEM32\.TARVO\.TIMING\.lock')
[ -z "$stray" ] || fail "beside the profiles: $stray"
echo PASS
