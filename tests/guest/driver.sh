#!/usr/bin/env bash
# The guest's driver, as the ordinary user inside its user manager. "test": the real meter in both
# counting modes, then short accuracy runs; "bench": three longer accuracy runs. Each test's verdict
# is a line of DIR/verdicts ("PASS name" or "FAIL name"), its output DIR/NAME.log; the accuracy
# records are judged on the host.
# Usage: driver.sh test|bench DIR
set -uo pipefail
guest=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=$1 dir=$2
cd "$dir" || exit 1
echo "driver in $(cat /proc/self/cgroup) as $(id -un) ($(id -u))"
/mnt/build/tarvo-probe --version

verdict() { # name command...
  local name=$1 start=$SECONDS
  shift
  if timeout 300 "$@" >"$dir/$name.log" 2>&1; then
    echo "PASS $name ($((SECONDS - start)) s)" | tee -a "$dir/verdicts"
  else
    echo "FAIL $name ($((SECONDS - start)) s): $(tail -n1 "$dir/$name.log")" | tee -a "$dir/verdicts"
  fi
}

start=$SECONDS
if [ "$mode" = test ]; then
  verdict meter_slow "$guest/meter_test.sh" slow
  verdict meter_normal "$guest/meter_test.sh" normal
  "$guest/accuracy.sh" "$dir" 3 1 >"$dir/accuracy.log" 2>&1
else
  "$guest/accuracy.sh" "$dir" 8 3 >"$dir/accuracy.log" 2>&1
fi
echo "driver done in $((SECONDS - start)) s"
