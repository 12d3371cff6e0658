# The real meter on a configuration it cannot write, one case per run: "read-only-dir" (a
# read-only directory with an old profile), "read-only-home" (a read-only configuration home
# without our directory: the first start) and "full-disk". The meter starts, draws, ends with
# status 1 on SIGTERM, reports what it could not read and every save it could not make, and the
# old profile is intact with no temporary file beside it.
# Read-only and full are real mounts (a read-only tmpfs, a 64 KiB tmpfs filled up) when the
# script may mount in a namespace of its own; otherwise the directory's mode (as an ordinary
# user) and a file-size limit stand in. Root without a namespace ignores directory modes: a
# read-only case then cannot run, checks nothing and ends with status 77 (skipped).
# Usage: config_e2e.sh CASE TARVO ERRORPIPE
if [ "${TARVO_FAULT_NAMESPACE:-}" != 1 ] && [ "$(id -u)" = 0 ] &&
  unshare --mount --propagation private true 2>/dev/null; then
  TARVO_FAULT_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
CASE=$1
shift
MOUNTS=0
[ "${TARVO_FAULT_NAMESPACE:-}" = 1 ] && MOUNTS=1
if [ $MOUNTS = 0 ] && [ "$(id -u)" = 0 ] && [ "$CASE" != full-disk ]; then
  echo "skipped: root without a mount namespace of its own ignores directory modes"
  exit 77
fi
source "$(dirname "$0")/../e2e/lib.sh" "$@"
echo "$CASE by $([ $MOUNTS = 1 ] && echo 'tmpfs mounts' || echo 'directory modes and a file-size limit')"

OPEN_FAILED=$'error\t'"$CONTEXT_CLIENT_OPENING_PROFILE"$'\tInvalid value returned from subroutine'
CANNOT_READ=$'error\t'"$CONTEXT_RESTORE_PARAMETERS"$'\tInvalid value returned from subroutine'
CLOSE_FAILED=$'error\t'"$CONTEXT_CLIENT_WM_SAVEAPPLICATION"$'\tInvalid value returned from subroutine'
SAVE_FAILED=$'error\t'"$CONTEXT_SAVE_PARAMETERS"$'\tInvalid value returned from subroutine'
WINDOW_FAILED=$'error\t'"$CONTEXT_CLIENT_STORING_WINDOW"$'\tInvalid value returned from subroutine'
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
  expect_graph_drawn
  kill -TERM "$METER_PID"
  wait_status "$METER_PID" 20
  [ "$STATUS" = 1 ] || fail "exit status $STATUS, expected 1"
  listener_caught_up
  listener_caught_up
  REPORTS=$(tail -n +$((before + 1)) "$WORK/errorpipe.log" | grep -vxF "$MARKER_LINE")
}

# Sends the listener a record of our own and waits, bounded, until it is printed. The meter's
# records were sent before it ended, so once a second marker, sent after the first was printed,
# is printed too, everything the meter sent has been (the listener serves clients in rounds).
MARKER_LINE=$'error\tmarker\tOut of memory'
listener_caught_up() {
  local before i
  before=$(grep -cxF "$MARKER_LINE" "$WORK/errorpipe.log")
  perl -MIO::Socket::UNIX -e '
    my $pipe = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $ARGV[0]) or exit 1;
    print $pipe "\0marker\nOut of memory\0";' "$XDG_RUNTIME_DIR/PIPE/ERRORPIPE" ||
    fail "cannot reach the listener"
  for i in $(seq 200); do
    [ "$(grep -cxF "$MARKER_LINE" "$WORK/errorpipe.log")" -gt "$before" ] && return 0
    sleep 0.1
  done
  fail "the listener did not print the marker"
}

expect_reports() {
  local expected
  expected=$(printf '%s\n' "$@")
  [ "$REPORTS" = "$expected" ] || fail "reports were:
$REPORTS
expected:
$expected"
}

# The directory holds the old profile and nothing else but the meter's lock.
expect_old_profile() {
  local dir=$1 beside
  [ "$(cat "$dir/TARVO.INI"; echo .)" = "$OLD_PROFILE." ] || fail "the old profile changed: $(cat "$dir/TARVO.INI")"
  beside=$(ls -A "$dir" | grep -vxF .SEM32.TARVO.TIMING.lock)
  [ "$beside" = TARVO.INI ] || fail "beside the profile: $beside"
}

CONFIG=$XDG_CONFIG_HOME

case $CASE in
read-only-dir)
  mkdir -p "$CONFIG/tarvo"
  if [ $MOUNTS = 1 ]; then
    mount -t tmpfs -o size=64k tarvo-fault "$CONFIG/tarvo"
    printf '%s' "$OLD_PROFILE" >"$CONFIG/tarvo/TARVO.INI"
    mount -o remount,ro "$CONFIG/tarvo"
    run_meter unlimited
  else
    printf '%s' "$OLD_PROFILE" >"$CONFIG/tarvo/TARVO.INI"
    chmod 0500 "$CONFIG/tarvo"
    run_meter unlimited
  fi
  # Settings and positions read: nothing to report there. The settings and the window state
  # cannot be saved, and the close says so.
  expect_reports "$SAVE_FAILED" "$WINDOW_FAILED" "$CLOSE_FAILED"
  expect_old_profile "$CONFIG/tarvo"
  [ $MOUNTS = 1 ] && umount "$CONFIG/tarvo"
  chmod 0700 "$CONFIG/tarvo"
  ;;
read-only-home)
  if [ $MOUNTS = 1 ]; then
    mount -t tmpfs -o size=64k,ro tarvo-fault "$CONFIG"
    run_meter unlimited
  else
    chmod 0500 "$CONFIG"
    run_meter unlimited
  fi
  # The profile cannot be opened, so neither read, written nor closed; the run goes on with
  # defaults.
  expect_reports "$OPEN_FAILED" "$CANNOT_READ" "$SAVE_FAILED" "$WINDOW_FAILED" "$CLOSE_FAILED"
  [ ! -e "$CONFIG/tarvo" ] || fail "a configuration directory appeared"
  [ $MOUNTS = 1 ] && umount "$CONFIG"
  chmod 0700 "$CONFIG"
  ;;
full-disk)
  if [ $MOUNTS = 1 ]; then
    mount -t tmpfs -o size=64k tarvo-fault "$CONFIG"
    mkdir "$CONFIG/tarvo"
    printf '%s' "$OLD_PROFILE" >"$CONFIG/tarvo/TARVO.INI"
    dd if=/dev/zero of="$CONFIG/filler" bs=4k 2>/dev/null || true
    dd if=/dev/zero of="$CONFIG/filler2" bs=1 2>/dev/null || true
    run_meter unlimited
    rm -f "$CONFIG/filler" "$CONFIG/filler2"
  else
    mkdir -p "$CONFIG/tarvo"
    printf '%s' "$OLD_PROFILE" >"$CONFIG/tarvo/TARVO.INI"
    run_meter 0
  fi
  expect_reports "$SAVE_FAILED" "$WINDOW_FAILED" "$CLOSE_FAILED"
  expect_old_profile "$CONFIG/tarvo"
  [ $MOUNTS = 1 ] && umount "$CONFIG"
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
echo PASS
