#!/usr/bin/env bash
# The guest stage: builds (or finds cached) the Debian 12 guest, boots it with the build's binaries
# and this tree's scripts in its shares, and judges what it measured. The results stay in
# BUILD_DIR/guest-test or BUILD_DIR/guest-bench (the guest's log, each test's output, the console).
#   run.sh [--bench RUNS SECONDS | --shapes SECONDS FILE] [BUILD_DIR]    (BUILD_DIR defaults to the tree's build/)
# --bench: the full accuracy table, the medians of RUNS runs of SECONDS-second loads, judged
# against nothing (bench/desktop). --shapes: slow counting against the loads of FILE ("duty burst_ms"
# a line), SECONDS each, recorded in BUILD_DIR/guest-shapes (bench/burst-shapes).
# A row that misses in the test's boot is measured again in a second one (BUILD_DIR/guest-again).
# Status 0 passed, 1 failed, 77 skipped (one line saying why).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# The tests' loads run 3 s each, once.
mode=test runs=1 seconds=3 limit=900
if [ "${1:-}" = --bench ]; then
  mode=bench runs=$2 seconds=$3
  limit=$((300 + runs * 80 * (seconds + 2)))
  shift 3
elif [ "${1:-}" = --shapes ]; then
  mode=shapes seconds=$2 shapes=$3
  limit=$((300 + $(wc -l <"$shapes") * (seconds + 2)))
  shift 3
fi
build=$(cd "${1:-$root/build}" && pwd) || exit 1

for program in tarvo tarvo-errorpipe tarvo-probe tarvo-loadgen; do
  [ -x "$build/$program" ] || { echo "skipped: no $program in $build to run in the guest"; exit 77; }
done
start=$SECONDS
# The package the guest installs, built from this build as a release would be.
package=$build/guest-package
rm -rf "$package"
if ! (cd "$build" && cpack -G DEB -B "$package" >"$build/guest-package.log" 2>&1); then
  echo "cpack could not build the package; see $build/guest-package.log"
  exit 1
fi
image=$("$here/image.sh" "$package"/tarvo_*.deb 2>"$build/guest-image.log")
status=$?
if [ "$status" = 77 ]; then
  echo "skipped: $(tail -n1 "$build/guest-image.log")"
  exit 77
elif [ "$status" != 0 ]; then
  echo "FAIL: the guest's image: $(tail -n1 "$build/guest-image.log")"
  exit 1
fi
built=$((SECONDS - start)) # the package and the image

# "busy total" ticks so far of the processors this stage may run on (their lines of /proc/stat).
host_ticks() {
  awk 'FNR == NR { if ($1 == "Cpus_allowed_list:") { n = split($2, r, ",")
          for (i = 1; i <= n; i++) { m = split(r[i], e, "-"); for (c = e[1]; c <= (m > 1 ? e[2] : e[1]); c++) mine["cpu" c] = 1 } }
          next }
      $1 in mine { busy += $2 + $3 + $4 + $7 + $8 + $9; total += $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9 }
      END { print busy, total }' /proc/self/status /proc/stat
}
# others_busy TICKS0 TICKS1 TIMES0 TIMES1: the percent of this stage's processors' time that other
# work kept busy between two host_ticks, less this shell's children's own processor time between
# two outputs of bash's times (written by the shell itself: a subshell's times are its own).
others_busy() {
  awk -v a="$1" -v b="$2" 'function own(file,   line, i, t, s) {
          getline line <file; getline line <file; split(line, f, " ")
          for (i = 1; i <= 2; i++) { split(f[i], t, /[ms]/); s += t[1] * 60 + t[2] }
          return s }
      BEGIN { split(a, x, " "); split(b, y, " "); total = (y[2] - x[2]) / 100
          others = (y[1] - x[1]) / 100 - (own(ARGV[2]) - own(ARGV[1]))
          printf "%.0f\n", (total > 0 && others > 0) ? 100 * others / total : 0 }' "$3" "$4"
}

# One boot: the guest runs the tests of MODE (test: all of them; bench: the accuracy table alone;
# again: the accuracy rows of ROWS alone) and its records are judged. Status as the stage's.
boot_and_judge() { # OUT MODE ROWS
  local out=$1 mode=$2 rows=$3 status boot_start=$SECONDS
  rm -rf "$out"
  mkdir -p "$out"
  echo "$mode $runs $seconds" >"$out/mode"
  cp "$rows" "$out/rows"
  local ticks0 ticks1
  times >"$out/times0"
  ticks0=$(host_ticks)
  "$here/boot.sh" "$image" "$root" "$build" "$out" "$limit" 2>"$out/boot.err"
  status=$?
  ticks1=$(host_ticks)
  times >"$out/times1"
  # How busy other work kept this stage's processors while the guest ran (the emulator's own time
  # left out): the judge does not hold the loads' kept when others competed with the guest.
  others_busy "$ticks0" "$ticks1" "$out/times0" "$out/times1" >"$out/host-busy"
  if [ "$status" = 77 ]; then
    echo "skipped: $(tail -n1 "$out/boot.err")"
    return 77
  fi
  [ -s "$out/boot.err" ] && cat "$out/boot.err"
  echo "guest: boot and run $((SECONDS - boot_start)) s ($(cat "$out/accel" 2>/dev/null)); results in $out"
  [ -f "$out/verdicts" ] && cat "$out/verdicts"
  [ -f "$out/realtime.log" ] && grep -h '^with' "$out/realtime.log"
  [ -f "$out/problems" ] && { echo "problems:"; cat "$out/problems"; status=1; }
  if [ "$mode" = shapes ]; then
    [ -s "$out/shapes" ] || { echo "no shapes records (see $out/shapes.log)"; status=1; }
  elif [ -s "$out/loads" ]; then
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
  return "$status"
}

echo "guest: package and image ${built} s"
out=$build/guest-$mode
if [ "$mode" = shapes ]; then
  cp "$shapes" "$build/guest-rows"
else
  python3 "$here/judge.py" --rows $([ "$mode" = bench ] && echo --bench) >"$build/guest-rows"
fi
boot_and_judge "$out" "$mode" "$build/guest-rows"
status=$?
# A 3-second run's kept under emulation spreads by a point or two from chance alone; a row that
# missed while everything else passed is measured once more, in a boot of its own, and the stage
# fails only if it misses again. A real miss (halving, a share taken by weight) misses both times.
if [ "$mode" = test ] && [ "$status" = 1 ] && [ -s "$out/missed" ] && ! grep -q '^FAIL' "$out/verdicts" &&
  [ ! -f "$out/problems" ]; then
  echo "guest: $(wc -l <"$out/missed") row(s) missed; measured again:"
  boot_and_judge "$build/guest-again" again "$out/missed"
  status=$?
fi
exit "$status"
