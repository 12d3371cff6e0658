#!/usr/bin/env bash
# The guest's driver, as the ordinary user inside its user manager. "test": the real meter in both
# counting modes, the installed one started at login, the timer real-time through the desktop's
# daemon, then the accuracy runs; "bench": the timer's periods and the accuracy runs; "again" (rows
# measured once more): the accuracy runs alone; "shapes": slow counting against loads of one shape
# at a time (shapes.sh). Each test's verdict
# is a line of DIR/verdicts ("PASS name" or "FAIL name"), its output DIR/NAME.log; the accuracy
# records are judged on the host.
# Usage: driver.sh test|bench|again|shapes RUNS SECONDS DIR
set -uo pipefail
guest=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=$1 runs=$2 seconds=$3 dir=$4
cd "$dir" || exit 1
echo "driver in $(cat /proc/self/cgroup) as $(id -un) ($(id -u))"
/mnt/build/tarvo-probe --version

export RESULTS=$dir
source "$guest/verdict.sh"

start=$SECONDS
if [ "$mode" = test ]; then
  verdict meter_slow "$guest/meter_test.sh" slow
  verdict meter_normal "$guest/meter_test.sh" normal
  verdict autostart "$guest/autostart_test.sh"
  verdict realtime "$guest/realtime_test.sh" 4
elif [ "$mode" = bench ]; then
  # The timer's periods with and without the real-time daemon, over longer runs.
  verdict realtime "$guest/realtime_test.sh" 20
elif [ "$mode" = shapes ]; then
  "$guest/shapes.sh" "$dir" "$seconds" >"$dir/shapes.log" 2>&1
  echo "driver done in $((SECONDS - start)) s"
  exit 0
fi
"$guest/accuracy.sh" "$dir" "$seconds" "$runs" >"$dir/accuracy.log" 2>&1
echo "driver done in $((SECONDS - start)) s"
