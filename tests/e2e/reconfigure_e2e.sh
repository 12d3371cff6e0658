# What an idle machine reads after a change, on the real meter: Options' OK pressed five times with
# nothing changed draws no spike, and after a new period the refilled ring reads idle, in both
# counting modes. In slow counting the stored calibration is then exactly the instants of the new
# period. The ring holds 50 samples, so that it refills in a few seconds.
# Usage: reconfigure_e2e.sh TARVO ERRORPIPE
source "$(dirname "$0")/lib.sh" "$@"
start_x

# An idle reading needs an idle machine; the meter's counters take the idle time themselves once
# they run, so it is read before.
require_idle 80 "an idle reading needs an idle machine"

# Exit from the menu; the stored MaxCount lands in MAXCOUNT.
exit_meter() {
  choose_from_menu x
  expect_meter_status 1 "after Exit"
  read_parameters
  MAXCOUNT=$((16#${RECORD:6:2}${RECORD:4:2}${RECORD:2:2}${RECORD:0:2}))
}

# The OKs are pressed at 1000 ms periods only: opening and closing the dialog is real work, a few
# points of a second, but tens of points of a 100 ms period.
# After the change the median must be at most $7 %, and after the OKs every sample at most $8 %.
run_mode() { # name flags first-period new-period calibrate-seconds press-ok(yes/no) bound ok-bound
  local name=$1 flags=$2 first=$3 second=$4 ok_bound=${8:-10}
  store_settings "$first" "$flags"
  start_meter
  find_window
  find_client_area
  sleep "$5"
  if [ "$6" = yes ]; then
    local start=$SECONDS ok
    for ok in 1 2 3 4 5; do press_ok_unchanged; done
    sleep $((2 * first / 1000 + 1))
    # The samples since the first OK; the first periods after the start, which carry the start's
    # own work, are older.
    expect_levels $(((SECONDS - start) * 1000 / first + 1)) "$ok_bound" every "$name, after OK five times unchanged"
  fi
  set_period "$second"
  # The ring refills, and a little more.
  sleep $((50 * second / 1000 + 3))
  expect_levels 48 "$7" median "$name, $first -> $second ms, the ring refilled"
  exit_meter
  echo "$name: MaxCount $MAXCOUNT stored at $second ms"
}

# Normal counting at 100 ms reads an idle machine a few points high even so: the shorter period's
# calibration is the longer one's divided by 0.97, and the meter draws itself ten times a second.
# The fault this guards against read 80 %. Normal counting also measures speed: the dialog's own
# work and the test's tools, a few points of a second in slow counting, read up to 14 here in one
# period (the spikes this guards against read 60 % and more).
run_mode "normal counting" 0 1000 100 6 yes 20 20
run_mode "slow counting" 2 100 200 2 no 10
[ "$MAXCOUNT" = 100 ] || fail "slow counting at 200 ms stored MaxCount $MAXCOUNT, expected its 100 instants"
run_mode "slow counting" 2 1000 500 6 yes 10
[ "$MAXCOUNT" = 250 ] || fail "slow counting at 500 ms stored MaxCount $MAXCOUNT, expected its 250 instants"
echo PASS
