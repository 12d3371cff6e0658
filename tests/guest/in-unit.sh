#!/usr/bin/env bash
# Runs a command inside the unit it was started in, and records, when it ends, what the unit's
# cgroup used and what the whole guest did while the command ran steadily (from 0.3 s after its
# start, when it has started its threads, to its end): one line
#   "t0 ts t1 usage_ts usage_t1 busy total cgroup"
# (wall times in seconds: start, steady, end; the cgroup's usage_usec at ts and t1; busy and total
# ticks of /proc/stat from ts to t1). The unit is new for each command, so its usage is the command's.
# Usage: in-unit.sh RECORD COMMAND...
record=$1
shift
read -r cgroup </proc/self/cgroup
cgroup=/sys/fs/cgroup${cgroup#0::}
stat_ticks() { awk '/^cpu / { busy = $2 + $3 + $4 + $7 + $8 + $9; print busy, busy + $5 + $6; exit }' /proc/stat; }
usage() { awk '$1 == "usage_usec" { print $2 }' "$cgroup/cpu.stat"; }
t0=$EPOCHREALTIME
"$@" &
child=$!
# The command ends on SIGTERM to the unit, and so does this record.
trap 'kill -TERM $child 2>/dev/null' TERM
sleep 0.3
ts=$EPOCHREALTIME
usage0=$(usage)
read -r busy0 total0 < <(stat_ticks)
status=0
wait "$child" || status=$?
# A wait broken by the trap: the command's own end.
kill -0 "$child" 2>/dev/null && { wait "$child"; status=$?; }
t1=$EPOCHREALTIME
read -r busy1 total1 < <(stat_ticks)
echo "$t0 $ts $t1 $usage0 $(usage) $((busy1 - busy0)) $((total1 - total0)) $cgroup" >"$record"
exit "$status"
