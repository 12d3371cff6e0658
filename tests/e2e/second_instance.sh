# A second meter started while one runs ends at once with status 0 and a fatal report, and says
# why when started from a terminal; so does one on the same configuration from a session without
# XDG_RUNTIME_DIR, which has a runtime directory of its own.
source "$(dirname "$0")/lib.sh" "$@"
start_x
start_listener
start_meter
first=$METER_PID
find_window

start_meter
expect_meter_status 0 "of the second instance"
kill -0 "$first" 2>/dev/null || fail "the first meter did not survive the second"

expected=$'fatal\t'"$CONTEXT_CLIENT_WM_CREATE"$'\tInvalid value returned from subroutine'
for i in $(seq 50); do
  grep -qxF "$expected" "$WORK/errorpipe.log" && break
  sleep 0.1
done
cat "$WORK/errorpipe.log"
grep -qxF "$expected" "$WORK/errorpipe.log" || fail "no fatal report from the second instance"

# Started from a terminal, the second one also says why there; the pipe and the status are as
# without one.
script -qefc "$TARVO" /dev/null >"$WORK/terminal.txt" 2>&1 </dev/null
status=$?
cat "$WORK/terminal.txt"
[ "$status" = 0 ] || fail "second instance on a terminal ended with status $status, expected 0"
tr -d '\r' <"$WORK/terminal.txt" | grep -qxF 'tarvo: another Tarvo is already running' ||
  fail "no line on the terminal saying why"
[ "$(grep -cxF "$expected" "$WORK/errorpipe.log")" -ge 1 ] || fail "the fatal report is gone"

mkdir "$WORK/tmp"
# Bounded: a meter that does not see the first one runs on.
env -u XDG_RUNTIME_DIR TMPDIR="$WORK/tmp" timeout 60 script -qefc "$TARVO" /dev/null \
  >"$WORK/other-session.txt" 2>&1 </dev/null
status=$?
cat "$WORK/other-session.txt"
[ "$status" = 0 ] || fail "second instance without XDG_RUNTIME_DIR ended with status $status, expected 0"
tr -d '\r' <"$WORK/other-session.txt" | grep -qxF 'tarvo: another Tarvo is already running' ||
  fail "the second instance without XDG_RUNTIME_DIR did not say why it ended"

kill -TERM "$first"
wait_status "$first" 20
[ "$STATUS" = 1 ] || fail "first meter ended with status $STATUS after SIGTERM, expected 1"
echo PASS
