# A second meter started while one runs ends at once with status 0 and a fatal report.
source "$(dirname "$0")/lib.sh" "$@"
start_x
start_listener
start_meter
first=$METER_PID
find_window

start_meter
wait_status "$METER_PID" 20
[ "$STATUS" = 0 ] || fail "second instance ended with status $STATUS, expected 0"
kill -0 "$first" 2>/dev/null || fail "the first meter did not survive the second"

expected=$'fatal\tClientWndProc() WM_CREATE\tInvalid value returned from subroutine'
for i in $(seq 50); do
  grep -qxF "$expected" "$WORK/errorpipe.log" && break
  sleep 0.1
done
cat "$WORK/errorpipe.log"
grep -qxF "$expected" "$WORK/errorpipe.log" || fail "no fatal report from the second instance"

kill -TERM "$first"
wait_status "$first" 20
[ "$STATUS" = 1 ] || fail "first meter ended with status $STATUS after SIGTERM, expected 1"
echo PASS
