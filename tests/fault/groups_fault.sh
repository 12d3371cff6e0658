# A full load on every processor in another session (setsid, as a terminal starts one) and in a
# cpu cgroup of its own, beside the probe in both counting modes and without it: the load keeps at
# least 90 % of the processor time it gets alone, and the probe reads within 5 points of the exact
# load. The counters are idle against other groups only where the system lets the meter make them
# so (a cgroup v1 cpu hierarchy with cpu.idle, as root; or autogroups, where they run in a process of
# their own at autogroup nice 19): elsewhere normal counting shares a busy processor with other
# groups, the user is told so, and those cases are skipped with the reason.
# Usage: groups_fault.sh PROBE LOADGEN
set -u
PROBE=$1
LOADGEN=$2
source "$(dirname "$0")/../../scripts/load_groups.sh"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The exact reference follows every task by its schedstat: short-lived processes of other work
# (a build) escape it, and other work would take the load's time as well.
idle=$(awk '{ s = 0; for (i = 2; i <= NF; ++i) s += $i; print s, $5 + $6; exit }' /proc/stat)
sleep 1
idle=$(awk -v a="$idle" '{ split(a, p, " "); s = 0; for (i = 2; i <= NF; ++i) s += $i
  print int(100 * ($5 + $6 - p[2]) / (s - p[1])); exit }' /proc/stat)
if [ "$idle" -lt 80 ]; then
  echo "skipped: the machine was only $idle % idle; the load's own time and the exact reference need a quiet one"
  exit 77
fi

idle_groups=no
if [ "$(id -u)" = 0 ] && [ -e /sys/fs/cgroup/cpu/cpu.idle ] && [ -w /sys/fs/cgroup/cpu ]; then
  idle_groups=yes
elif [ "$(cat /proc/sys/kernel/sched_autogroup_enabled 2>/dev/null)" = 1 ] && [ -w /proc/self/autogroup ] &&
  ! grep -Eq '^[0-9]+:([^:]*,)?cpu(,[^:]*)?:/.' /proc/self/cgroup; then
  idle_groups=yes
fi
ran=0
skipped=()
for place in session cgroup; do
  reason=$(place_reason "$place")
  if [ -n "$reason" ]; then
    skipped+=("$place: $reason")
    continue
  fi
  for mode in normal slow; do
    # Slow counting sleeps between its instants: it takes next to nothing wherever it runs.
    if [ $mode = normal ] && [ $idle_groups = no ]; then
      skipped+=("$place, normal counting: the counters cannot be made idle against other groups here")
      continue
    fi
    result=$(measure_place "$PROBE" "$LOADGEN" "$place" "$mode" 5) || fail "$place, $mode: the probe stopped"
    read -r kept reading exact <<<"$result"
    echo "load in $place, $mode counting: the load kept $kept % of its time, read $reading % against $exact % exact"
    awk -v k="$kept" 'BEGIN { exit !(k >= 90) }' ||
      fail "$place, $mode: the load kept only $kept % of its processor time beside the meter"
    awk -v r="$reading" -v e="$exact" 'BEGIN { d = r - e; exit !(d <= 5 && d >= -5) }' ||
      fail "$place, $mode: read $reading %, exact $exact %"
    ran=$((ran + 1))
  done
done
for why in "${skipped[@]}"; do echo "skipped: $why"; done
if [ "$ran" = 0 ]; then
  echo "skipped: no case could run here"
  exit 77
fi
echo PASS
