# No spike after a period change in slow counting: the real meter on an idle machine, changed from
# a short period to one three times as long and back, three times over; every sample after each
# change reads an idle machine. The first period after a change is left out: it holds the Options
# dialog's own closing and the repaint of the whole graph, real work of a few points.
# Usage: period_change_e2e.sh TARVO ERRORPIPE
source "$(dirname "$0")/lib.sh" "$@"
start_x

idle=$(idle_percent 1)
if [ "$idle" -lt 80 ]; then
  echo "skipped: the machine was only $idle % idle; an idle reading needs an idle machine"
  exit 77
fi

short=500 long=1500
store_settings "$short" 2 # slow counting
start_meter
find_window
find_client_area
sleep 4
for round in 1 2 3; do
  set_period "$long"
  sleep 8 # five long periods
  expect_levels 3 10 every "round $round, $short -> $long ms"
  set_period "$short"
  sleep 5 # ten short periods
  expect_levels 8 10 every "round $round, $long -> $short ms"
done
choose_from_menu x
expect_meter_status 1 "after Exit"
echo PASS
