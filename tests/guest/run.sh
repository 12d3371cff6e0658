#!/usr/bin/env bash
# The guest stage: builds (or finds cached) the Debian 12 guest, boots it with the build's binaries
# and this tree's scripts in its shares, and judges what it measured. The results stay in
# BUILD_DIR/guest (the guest's log, each test's output, the console).
#   run.sh [--bench] [BUILD_DIR]    (BUILD_DIR defaults to the tree's build/)
# --bench: the full accuracy table, medians of 3 longer runs, judged against nothing.
# Status 0 passed, 1 failed, 77 skipped (one line saying why).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
mode=test limit=900
if [ "${1:-}" = --bench ]; then
  mode=bench limit=2400
  shift
fi
build=$(cd "${1:-$root/build}" && pwd) || exit 1

for program in tarvo tarvo-errorpipe tarvo-probe tarvo-loadgen; do
  [ -x "$build/$program" ] || { echo "skipped: no $program in $build to run in the guest"; exit 77; }
done
start=$SECONDS
image=$("$here/image.sh" "$build" 2>"$build/guest-image.log")
status=$?
if [ "$status" != 0 ]; then
  echo "skipped: $(tail -n1 "$build/guest-image.log")"
  [ "$status" = 77 ] && exit 77
  exit 1
fi
built=$((SECONDS - start))

out=$build/guest
rm -rf "$out"
mkdir -p "$out"
echo "$mode" >"$out/mode"
boot_start=$SECONDS
"$here/boot.sh" "$image" "$root" "$build" "$out" "$limit" 2>"$out/boot.err"
status=$?
if [ "$status" = 77 ]; then
  echo "skipped: $(tail -n1 "$out/boot.err")"
  exit 77
fi
[ -s "$out/boot.err" ] && cat "$out/boot.err"
echo "guest: image ${built} s, boot and run $((SECONDS - boot_start)) s ($(cat "$out/accel" 2>/dev/null)); results in $out"
[ -f "$out/verdicts" ] && cat "$out/verdicts"
[ -f "$out/problems" ] && { echo "problems:"; cat "$out/problems"; status=1; }
if [ -s "$out/loads" ]; then
  if [ "$mode" = bench ]; then
    python3 "$here/judge.py" "$out" --bench || status=1
  else
    python3 "$here/judge.py" "$out" || status=1
  fi
else
  echo "no accuracy records (see $out/guest.log)"
  status=1
fi
grep -q '^FAIL' "$out/verdicts" 2>/dev/null && status=1
if [ "$status" != 0 ]; then
  echo "--- guest log:"
  tail -n 30 "$out/guest.log" 2>/dev/null
fi
exit "$status"
