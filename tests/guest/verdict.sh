# A test's verdict, as a line of $VERDICTS ("PASS name (N s)" or "FAIL name (N s): its last line"),
# its output in $RESULTS/NAME.log; bounded to 300 s. Sourced by the guest's drivers.
# Usage: verdict NAME COMMAND...
verdict() {
  local name=$1 start=$SECONDS
  shift
  if timeout 300 "$@" >"$RESULTS/$name.log" 2>&1; then
    echo "PASS $name ($((SECONDS - start)) s)" | tee -a "$RESULTS/verdicts"
  else
    echo "FAIL $name ($((SECONDS - start)) s): $(tail -n1 "$RESULTS/$name.log")" | tee -a "$RESULTS/verdicts"
  fi
}
