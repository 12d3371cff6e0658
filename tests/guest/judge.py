#!/usr/bin/env python3
"""Judges the guest's accuracy records (see accuracy.sh) and prints their table.

For each load beside the probe: "kept" is the load's processor time per second beside the probe
divided by the same load's alone (the mean of its runs alone before and after, in the same run and
state); "exact" is the guest's busy share while the full load ran alone, or a half load's own share
of the processors beside the probe; "reading" is the median of the probe's periods wholly inside the
load's steady run (from 0.3 s after its start, see in-unit.sh); "longest" is the longest period, in ms, that ended in it.
With --bench, each figure is the median over the runs, and nothing is judged.
--rows prints the rows the guest must measure: "state mode place load" a line; all of them with
--bench, else those with an expectation to meet. Only the rows of DIR/rows are judged; those that
missed are written to DIR/missed, in the same form.

Usage: judge.py DIR [--bench] | judge.py --rows [--bench]
"""
import statistics
import sys
from collections import defaultdict
from pathlib import Path

# What each place, state, counting mode and load must meet: "idle" is kept >= KEPT and the reading
# within POINTS of exact; "kept" is the first alone; kept is known only as well as the load's own
# runs alone agree (their spread, "noise", about 1 % in 3-second runs under emulation), so a kept
# within that of KEPT meets it; "figure" is measured by the bench only. The loads: full; half (half
# of every 10 ms); bursts (half the time, in 125 ms bursts). The modes: slow and normal counting as
# the ordinary user, and root's normal counting, whose idle group at the top of the hierarchy does
# not depend on app.slice's state (measured in S0 only).
# Held: at a full load, slow counting in every place and state, the user's normal counting beside
# another app and the desktop's services, where its counters' idle scope ranks with theirs, and
# root's against background work and system services, where only root's group is idle (its other
# rows are the bench's, for the stage's time); at a half load, the user's normal counting in the same
# places, and slow counting's cost everywhere: under emulation, where a wake-up comes 100-300 us
# late, it reads fine-grained loads up to 4 points off: low against other groups, high beside
# another app in S0, whose load shares the counters' group and takes the processor from a late
# counter that was due before it (this host reads the same shapes, and a load in its own group,
# within a point: bench/burst-shapes, bench/accuracy).
# Figures only: bursts, which the guest's own figures put 2-3 points under what both counting modes
# read there (the same shape on this host reads within half a point of its /proc/stat); the user's
# normal counting against background.slice (kept 0.97, the idle scope's small weight against
# background's 30) and system.slice (about a third taken, as the meter's notice says).
# Kept is held at 0.97 here, not at the 0.99 that bench/desktop's medians meet (0.990-1.008): under
# software emulation one short run's kept spreads by a point or two either way (0.985 and 1.008 in
# one stage's rows), which the load's runs alone do not show; halving or a share taken by weight
# still fails it by far.
KEPT, POINTS = 0.97, 3.0
# Kept is a cost, and under emulation it is the host's too: with other work keeping the host's
# processors more than this busy (percent, OUT/host-busy, from run.sh), the guest's virtual
# processors compete for them, a load's timed wakes come late and it does less work (kept 0.82-0.87
# beside a full load on every host processor). Then kept is printed but not held; the readings
# still are.
HOST_BUSY = 25
PLACES = ("app", "session", "background", "system")


def expected(place, mode, load):
    if mode == "slow":
        return {"full": "idle", "half": "kept"}.get(load, "figure")
    if mode == "normal":
        return "idle" if load in ("full", "half") and place in ("app", "session") else "figure"
    return "idle" if load == "full" and place in ("background", "system") else "figure"


EXPECTATIONS = {
    (place, state, mode, load): expected(place, mode, load)
    for place in PLACES
    for state in ("S0", "S1")
    for mode in ("slow", "normal", "root")
    for load in ("full", "half", "bursts")
    if mode != "root" or state == "S0"
}
PERIOD_MS = 500


def load_rows(out):
    rows = []
    for line in (out / "loads").read_text().splitlines():
        run, state, mode, place, load, t0, ts, t1, usage0, usage1, busy, total = line.split()[:12]
        rows.append(dict(run=run, state=state, mode=mode, place=place, load=load, ts=float(ts), t1=float(t1),
                         rate=(int(usage1) - int(usage0)) / 1e6 / (float(t1) - float(ts)),
                         busy=100 * int(busy) / max(int(total), 1)))
    return rows


