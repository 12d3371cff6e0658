# Loads started in a scheduling group other than the meter's, and the processor time they and
# every task get, for the fault test and the bench of idleness across groups; sourced.
#
# place_reason PLACE: empty when a load can be started in PLACE here, else why not.
#   own: the caller's own session and group; session: a session of its own (setsid), as a terminal
#   starts one; cgroup: a cpu cgroup of its own (cgroup v1 cpu hierarchy, as root).
LOAD_CGROUP=/sys/fs/cgroup/cpu/tarvo-load
place_reason() {
  case $1 in
  own | session) ;;
  cgroup)
    if [ "$(id -u)" != 0 ]; then
      echo "a cpu cgroup of its own needs root"
    elif [ ! -w /sys/fs/cgroup/cpu/cgroup.procs ]; then
      echo "no writable cgroup v1 cpu hierarchy at /sys/fs/cgroup/cpu"
    fi
    ;;
  *) echo "unknown place $1" ;;
  esac
}

# start_load PLACE COMMAND...: starts COMMAND in PLACE; sets LOAD_PID.
start_load() {
  local place=$1
  shift
  case $place in
  own) "$@" & ;;
  # setsid forks only when the caller leads its process group; a script's background job does not.
  session) setsid "$@" & ;;
  cgroup)
    mkdir -p "$LOAD_CGROUP"
    # The shell moves itself before it becomes the load, so that no thread of it runs elsewhere.
    sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$LOAD_CGROUP" "$@" &
    ;;
  esac
  LOAD_PID=$!
}

# stop_load: ends the load started last and waits for it; the cgroup goes once it is empty.
stop_load() {
  kill -TERM "$LOAD_PID" 2>/dev/null || true
  wait "$LOAD_PID" 2>/dev/null || true
  [ -d "$LOAD_CGROUP" ] && rmdir "$LOAD_CGROUP" 2>/dev/null
  return 0
}

# task_ns PID: the processor time so far of every thread of PID, in ns (schedstat).
task_ns() {
  local total=0 ns task
  for task in /proc/"$1"/task/*; do
    read -r ns _ 2>/dev/null <"$task/schedstat" && total=$((total + ns))
  done
  echo "$total"
}

# busy_since EXCEPT_PID: the processor time of every task on the machine since the last call, less
# that of the idle-class threads of EXCEPT_PID and its children (the meter's counters), in ns; sets BUSY_NS. Tasks
# are followed one by one, so that one that ended in between drops out rather than taking its past
# with it, and one that started counts whole. The first call only starts the count.
declare -gA BUSY_TASK_NS=()
busy_since() {
  local busy=0 ns task line rest
  declare -A seen=()
  for task in /proc/[0-9]*/task/[0-9]*; do
    read -r ns _ 2>/dev/null <"$task/schedstat" || continue
    busy=$((busy + ns - ${BUSY_TASK_NS[$task]:-0}))
    seen[$task]=$ns
  done
  # The counters may run in a process of the meter's own (the idle host): its children too.
  for task in /proc/"$1"/task/* $(pgrep -P "$1" | sed 's|.*|/proc/&/task/*|'); do
    read -r line 2>/dev/null <"$task/stat" || continue
    rest=(${line##*) })
    if [ "${rest[38]}" = 5 ]; then busy=$((busy - (${seen[$task]:-0} - ${BUSY_TASK_NS[$task]:-0}))); fi
  done
  BUSY_TASK_NS=()
  for task in "${!seen[@]}"; do BUSY_TASK_NS[$task]=${seen[$task]}; done
  BUSY_NS=$busy
}

# end_probe PID: ends the load and the probe.
end_probe() {
  stop_load
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  return 0
}

# measure_place PROBE LOADGEN PLACE MODE SECONDS: a full load on every processor in PLACE, first
# alone and then beside the probe (MODE normal or slow, half-second periods, calibrated on idle
# seconds first), each for SECONDS. Prints "kept reading exact": the load's processor time per
# second beside the probe divided by its time alone (side by side in one run), the probe's mean
# reading and the exact load of the same seconds (every task less the counters), in percent.
measure_place() {
  local probe=$1 loadgen=$2 place=$3 mode=$4 seconds=$5 line k a b t0 t1 alone readings= count
  # The processors this shell may use (all, or a taskset's): the load and the probe run on those,
  # and the exact share is of their time.
  local processors
  processors=$(nproc)
  start_load "$place" "$loadgen" --duty 100 --seconds 3600
  sleep 1
  a=$(task_ns "$LOAD_PID") t0=$EPOCHREALTIME
  sleep "$seconds"
  b=$(task_ns "$LOAD_PID") t1=$EPOCHREALTIME
  stop_load
  alone=$(awk -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" 'BEGIN { print (b - a) / (t1 - t0) }')

  coproc MEASURED_PROBE { exec "$probe" --period 500 $([ "$mode" = slow ] && echo --slow); }
  local pid=$MEASURED_PROBE_PID fd=${MEASURED_PROBE[0]}
  for ((k = 0; k < 6; k++)); do read -t 10 -ru "$fd" line || { end_probe "$pid"; return 1; }; done
  start_load "$place" "$loadgen" --duty 100 --seconds 3600
  for ((k = 0; k < 2; k++)); do read -t 10 -ru "$fd" line || { end_probe "$pid"; return 1; }; done
  busy_since "$pid"
  a=$(task_ns "$LOAD_PID") t0=$EPOCHREALTIME
  count=$((2 * seconds))
  for ((k = 0; k < count; k++)); do
    read -t 10 -ru "$fd" line || { end_probe "$pid"; return 1; }
    readings+=" ${line##* }"
  done
  busy_since "$pid"
  b=$(task_ns "$LOAD_PID") t1=$EPOCHREALTIME
  end_probe "$pid"
  awk -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" -v alone="$alone" -v readings="$readings" \
    -v busy="$BUSY_NS" -v p="$processors" 'BEGIN {
      n = split(readings, r, " "); sum = 0; for (i = 1; i <= n; i++) sum += r[i]
      beside = (b - a) / (t1 - t0)
      printf "%.1f %.2f %.2f\n", 100 * beside / alone, sum / n, 100 * busy / ((t1 - t0) * 1e9 * p) }'
}
