#!/usr/bin/env bash
# Accuracy and cost in the guest: in each state of app.slice (S0, S1) and each counting mode, the
# probe runs in an app scope while the loads of DIR/rows run one after another, each in its place
# (another app scope, session.slice, background.slice, system.slice); each load also runs alone,
# before and after the probe, in another app scope. DIR/rows holds "state mode place load" a line
# (the host's judge.py says which). Records only; the host judges them.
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

# The places and loads of the rows for a state ($1) and a counting mode ($2, or any).
rows_for() { awk -v state="$1" -v mode="$2" '$1 == state && (mode == "any" || $2 == mode) { print $3, $4 }' "$dir/rows"; }

for run in $(seq "$runs"); do
  for state in S0 S1; do
    [ -n "$(rows_for "$state" any)" ] || continue
    enter_state "$state" || echo "$state not reached: app.slice subtree_control [$(cat "$APP_SLICE/cgroup.subtree_control")]" >>"$dir/problems"
    echo "run $run $state: app.slice subtree_control [$(cat "$APP_SLICE/cgroup.subtree_control")]"
    alone_rows "$run" "$state"
    for mode in slow normal; do
      [ -n "$(rows_for "$state" "$mode")" ] || continue
      flag=()
      [ "$mode" = slow ] && flag=(--slow)
      probe=$dir/probe-$run-$state-$mode
      systemd-run --user --scope --quiet --collect --unit="probe-$run-$state-$mode" -- \
        "$GUEST/in-unit.sh" "$probe.record" "$BIN/tarvo-probe" --period "$period" "${flag[@]}" \
        >"$probe" 2>"$probe.stderr" &
      probe_pid=$!
      sleep 1.5
      while read -r place load; do
        kill -0 "$probe_pid" 2>/dev/null || { echo "the probe ended early: $(cat "$probe.stderr")" >>"$dir/problems"; break; }
        load_row "$run" "$state" "$mode" "$place" "$load"
      done < <(rows_for "$state" "$mode")
      sleep 1
      # The probe ends on SIGTERM, as on a desktop; its recording shell passes it on.
      kill -TERM "$probe_pid"
      wait "$probe_pid" || echo "probe $run $state $mode status $?: $(cat "$probe.stderr")" >>"$dir/problems"
    done
    alone_rows "$run" "$state"
  done
done
enter_state S0
