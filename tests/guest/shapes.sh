#!/usr/bin/env bash
# Slow counting against loads of one shape at a time (bench/burst-shapes): the probe in an app scope,
# each load of DIR/rows ("duty burst_ms" a line) on every processor in background.slice for SECONDS.
# Writes DIR/shapes: "duty burst ts t1 cpu_seconds" a load (its steady run, see in-unit.sh), and
# DIR/probe with its start in DIR/probe.t0.
# Usage (the ordinary user, in its user manager): shapes.sh DIR SECONDS
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/places.sh"
dir=$1 seconds=$2
systemd-run --user --scope --quiet --collect --unit=shapes-probe -- \
  "$GUEST/in-unit.sh" "$dir/probe.record" "$BIN/tarvo-probe" --slow --period 500 >"$dir/probe" 2>"$dir/probe.err" &
probe=$!
sleep 1.5
while read -r duty burst; do
  rm -f "$dir/record"
  systemd-run --user --scope --quiet --collect --slice=background.slice --unit="shape-$duty-$burst" -- \
    "$GUEST/in-unit.sh" "$dir/record" "$BIN/tarvo-loadgen" --duty "$duty" --burst "$burst" --seconds "$seconds"
  read -r _ ts t1 usage0 usage1 _ <"$dir/record"
  echo "$duty $burst $ts $t1 $(awk -v a="$usage0" -v b="$usage1" 'BEGIN { print (b - a) / 1e6 }')" >>"$dir/shapes"
  sleep 0.5
done <"$dir/rows"
kill -TERM "$probe"
wait "$probe"
cut -d' ' -f1 "$dir/probe.record" >"$dir/probe.t0"
