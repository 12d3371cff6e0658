# No spike after a period change in slow counting: the real meter on an idle machine, changed from
# a short period to one three times as long and back, round after round; every sample after each
# change reads an idle machine. The first period after a change is left out: it holds the closing
# of the Options dialog and this script's own driving of it, about 110 ms of processor time (the
# meter's part of it under 10 ms), which is a tenth of a 500 ms period on two processors.
# A change during which other programs used the processors is not judged and is made again; a
# machine that stays that busy skips the test.
# Usage: period_change_e2e.sh TARVO ERRORPIPE
source "$(dirname "$0")/lib.sh" "$@"
start_x

require_idle 80 "an idle reading needs an idle machine"

SHORT=500 LONG=1500
# Bounds: a share of other work above which a change is not judged, and the changes tried in all.
OTHERS_BOUND=3
ATTEMPTS=8

# Changes to $1 ms and waits $2 seconds; the newest $3 samples must read at most 10 %. Status 2
# when other work disturbed it.
change_and_check() {
  set_period "$1"
  others_start
  sleep "$2"
  local share
  share=$(others_share)
  if [ "$share" -gt "$OTHERS_BOUND" ]; then
    echo "$4: other programs used $share % of the processors meanwhile; not judged"
    return 2
  fi
  echo "$4: other programs used $share % of the processors meanwhile"
  expect_levels "$3" 10 every "$4"
}

ROUNDS=3
store_settings "$SHORT" 2 # slow counting
start_meter
find_window
find_client_area
sleep 4
judged_long=0 judged_short=0
while [ "$judged_long" -lt "$ROUNDS" ] || [ "$judged_short" -lt "$ROUNDS" ]; do
  if [ "$ATTEMPTS" -eq 0 ]; then
    echo "skipped: other programs kept the machine busy through most changes; an idle reading needs an idle machine"
    exit 77
  fi
  ATTEMPTS=$((ATTEMPTS - 1))
  # Five long periods, then ten short ones. The leftmost segment of the line that is read starts at
  # the sample before the newest ones named: all samples since the change but the first are read.
  change_and_check "$LONG" 8 2 "$SHORT -> $LONG ms" && judged_long=$((judged_long + 1))
  change_and_check "$SHORT" 5 7 "$LONG -> $SHORT ms" && judged_short=$((judged_short + 1))
done
choose_from_menu x
expect_meter_status 1 "after Exit"
echo PASS
