#!/usr/bin/env bash
# Accuracy and cost in the guest: in each state of app.slice (S0, S1) and each counting mode, the
# probe runs in an app scope while a full and a half load run, one after another, in each place
# (another app scope, session.slice, background.slice, system.slice); each load also runs alone,
# before and after the probe, in another app scope. Records only; the host judges them (judge.py).
# Writes DIR/loads: "run state mode place load" and the load's record (see in-unit.sh) a line (mode
# "alone" for the loads without the probe), and DIR/probe-RUN-STATE-MODE: the probe's start (t0 of
# its record) and its periods.
# Usage: accuracy.sh DIR SECONDS RUNS
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/places.sh"
dir=$1 seconds=$2 runs=$3
period=500
gap=0.5

# One load's record, appended to DIR/loads with its labels.
load_row() { # run state mode place load
  local file=$dir/record.$$
  rm -f "$file"
  load_in "$4" "$5" "$seconds" "$file" || echo "load in $4 failed" >&2
  [ -s "$file" ] && echo "$1 $2 $3 $4 $5 $(cat "$file")" >>"$dir/loads"
  sleep "$gap"
}
alone_rows() { # run state
  local load
  for load in full half; do load_row "$1" "$2" alone app "$load"; done
}

for run in $(seq "$runs"); do
  for state in S0 S1; do
    enter_state "$state" || echo "$state not reached: app.slice subtree_control [$(cat "$APP_SLICE/cgroup.subtree_control")]" >>"$dir/problems"
    echo "run $run $state: app.slice subtree_control [$(cat "$APP_SLICE/cgroup.subtree_control")]"
    alone_rows "$run" "$state"
    for mode in slow normal; do
      flag=()
      [ "$mode" = slow ] && flag=(--slow)
      probe=$dir/probe-$run-$state-$mode
      systemd-run --user --scope --quiet --collect --unit="probe-$run-$state-$mode" -- \
        "$GUEST/in-unit.sh" "$probe.record" "$BIN/tarvo-probe" --period "$period" "${flag[@]}" \
        >"$probe" 2>"$probe.stderr" &
      probe_pid=$!
      sleep 1.5
      for place in "${PLACES[@]}"; do
        for load in full half; do
          kill -0 "$probe_pid" 2>/dev/null || { echo "the probe ended early: $(cat "$probe.stderr")" >>"$dir/problems"; break 2; }
          load_row "$run" "$state" "$mode" "$place" "$load"
        done
      done
      sleep 1
      # The probe ends on SIGTERM, as on a desktop; its recording shell passes it on.
      kill -TERM "$probe_pid"
      wait "$probe_pid" || echo "probe $run $state $mode status $?: $(cat "$probe.stderr")" >>"$dir/problems"
    done
    alone_rows "$run" "$state"
  done
done
enter_state S0