def probe_periods(out, run, state, mode):
    """(start, end, reading) of each period, in the guest's wall time."""
    path = out / f"probe-{run}-{state}-{mode}"
    record = out / f"probe-{run}-{state}-{mode}.record"
    if not path.exists() or not record.exists():
        return []
    t0 = float(record.read_text().split()[0])
    periods, previous = [], None
    for line in path.read_text().splitlines():
        fields = line.split()
        if len(fields) < 4 or line.startswith("#"):
            continue
        end = int(fields[0]) / 1000
        start = previous if previous is not None else end - PERIOD_MS / 1000
        periods.append((t0 + start, t0 + end, float(fields[3])))
        previous = end
    return periods


def measure(out, nproc):
    rows = load_rows(out)
    alone = defaultdict(list)
    for r in rows:
        if r["mode"] == "alone":
            alone[(r["run"], r["state"], r["load"])].append(r)
    periods = {}
    figures = defaultdict(list)
    for r in rows:
        if r["mode"] == "alone":
            continue
        base = alone.get((r["run"], r["state"], r["load"]))
        key = (r["run"], r["state"], r["mode"])
        if key not in periods:
            periods[key] = probe_periods(out, *key)
        inside = [p for p in periods[key] if p[0] >= r["ts"] and p[1] <= r["t1"]]
        ending = [p[1] - p[0] for p in periods[key] if r["ts"] < p[1] <= r["t1"] + PERIOD_MS / 1000]
        if base:
            rates = [b["rate"] for b in base]
            kept = r["rate"] / statistics.mean(rates)
            noise = (max(rates) - min(rates)) / statistics.mean(rates)
            busy_alone = statistics.mean(b["busy"] for b in base)
        else:
            kept = busy_alone = noise = float("nan")
        exact = busy_alone if r["load"] == "full" else 100 * r["rate"] / nproc
        reading = statistics.median(p[2] for p in inside) if inside else float("nan")
        longest = 1000 * max(ending) if ending else float("nan")
        figures[(r["place"], r["state"], r["mode"], r["load"])].append((kept, reading, exact, longest, noise))
    return figures


def main():
    bench = "--bench" in sys.argv[1:]
    if sys.argv[1] == "--rows":
        for (place, state, mode, load), expectation in EXPECTATIONS.items():
            if bench or expectation != "figure":
                print(state, mode, place, load)
        return 0
    out = Path(sys.argv[1])
    nproc = int((out / "nproc").read_text())
    figures = measure(out, nproc)
    print(f"guest: {nproc} processors, cgroup v2, user 1000 in its user manager; probe --period {PERIOD_MS} in an app scope")
    print(f"{'place':11s} {'state':5s} {'mode':6s} {'load':4s} {'kept':>6s} {'noise':>5s} {'reading':>7s} {'exact':>6s} "
          f"{'error':>6s} {'longest':>7s} {'runs':>4s}  expectation")
    asked = {tuple(line.split()) for line in (out / "rows").read_text().splitlines() if line.strip()}
    busy_file = out / "host-busy"
    host_busy = int(busy_file.read_text()) if busy_file.exists() else 0
    hold_kept = host_busy <= HOST_BUSY
    if not hold_kept:
        print(f"the host's processors were {host_busy} % busy with other work: kept is not held")
    missed = []
    for key, expectation in EXPECTATIONS.items():
        place, state, mode, load = key
        if (state, mode, place, load) not in asked:
            continue
        runs = figures.get(key)
        if not runs:
            print(f"{place:11s} {state:5s} {mode:6s} {load:4s} no record")
            missed.append(key)
            continue
        kept, reading, exact, longest, noise = (statistics.median(r[i] for r in runs) for i in range(5))
        error = reading - exact
        verdict = ""
        if not bench and expectation in ("idle", "kept"):
            ok = (not hold_kept or kept >= KEPT - noise) and (expectation == "kept" or abs(error) <= POINTS)
            within = f", within {POINTS:g} points" if expectation == "idle" else ""
            verdict = "ok" if ok else f"MISSED (kept >= {KEPT} less the noise{within})"
            if not ok:
                missed.append(key)
        print(f"{place:11s} {state:5s} {mode:6s} {load:4s} {kept:6.3f} {noise:5.3f} {reading:7.1f} {exact:6.1f} "
              f"{error:+6.1f} {longest:7.0f} {len(runs):4d}  {expectation} {verdict}")
    (out / "missed").write_text("".join(f"{state} {mode} {place} {load}\n" for place, state, mode, load in missed))
    if not bench:
        print(f"accuracy and cost in the guest: {len(missed)} missed")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
