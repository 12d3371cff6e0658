#!/usr/bin/env bash
# tarvo-probe's command line: what it cannot do is refused with one line on standard error and
# status 2, and a change of period without an end is applied when --after says, not at once.
set -euo pipefail
PROBE=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

refused=(
  "--after 5"
  "--then-period 250"
  "--then-period 250 --after 10 --seconds 10"
  "--then-period 250 --after 12 --seconds 10"
  "--period 100 --period 200"
  "--seconds 1 --seconds 2"
  "--slow --slow"
  "--each --each"
  "--then-period 250 --then-period 300 --after 1"
  "--then-period 250 --after 1 --after 2"
)
for arguments in "${refused[@]}"; do
  status=0
  # shellcheck disable=SC2086 # the case's words are the arguments
  timeout 20 "$PROBE" $arguments >"$scratch/out" 2>"$scratch/err" || status=$?
  lines=$(wc -l <"$scratch/err")
  [ "$status" = 2 ] || fail "'$arguments' ended with $status, not 2"
  [ "$lines" = 1 ] || fail "'$arguments' wrote $lines lines on standard error: $(cat "$scratch/err")"
  [ -s "$scratch/out" ] && fail "'$arguments' measured: $(head -2 "$scratch/out")"
done

# No --seconds: the change waits its two seconds. The first period line after "# applied" was
# printed after the change, so its elapsed time is at least the --after.
out=$scratch/run
"$PROBE" --period 100 --then-period 200 --after 2 >"$out" &
probe=$!
for _ in $(seq 600); do
  grep -A1 '^# applied' "$out" | grep -q '^[0-9]' && break
  sleep 0.1
done
kill "$probe" 2>/dev/null || true
wait "$probe" || true
first_after=$(grep -A1 '^# applied' "$out" | sed -n 2p | cut -d' ' -f1)
if [ -z "$first_after" ]; then
  fail "no period line after '# applied' within a minute: $(head -3 "$out")"
elif [ "$first_after" -lt 2000 ]; then
  fail "the change was applied at once: the first period after it ended at ${first_after} ms"
fi
# A whole run with a change inside it still works.
lines=$(timeout 30 "$PROBE" --period 200 --then-period 100 --after 1 --seconds 2 | grep -c '^# applied' || true)
[ "$lines" = 1 ] || fail "--then-period 100 --after 1 --seconds 2 applied $lines times"
[ "$failures" = 0 ] && echo "every refusal and the timed change held"
[ "$failures" = 0 ]
