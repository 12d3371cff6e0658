# A processor taken offline and brought back while the engine runs, in both counting modes: while it
# is away an idle machine reads low, and once it is back its counter is bound to it again, so that
# a full load on it alone reads half the machine (and, in slow counting, idle reads idle). Needs root and a processor 1
# that may go offline; elsewhere it says why and is skipped. The processor is brought back whatever
# happens.
# Usage: processor_offline.sh PROBE LOADGEN
set -u
PROBE=$1
LOADGEN=$2
ONLINE=/sys/devices/system/cpu/cpu1/online
skip() {
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "taking a processor offline needs root"
[ -w "$ONLINE" ] || skip "processor 1 cannot go offline here (no writable $ONLINE)"
[ "$(cat "$ONLINE")" = 1 ] || skip "processor 1 is offline already"

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  echo 1 >"$ONLINE" 2>/dev/null
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

idle=$(awk '{ s = 0; for (i = 2; i <= NF; ++i) s += $i; print s, $5 + $6; exit }' /proc/stat)
sleep 1
idle=$(awk -v a="$idle" '{ split(a, p, " "); s = 0; for (i = 2; i <= NF; ++i) s += $i
  print int(100 * ($5 + $6 - p[2]) / (s - p[1])); exit }' /proc/stat)
[ "$idle" -ge 80 ] || skip "the machine was only $idle % idle; an idle reading needs an idle machine"

# The median load of the probe's last $1 periods.
median_load() {
  tail -n "$1" "$WORK/probe.out" | awk '{ print $4 }' | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.1f\n", v[int((NR + 1) / 2)] }'
}
# The median of the last $2 periods must lie within $3 .. $4; $1 says when.
expect_load() {
  local load
  load=$(median_load "$2")
  echo "$mode, $1: $load %"
  awk -v l="$load" -v lo="$3" -v hi="$4" 'BEGIN { exit !(l >= lo && l <= hi) }' ||
    fail "$mode, $1: read $load %, expected $3 to $4"
}

for mode in normal slow; do
  # Half-second periods: normal counting's idle readings at shorter ones scatter by several points.
  "$PROBE" --period 500 $([ $mode = slow ] && echo --slow) >"$WORK/probe.out" &
  probe=$!
  PIDS+=($probe)
  sleep 4
  echo 0 >"$ONLINE" || fail "processor 1 did not go offline"
  sleep 4
  # While it is away the idle machine reads low (it read 62-71 % when its counter, unbound, halved
  # processor 0's); normal counting, which measures speed, reads up to 17 points here as processor
  # 0 slows with all of the machine's housekeeping on it.
  expect_load "processor 1 away, idle" 6 0 $([ $mode = slow ] && echo 5 || echo 30)
  echo 1 >"$ONLINE" || fail "processor 1 did not come back"
  sleep 5
  # Normal counting measures speed, and on a virtual machine a processor brought back may run
  # slower for a while: its idle reading is not held here. What tells the fault in both modes is
  # the load on processor 1 alone, which read 0-1 % (slow) and 65 % (normal) with its counter
  # unbound.
  [ $mode = slow ] && expect_load "processor 1 back, idle" 6 0 5
  "$LOADGEN" --cpus 1 --duty 100 --seconds 5 >/dev/null
  expect_load "processor 1 back, it alone fully busy" 6 $([ $mode = slow ] && echo "45 55" || echo "35 60")
  kill "$probe"
  wait "$probe" 2>/dev/null
done
echo PASS
