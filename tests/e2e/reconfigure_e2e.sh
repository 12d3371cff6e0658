# What an idle machine reads after a change, on the real meter: Options' OK pressed five times with
# nothing changed draws no spike, and after a new period the refilled ring reads idle, in both
# counting modes. In slow counting the stored calibration is then exactly the instants of the new
# period. The ring holds 50 samples, so that it refills in a few seconds.
# Usage: reconfigure_e2e.sh TARVO ERRORPIPE
source "$(dirname "$0")/lib.sh" "$@"
start_x

# An idle reading needs an idle machine; the meter's counters take the idle time themselves once
# they run, so it is read before.
idle=$(idle_percent 1)
if [ "$idle" -lt 80 ]; then
  echo "skipped: the machine was only $idle % idle; an idle reading needs an idle machine"
  exit 77
fi

le32() { printf '%02x%02x%02x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
# A stored record: MaxCount 1, a 50-sample ring, the period $1, averaging over 3, the flags $2
# (no title bar, as on a first start).
store_settings() {
  mkdir -p "$XDG_CONFIG_HOME/tarvo"
  printf '[Tarvo]\nParameters=%s\n' "$(le32 1)$(le32 50)$(le32 "$1")$(le32 3)$(le32 "$2")" \
    >"$XDG_CONFIG_HOME/tarvo/TARVO.INI"
}

choose_from_menu() {
  open_menu 150 100
  xdotool key "$1"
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

# Exit from the menu; the stored MaxCount lands in MAXCOUNT.
exit_meter() {
  choose_from_menu x
  expect_meter_status 1 "after Exit"
  read_parameters
  MAXCOUNT=$((16#${RECORD:6:2}${RECORD:4:2}${RECORD:2:2}${RECORD:0:2}))
}

run_mode() { # name flags first-period new-period calibrate-seconds
  local name=$1 flags=$2 first=$3 second=$4
  store_settings "$first" "$flags"
  start_meter
  find_window
  find_client_area
  sleep "$5"
  local start=$SECONDS ok
  for ok in 1 2 3 4 5; do press_ok_unchanged; done
  sleep $((2 * first / 1000 + 1))
  expect_levels $(((SECONDS - start + 2) * 1000 / first + 1)) 10 every "$name, after OK five times unchanged"
  set_period "$second"
  # The ring refills, and a little more.
  sleep $((50 * second / 1000 + 3))
  expect_levels 48 10 median "$name, $first -> $second ms, the ring refilled"
  exit_meter
  echo "$name: MaxCount $MAXCOUNT stored at $second ms"
}

run_mode "normal counting" 0 1000 100 4
run_mode "slow counting" 2 100 200 2
[ "$MAXCOUNT" = 100 ] || fail "slow counting at 200 ms stored MaxCount $MAXCOUNT, expected its 100 instants"
run_mode "slow counting" 2 1000 500 2
[ "$MAXCOUNT" = 250 ] || fail "slow counting at 500 ms stored MaxCount $MAXCOUNT, expected its 250 instants"
echo PASS
