#!/usr/bin/env bash
# Accuracy and cost in the guest: in each state of app.slice (S0, S1) and each counting mode, the
# probe runs in an app scope while the loads of DIR/rows run one after another, each in its place
# (another app scope, session.slice, background.slice, system.slice); each load also runs alone,
# before and after the probe, in another app scope. DIR/rows holds "state mode place load" a line
# (the host's judge.py says which). The modes: slow and normal counting as the ordinary user, and
# "root", normal counting run by root (a scope of the system manager, as an administrator would
# start it). Records only; the host judges them.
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
# The loads alone that the rows of a state need.
alone_rows() { # run state
  local load
  for load in $(awk -v state="$2" '$1 == state { print $4 }' "$dir/rows" | sort -u); do
    load_row "$1" "$2" alone app "$load"
  done
}

# The places and loads of the rows for a state ($1) and a counting mode ($2, or any).
rows_for() { awk -v state="$1" -v mode="$2" '$1 == state && (mode == "any" || $2 == mode) { print $3, $4 }' "$dir/rows"; }

# start_probe UNIT RECORD OUTPUT MODE: the probe in a scope of its own, in the background.
start_probe() {
  local probe=("$GUEST/in-unit.sh" "$2" "$BIN/tarvo-probe" --period "$period")
  [ "$4" = slow ] && probe+=(--slow)
  if [ "$4" = root ]; then
    sudo -n systemd-run --scope --quiet --collect --unit="$1" -- "${probe[@]}" >"$3" 2>"$3.stderr" &
  else
    systemd-run --user --scope --quiet --collect --unit="$1" -- "${probe[@]}" >"$3" 2>"$3.stderr" &
  fi
}

# stop_probe UNIT MODE: ends it on SIGTERM, as a session's end does; its recording shell passes it on.
stop_probe() {
  if [ "$2" = root ]; then
    sudo -n systemd-run --quiet --collect --wait -- /usr/bin/systemctl stop "$1.scope"
  else
    kill -TERM "$probe_pid"
  fi
}

for run in $(seq "$runs"); do
  for state in S0 S1; do
    [ -n "$(rows_for "$state" any)" ] || continue
    enter_state "$state" || echo "$state not reached: app.slice subtree_control [$(cat "$APP_SLICE/cgroup.subtree_control")]" >>"$dir/problems"
    echo "run $run $state: app.slice subtree_control [$(cat "$APP_SLICE/cgroup.subtree_control")]"
    alone_rows "$run" "$state"
    for mode in slow normal root; do
      [ -n "$(rows_for "$state" "$mode")" ] || continue
      probe=$dir/probe-$run-$state-$mode
      start_probe "probe-$run-$state-$mode" "$probe.record" "$probe" "$mode"
      probe_pid=$!
      sleep 1.5
      while read -r place load; do
        kill -0 "$probe_pid" 2>/dev/null || { echo "the probe ended early: $(cat "$probe.stderr")" >>"$dir/problems"; break; }
        load_row "$run" "$state" "$mode" "$place" "$load"
      done < <(rows_for "$state" "$mode")
      sleep 1
      stop_probe "probe-$run-$state-$mode" "$mode"
      wait "$probe_pid" || echo "probe $run $state $mode status $?: $(cat "$probe.stderr")" >>"$dir/problems"
    done
    alone_rows "$run" "$state"
  done
done
enter_state S0
