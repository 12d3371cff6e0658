# A processor taken offline and brought back while the engine runs, in both counting modes: while it
# is away an idle machine reads low, and once it is back its counter is bound to it again, so that
# a full load on it alone reads its share of the machine, 100 / N % of N processors (and, in slow
# counting, idle reads idle). The processor is the second of those the test may use (all of the
# machine's, or a taskset's). Needs root and a processor that may go offline; elsewhere it says why
# and is skipped. The processor is brought back whatever happens.
# Usage: processor_offline.sh PROBE LOADGEN
set -u
PROBE=$1
LOADGEN=$2
CPU=$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/$$/status | tr ',' '\n' |
  awk -F- '{ last = NF > 1 ? $2 : $1; for (p = $1; p <= last; ++p) print p }' | sed -n 2p)
PROCESSORS=$(nproc)
ONLINE=/sys/devices/system/cpu/cpu$CPU/online
skip() {
  echo "skipped: $*"
  exit 77
}
[ -n "$CPU" ] || skip "one processor"
[ "$(id -u)" = 0 ] || skip "taking a processor offline needs root"
[ -w "$ONLINE" ] || skip "processor $CPU cannot go offline here (no writable $ONLINE)"
[ "$(cat "$ONLINE")" = 1 ] || skip "processor $CPU is offline already"
echo "on $PROCESSORS processors; processor $CPU goes offline and comes back"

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

# The busy and total fields of /proc/stat, and the busy share since such a reading.
busy_fields() { awk '{ s = 0; for (i = 2; i <= NF; ++i) s += $i; print s, $5 + $6; exit }' /proc/stat; }
busy_since() {
  awk -v a="$1" '{ split(a, p, " "); s = 0; for (i = 2; i <= NF; ++i) s += $i
    printf "%.1f\n", 100 - 100 * ($5 + $6 - p[2]) / (s - p[1]); exit }' /proc/stat
}

before=$(busy_fields)
sleep 1
busy=$(busy_since "$before")
awk -v b="$busy" 'BEGIN { exit !(b <= 20) }' || skip "the machine was $busy % busy; an idle reading needs an idle machine"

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
  echo 0 >"$ONLINE" || fail "processor $CPU did not go offline"
  sleep 4
  # While it is away the idle machine reads low (it read 62-71 % when its counter, unbound, halved
  # processor 0's); normal counting, which measures speed, reads up to 17 points here as processor
  # 0 slows with all of the machine's housekeeping on it.
  expect_load "processor $CPU away, idle" 6 0 $([ $mode = slow ] && echo 5 || echo 30)
  echo 1 >"$ONLINE" || fail "processor $CPU did not come back"
  sleep 5
  # Normal counting measures speed, and on a virtual machine a processor brought back may run
  # slower for a while: its idle reading is not held here. What tells the fault in both modes is
  # the load on that processor alone, which read 0-1 % (slow) and 65 % (normal) on two processors
  # with its counter unbound. Its share of the machine bounds the reading: within a tenth of it or
  # 2 points (slow), -30 % to +20 % and 2 points (normal, which measures speed).
  [ $mode = slow ] && expect_load "processor $CPU back, idle" 6 0 5
  # Slow counting leaves the processors free, so the machine's own figure for the last 3 s of the
  # load tells what else ran then (on many processors, one more busy one doubles the reading).
  "$LOADGEN" --cpus "$CPU" --duty 100 --seconds 5 >/dev/null &
  PIDS+=($!)
  sleep 2
  before=$(busy_fields)
  wait $!
  others=$(busy_since "$before")
  read -r lo hi < <(awk -v n="$PROCESSORS" -v mode=$mode -v busy="$others" 'BEGIN { e = 100 / n
    if (mode == "slow") { t = e / 10 < 2 ? 2 : e / 10; print e - t, (busy > e ? busy : e) + t }
    else print 0.7 * e, 1.2 * e + 2 }')
  [ $mode = slow ] && echo "slow: the machine's own figure for the load's last 3 s: $others %"
  expect_load "processor $CPU back, it alone fully busy (its share $(awk -v n="$PROCESSORS" 'BEGIN { printf "%.1f", 100 / n }') %)" 6 "$lo" "$hi"
  kill "$probe"
  wait "$probe" 2>/dev/null
done
echo PASS
