# Shared steps of the end-to-end scripts: a private X server and directories, the meter and the
# error-pipe listener started in them, and looks at the meter's window.
# Usage: source lib.sh TARVO ERRORPIPE
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"

TARVO=$1
ERRORPIPE=$2
WORK=$(mktemp -d)
export XDG_CONFIG_HOME=$WORK/config XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
SCREEN_WIDTH=1024
SCREEN_HEIGHT=768
PIDS=()

# The meter's report contexts, as shell variables of the same names (CONTEXT_CLIENT_WM_CREATE, ...),
# read from their one definition; a name that is not there stops the script as unbound.
read_report_contexts() {
  local name text
  while IFS=$'\t' read -r name text; do
    printf -v "$name" '%s' "$text"
  done < <(sed -n 's/^inline constexpr char \(CONTEXT_[A-Z_]*\)\[\] = "\(.*\)";$/\1\t\2/p' \
    "$(dirname "${BASH_SOURCE[0]}")/../../diag/report_contexts.h")
}
read_report_contexts

cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
# A test stopped from outside (a timeout, Ctrl+C) still ends what it started.
trap 'exit 143' TERM HUP
trap 'exit 130' INT

fail() {
  echo "FAIL: $*" >&2
  if [ -s "$WORK/tarvo.log" ]; then
    echo "the meter printed:" >&2
    cat "$WORK/tarvo.log" >&2
  fi
  exit 1
}

# A private X server; its process id lands in XVFB_PID.
start_x() {
  xvfb_start "$WORK" "$SCREEN_WIDTH" "$SCREEN_HEIGHT" || fail "no X server"
  PIDS+=($XVFB_PID)
}

start_listener() {
  "$ERRORPIPE" >"$WORK/errorpipe.log" 2>&1 &
  PIDS+=($!)
  local i
  for i in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/PIPE/ERRORPIPE" ] && return 0
    sleep 0.1
  done
  fail "the error-pipe listener did not start"
}

# Starts the meter in the background; its process id lands in METER_PID.
start_meter() {
  "$TARVO" >>"$WORK/tarvo.log" 2>&1 &
  METER_PID=$!
  PIDS+=($METER_PID)
}

# xdotool search with the arguments given; the ids found on standard output, status 1 when none.
# A window that goes while xdotool walks the window tree kills it with an X error, which would read
# as "none found": the walk is then made again.
search_windows() {
  local found i
  for i in $(seq 10); do
    found=$(xdotool search "$@" 2>"$WORK/search.err") && { echo "$found"; return 0; }
    grep -q '^X Error' "$WORK/search.err" || return 1
  done
  return 1
}

# The first visible window whose name matches the pattern $2, waited for up to $1 seconds.
await_window() {
  local i found
  for i in $(seq $(($1 * 10))); do
    found=$(search_windows --onlyvisible --name "$2" | head -n1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}

# The meter's visible top-level window, waited for; its id lands in WINDOW.
find_window() {
  WINDOW=$(await_window 20 '^Tarvo$') || fail "no visible window named Tarvo"
}

# The visible window named exactly $1 (a dialog), waited for; its id lands in DIALOG.
find_dialog() {
  DIALOG=$(await_window 20 "^$1\$") ||
    fail "no visible window named exactly '$1' (windows: $(search_windows --onlyvisible --name . | xargs -r -n1 xdotool getwindowname 2>/dev/null | tr '\n' '|'))"
}

# "x y width height" of a window, y measured from the top of the screen.
geometry_of() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { print x, y, w, h }'
}

