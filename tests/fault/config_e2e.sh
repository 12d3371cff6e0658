# The real meter on a configuration it cannot write: a read-only directory with an old profile, a
# read-only configuration home without our directory (the first start), and a full disk. Each
# time it starts, draws, ends with status 1 on SIGTERM, reports exactly what the settings code
# says it reports, and the old profile is intact with no temporary file beside it.
# Read-only and full are real mounts (a read-only tmpfs, a 64 KiB tmpfs filled up) when the
# script may mount in a namespace of its own; otherwise the directory's mode (as an ordinary
# user) and a file-size limit stand in. The script says which ran.
if [ "${TARVO_FAULT_NAMESPACE:-}" != 1 ] && [ "$(id -u)" = 0 ] &&
  unshare --mount --propagation private true 2>/dev/null; then
  TARVO_FAULT_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/../e2e/lib.sh" "$@"
MOUNTS=0
[ "${TARVO_FAULT_NAMESPACE:-}" = 1 ] && MOUNTS=1
echo "configuration faults by $([ $MOUNTS = 1 ] && echo 'tmpfs mounts' || echo 'directory modes and a file-size limit')"

OPEN_FAILED=$'error\tClientWndProc() Opening profile\tInvalid value returned from subroutine'
CANNOT_READ=$'error\tRestoreParameters()\tInvalid value returned from subroutine'
CLOSE_FAILED=$'error\tClientWndProc() WM_SAVEAPPLICATION\tInvalid value returned from subroutine'
# MaxCount 5000000, BufferSize 300, Period 500, AverageOver 7, Flags PF_TITLEBAR
OLD_PROFILE=$'[Tarvo]\nParameters=404b4c002c010000f40100000700000001000000\n[WindowPos]\nOptionsDlg=100000002c01000090010000640000006400000000000000000000000000000000000000\n'

start_x
start_listener

# One run of the meter with the given file-size limit in 1 KiB blocks ("unlimited" for none):
# started, a graph drawn, SIGTERM, status 1. The reports it made land in REPORTS.
run_meter() {
  local limit=$1 before
  before=$(wc -l <"$WORK/errorpipe.log")
  (
    trap '' XFSZ # a write past the limit fails instead of ending the meter
    ulimit -f "$limit"
    exec "$TARVO"
  ) >>"$WORK/tarvo.log" 2>&1 &
  METER_PID=$!
  PIDS+=($METER_PID)
  find_window
  sleep 2
  expect_graph_drawn
  kill -TERM "$METER_PID"
  wait_status "$METER_PID" 20
  [ "$STATUS" = 1 ] || fail "exit status $STATUS, expected 1"
  sleep 0.5 # the listener prints what arrived
  REPORTS=$(tail -n +$((before + 1)) "$WORK/errorpipe.log")
}

expect_reports() {
  local expected
  expected=$(printf '%s\n' "$@")
  [ "$REPORTS" = "$expected" ] || fail "reports were:
$REPORTS
expected:
$expected"
}

# The directory holds the old profile and nothing else.
expect_old_profile() {
  local dir=$1
  [ "$(cat "$dir/TARVO.INI"; echo .)" = "$OLD_PROFILE." ] || fail "the old profile changed: $(cat "$dir/TARVO.INI")"
  [ "$(ls -A "$dir")" = TARVO.INI ] || fail "beside the profile: $(ls -A "$dir")"
}

CONFIG=$XDG_CONFIG_HOME

echo "--- read-only directory with the old profile"
mkdir -p "$CONFIG/tarvo"
printf '%s' "$OLD_PROFILE" >"$CONFIG/tarvo/TARVO.INI"
if [ $MOUNTS = 1 ]; then
  mount -t tmpfs -o size=64k tarvo-fault "$CONFIG/tarvo"
  printf '%s' "$OLD_PROFILE" >"$CONFIG/tarvo/TARVO.INI"
  mount -o remount,ro "$CONFIG/tarvo"
  run_meter unlimited
  umount "$CONFIG/tarvo"
elif [ "$(id -u)" != 0 ]; then
  chmod 0500 "$CONFIG/tarvo"
  run_meter unlimited
  chmod 0700 "$CONFIG/tarvo"
else
  echo "skipped: root without a mount of its own ignores directory modes"
  REPORTS=""
fi
expect_reports # settings and positions read: nothing to report; the saves fail silently
expect_old_profile "$CONFIG/tarvo"

echo "--- read-only configuration home, first start"
rm -rf "$CONFIG/tarvo"
if [ $MOUNTS = 1 ]; then
  mount -t tmpfs -o size=64k,ro tarvo-fault "$CONFIG"
  run_meter unlimited
  umount "$CONFIG"
elif [ "$(id -u)" != 0 ]; then
  chmod 0500 "$CONFIG"
  run_meter unlimited
  chmod 0700 "$CONFIG"
fi
if [ $MOUNTS = 1 ] || [ "$(id -u)" != 0 ]; then
  # The profile cannot be opened, so neither read nor closed; the run goes on with defaults.
  expect_reports "$OPEN_FAILED" "$CANNOT_READ" "$CLOSE_FAILED"
  [ ! -e "$CONFIG/tarvo" ] || fail "a configuration directory appeared"
fi

echo "--- full disk with the old profile"
if [ $MOUNTS = 1 ]; then
  mount -t tmpfs -o size=64k tarvo-fault "$CONFIG"
  mkdir "$CONFIG/tarvo"
  printf '%s' "$OLD_PROFILE" >"$CONFIG/tarvo/TARVO.INI"
  dd if=/dev/zero of="$CONFIG/filler" bs=4k 2>/dev/null || true
  dd if=/dev/zero of="$CONFIG/filler2" bs=1 2>/dev/null || true
  run_meter unlimited
  rm -f "$CONFIG/filler" "$CONFIG/filler2"
  expect_reports
  expect_old_profile "$CONFIG/tarvo"
  umount "$CONFIG"
else
  mkdir -p "$CONFIG/tarvo"
  printf '%s' "$OLD_PROFILE" >"$CONFIG/tarvo/TARVO.INI"
  run_meter 0
  expect_reports
  expect_old_profile "$CONFIG/tarvo"
fi
echo PASS
