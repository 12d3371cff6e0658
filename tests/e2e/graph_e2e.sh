# What a person sees of the graph on a fresh start: nothing where no period has been measured
# yet, the line coming in from the right; the value under the pointer in a tip ("—" where there
# is no sample); a fully busy processor on the client's top row and the idle periods at its
# bottom.
# Usage: graph_e2e.sh TARVO ERRORPIPE LOADGEN
source "$(dirname "$0")/lib.sh" "$1" "$2"
LOADGEN=$3
start_x
# The rows of full load and of idle need a calibration taken while the machine had idle time: on a
# machine already saturated by other work the meter's full scale is that work, and a load added on
# top cannot reach the top row. Whether it had is read before the meter's counters take the idle
# time themselves.
idle_at_start=$(idle_percent 1)
start_meter
find_window
find_client_area
x=$CLIENT_X y=$CLIENT_Y w=$CLIENT_W h=$CLIENT_H

# The number of dark pixels in the rectangle X Y W H of the last grab (y from the top).
dark_in() {
  convert "$WORK/graph.png" -crop "${3}x${4}+${1}+${2}" +repage -negate -format '%[fx:round(mean*w*h)]' info:
}

# The first seconds: until the line shows at the right end, the rest of the area stays empty
# (unmeasured history drawn as load would be a line along the top or a jump from it).
left=$((w * 8 / 10))
right=$((w / 10))
seen=0
for _ in $(seq 60); do
  grab_graph
  [ "$(dark_in 0 0 "$left" "$h")" = 0 ] || fail "unmeasured history drawn in the left of the graph"
  if [ "$(dark_in $((w - right)) 0 "$right" "$h")" -gt 0 ]; then
    seen=1
    break
  fi
  sleep 0.5
done
[ "$seen" = 1 ] || fail "no line came in from the right within 30 s"
echo "first seconds: the line comes in from the right, the rest is empty"

# The tip window of the value under the pointer, waited for; its text is its name.
TIP_NAME=' ago$|^—$'
tip_text() {
  local tip
  tip=$(await_window 10 "$TIP_NAME") || return 1
  xdotool getwindowname "$tip"
}
xdotool mousemove $((x + 2)) $((y + h / 2))
text=$(tip_text) || fail "no tip over unmeasured history"
echo "tip at the left: $text"
[ "$text" = "—" ] || fail "tip '$text' where no sample is, expected '—'"
xdotool mousemove $((x + w - 1)) $((y + h / 2))
text=$(tip_text) || fail "no tip over the newest sample"
echo "tip at the right: $text"
[[ "$text" =~ ^[0-9]+\ %\ ·\ 0\ s\ ago$ ]] || fail "tip '$text' over the newest sample, expected 'N % · 0 s ago'"
# The pointer leaves: the tip goes.
xdotool mousemove 0 0
for _ in $(seq 50); do
  search_windows --onlyvisible --name "$TIP_NAME" >/dev/null || break
  sleep 0.1
done
search_windows --onlyvisible --name "$TIP_NAME" >/dev/null && fail "the tip stays after the pointer left"

if [ "$idle_at_start" -lt 50 ]; then
  echo "skipped: the machine was $idle_at_start % idle when the meter started; full-load and idle rows need idle time to calibrate"
  exit 77
fi

# A fully busy processor: the newest samples at the top, up to the last column. Looked for every
# half second, for up to 10 s; the load ends once they are seen. "At the top" is the top 3 % of the
# client: a fully busy period samples 36 instants on two processors (more on more), and one of them
# judged free now and then reads 97.2.
top_rows=$(((h * 3 + 99) / 100))
# The number of the last 8 columns with a dark pixel in the top rows.
columns_at_top() {
  local n=0 i
  for i in $(seq 8); do
    [ "$(dark_in $((w - i)) 0 1 "$top_rows")" -gt 0 ] && n=$((n + 1))
  done
  echo "$n"
}
"$LOADGEN" --duty 100 --seconds 15 >/dev/null &
load=$!
PIDS+=($load)
for _ in $(seq 20); do
  sleep 0.5
  grab_graph
  top=$(columns_at_top)
  [ "$top" -ge 6 ] && break
done
echo "under full load: $top of the last 8 columns dark in the top $top_rows rows"
[ "$top" -ge 6 ] || fail "full load not at the top ($top of 8 columns)"
kill "$load"
wait "$load" || true

# A fresh start counts slowly: an idle period reads its share of busy instants, 0 or a few points,
# drawn at the bottom. The seconds after the load are left quiet (a screenshot is
# work of its own), and the newest samples looked at.
sleep 4
grab_graph
bottom=$(dark_in $((w - 16)) $((h - h / 10)) 16 $((h / 10)))
echo "bottom tenth of the newest samples: $bottom dark pixels"
[ "$bottom" -ge 1 ] || fail "the idle periods after the load are not at the bottom of the graph"
echo PASS