# Waits, bounded, for a child process to end; its exit status lands in STATUS.
wait_status() {
  local pid=$1 seconds=$2 i
  for i in $(seq $((seconds * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "process $pid still running after ${seconds}s"
  STATUS=0
  wait "$pid" || STATUS=$?
}

# Waits, bounded, for the meter to end; its exit status must be $1 ($2 says after what).
expect_meter_status() {
  wait_status "$METER_PID" 20
  [ "$STATUS" = "$1" ] || fail "exit status $STATUS $2, expected $1"
}

# The window's pixels must be mostly white with a dark line through them. Waited for, bounded:
# only measured periods are drawn, so the line grows in from the right over a few sampling
# periods, and more on a busy machine.
expect_graph_drawn() {
  local i
  for i in $(seq 80); do
    graph_drawn && return 0
    sleep 0.5
  done
  fail "$GRAPH_VERDICT"
}

graph_drawn() {
  local x y w h dark white total
  read -r x y w h < <(geometry_of "$WINDOW")
  import -window root "$WORK/shot.png" || fail "no screenshot"
  convert "$WORK/shot.png" -crop "${w}x${h}+${x}+${y}" +repage -colorspace Gray "$WORK/graph.png"
  dark=$(convert "$WORK/graph.png" -threshold 25% -negate -format '%[fx:round(mean*w*h)]' info:)
  white=$(convert "$WORK/graph.png" -threshold 90% -format '%[fx:round(mean*w*h)]' info:)
  total=$((w * h))
  GRAPH_VERDICT="graph: $dark dark and $white white of $total pixels"
  [ "$dark" -ge 20 ] || { GRAPH_VERDICT="no line drawn ($dark dark pixels)"; return 1; }
  [ $((white * 10)) -ge $((total * 8)) ] || { GRAPH_VERDICT="background not white ($white of $total)"; return 1; }
  echo "$GRAPH_VERDICT"
}

# Waits, bounded, until no visible window is named exactly $1.
wait_gone() {
  local i
  for i in $(seq 100); do
    search_windows --onlyvisible --name "^$1\$" >/dev/null || return 0
    sleep 0.1
  done
  fail "$1 is still open"
}

# The number of the meter's visible windows other than the tip of the value under the pointer,
# which comes and goes with the pointer.
meter_windows() {
  local id
  search_windows --onlyvisible --class '^tarvo$' | while read -r id; do
    [[ "$(xdotool getwindowname "$id" 2>/dev/null)" =~ \ ago$|^—$ ]] || echo "$id"
  done | wc -l
}

# Opens the pop-up menu with a right click at $1 $2 in the graph and waits, bounded, until it shows
# (one more visible window of the meter's).
open_menu() {
  local before i
  before=$(meter_windows)
  xdotool mousemove --window "$WINDOW" "$1" "$2" click 3
  for i in $(seq 200); do
    [ "$(meter_windows)" -gt "$before" ] && return 0
    sleep 0.1
  done
  fail "the pop-up menu did not open"
}

# Chooses the pop-up menu's item with mnemonic $1 from the keyboard, the pointer out of the way.
choose_from_menu() {
  xdotool mousemove 0 0
  xdotool windowfocus --sync "$WINDOW"
  xdotool key shift+F10
  sleep 1
  xdotool key "$1"
}

# The client area of the meter's window, inside the thin sizing border it has without a title bar:
# "x y w h" land in CLIENT_X CLIENT_Y CLIENT_W CLIENT_H. The client starts where the diagonal from
# the window's corner leaves the border's colour; a white corner is the client's own background.
find_client_area() {
  local x y w h corner border=0
  read -r x y w h < <(geometry_of "$WINDOW")
  import -window root "$WORK/shot.png" || fail "no screenshot"
  corner=$(screen_pixel "$x" "$y")
  if [ "$corner" != white ]; then
    border=1
    while [ "$border" -lt 20 ] && [ "$(screen_pixel $((x + border)) $((y + border)))" = "$corner" ]; do
      border=$((border + 1))
    done
    [ "$border" -lt 20 ] || fail "no client area inside the window"
  fi
  CLIENT_X=$((x + border)) CLIENT_Y=$((y + border)) CLIENT_W=$((w - 2 * border)) CLIENT_H=$((h - 2 * border))
  echo "client area: ${CLIENT_W}x${CLIENT_H} at ($CLIENT_X, $CLIENT_Y), inside a border of $border"
}
screen_pixel() { convert "$WORK/shot.png" -format "%[pixel:p{$1,$2}]" info:; }

# The client area as black and white pixels, in $WORK/graph.png.
grab_graph() {
  import -window root "$WORK/shot.png" || fail "no screenshot"
  convert "$WORK/shot.png" -crop "${CLIENT_W}x${CLIENT_H}+${CLIENT_X}+${CLIENT_Y}" +repage -colorspace Gray \
    -threshold 50% "$WORK/graph.png"
}

# The load the line shows in each column of the last grab, in percent of the height (the line's
# highest point in the column), for the columns from $1 to the right edge that the line crosses.
line_levels() {
  convert "$WORK/graph.png" -depth 8 txt:- | awk -F'[,: ]+' -v from="$1" -v h="$CLIENT_H" '
    NR > 1 && $1 >= from && /#000000/ { if (!($1 in top) || $2 < top[$1]) top[$1] = $2 }
    END { for (x in top) print int(100 * (h - 1 - top[x]) / (h - 1)) }'
}

# The share of the time of the processors this test may use (all, or a taskset's), in percent,
# that the kernel counted idle over $1 seconds: what runs on the others does not reach the meter.
idle_percent() {
  local mine before after
  mine=$(processors_of $$ | sed 's/^/cpu/' | paste -sd' ')
  before=$(grep '^cpu[0-9]' /proc/stat)
  sleep "$1"
  after=$(grep '^cpu[0-9]' /proc/stat)
  printf '%s\n%s\n' "$before" "$after" | awk -v mine="$mine" '
    BEGIN { n = split(mine, m, " "); for (i = 1; i <= n; ++i) wanted[m[i]] = 1 }
    !($1 in wanted) { next }
    { t = 0; for (i = 2; i <= NF; ++i) t += $i; sign = ($1 in seen) ? 1 : -1; seen[$1] = 1
      total += sign * t; idle += sign * ($5 + $6) }
    END { print (total > 0 ? int(100 * idle / total) : 100) }'
}

# Skips the test (exit 77) unless the processors were at least MIN % idle over the last second;
# WHY says what the idle time is needed for.
require_idle() { # min why
  local idle
  idle=$(idle_percent 1)
  if [ "$idle" -lt "$1" ]; then
    echo "skipped: the processors were only $idle % idle; $2"
    exit 77
  fi
}

profile_value() { # file application key
  awk -v app="[$2]" -v key="$3" '$0 == app { in_app = 1; next } /^\[/ { in_app = 0 }
    in_app && index($0, key "=") == 1 { print substr($0, length(key) + 2) }' "$1"
}

# The stored settings record, which must be 20 bytes; its 40 hex digits land in RECORD.
read_parameters() {
  RECORD=$(profile_value "$XDG_CONFIG_HOME/tarvo/TARVO.INI" Tarvo Parameters)
  [ ${#RECORD} = 40 ] || fail "the Parameters record is not 20 bytes: '$RECORD'"
}

# Starts the meter again and checks that its window comes back at x y with size w h ($1 to $4).
restart_expecting_place() {
  start_meter
  find_window
  local x2 y2 w2 h2
  read -r x2 y2 w2 h2 < <(geometry_of "$WINDOW")
  echo "after restart: ${w2}x${h2} at ($x2, $y2)"
  [ "$x2 $y2 $w2 $h2" = "$1 $2 $3 $4" ] || fail "came back at ($x2, $y2) ${w2}x${h2}, expected ($1, $2) ${3}x${4}"
}

# Stored settings and the Options dialog, by keyboard.
le32() { printf '%02x%02x%02x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
# A stored record: MaxCount 1, a 50-sample ring, the period $1, averaging over 3, the flags $2
# (no title bar, as on a first start).
store_settings() {
  mkdir -p "$XDG_CONFIG_HOME/tarvo"
  printf '[Tarvo]\nParameters=%s\n' "$(le32 1)$(le32 50)$(le32 "$1")$(le32 3)$(le32 "$2")" \
    >"$XDG_CONFIG_HOME/tarvo/TARVO.INI"
}

press_ok_unchanged() {
  choose_from_menu o
  find_dialog "Tarvo Options"
  xdotool key space # the focus starts on OK
  wait_gone "Tarvo Options"
}
# The period field is three tab stops from OK (Apply, Cancel, Period); leaving it validates it.
set_period() {
  choose_from_menu o
  find_dialog "Tarvo Options"
  xdotool key Tab Tab Tab ctrl+a
  xdotool type "$1"
  xdotool key shift+Tab shift+Tab shift+Tab space
  wait_gone "Tarvo Options"
}

# The line over the newest $1 samples of the 50 (from the right edge) must stay at or below $2 %
# at every column ($3: "every") or at its median ($3: "median"); $4 says after what.
expect_levels() {
  grab_graph
  local from=$((CLIENT_W - ($1 + 1) * CLIENT_W / 48)) levels value
  ((from < 0)) && from=0
  levels=$(line_levels "$from" | sort -n)
  [ -n "$levels" ] || fail "no line drawn $4"
  if [ "$3" = every ]; then
    value=$(tail -n1 <<<"$levels")
  else
    value=$(awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }' <<<"$levels")
  fi
  echo "$4: the $3 level of the newest $1 samples is $value %"
  [ "$value" -le "$2" ] || fail "$4: the line reads $value % ($3) on an idle machine, expected <= $2 %"
}

# Work of other programs beside the meter: a reading of an idle machine is only judged while the
# machine was idle but for the meter and its X server. others_start marks the start of a stretch;
# others_share prints the percent of all processors' time that anything else used since then.
machine_ticks() { awk '/^cpu / { busy = $2 + $3 + $4 + $7 + $8 + $9; print busy, busy + $5 + $6; exit }' /proc/stat; }
own_ticks() { cat "/proc/$METER_PID/stat" "/proc/$XVFB_PID/stat" | awk '{ sub(/.*\) /, ""); s += $12 + $13 } END { print s }'; }
others_start() {
  read -r OTHERS_BUSY OTHERS_TOTAL < <(machine_ticks)
  OTHERS_OWN=$(own_ticks)
}
others_share() {
  local busy total own
  read -r busy total < <(machine_ticks)
  own=$(own_ticks)
  awk -v b=$((busy - OTHERS_BUSY - own + OTHERS_OWN)) -v t=$((total - OTHERS_TOTAL)) \
    'BEGIN { print (t > 0 && b > 0 ? int(100 * b / t + 0.5) : 0) }'
}

# The processors a process may run on (its affinity), one number a line, in order.
processors_of() {
  awk '/^Cpus_allowed_list:/ { print $2 }' "/proc/$1/status" | tr ',' '\n' |
    awk -F- '{ last = NF > 1 ? $2 : $1; for (p = $1; p <= last; ++p) print p }'
}

# The row in the middle of the band that the view of each processor gives processor $1 of a meter
# running on the processors listed in $2 (newline-separated, in order), in a client area $3 rows
# high: bands go top to bottom in processor order, the height shared as evenly as whole rows allow.
band_middle_row() {
  local index count
  index=$(grep -nx "$1" <<<"$2" | cut -d: -f1)
  [ -n "$index" ] || fail "processor $1 is not among the meter's ($(echo $2))"
  count=$(wc -l <<<"$2")
  echo $(( ((index - 1) * $3 / count + index * $3 / count) / 2 ))
}

# Waits, bounded, for the meter's window to show a black background with a yellow line, as both
# colour choices of the tests make it; the counts land in BLACK, YELLOW and TOTAL (pixels).
await_black_with_yellow_line() {
  local x y w h
  read -r x y w h < <(geometry_of "$WINDOW")
  TOTAL=$((w * h))
  for _ in $(seq 60); do
    import -window root "$WORK/colours.png" || fail "no screenshot"
    convert "$WORK/colours.png" -crop "${w}x${h}+${x}+${y}" +repage "$WORK/graph.png"
    BLACK=$(convert "$WORK/graph.png" -colorspace Gray -threshold 10% -negate -format '%[fx:round(mean*w*h)]' info:)
    # Yellow: strong red and green, little blue.
    YELLOW=$(convert "$WORK/graph.png" -fx 'r > 0.7 && g > 0.7 && b < 0.3 ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:)
    [ $((BLACK * 10)) -ge $((TOTAL * 7)) ] && [ "$YELLOW" -ge 20 ] && return 0
    sleep 0.5
  done
}
