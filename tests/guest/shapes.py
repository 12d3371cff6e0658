#!/usr/bin/env python3
"""The table of bench/burst-shapes: for each load shape, the load's own share of the processors and
the probe's mean reading over the periods wholly inside the load's steady run, in each DIR given
(LABEL=DIR, as written by tests/guest/shapes.sh or the bench's host part: DIR/shapes, DIR/probe,
DIR/probe.t0, DIR/nproc).

Usage: shapes.py LABEL=DIR...
"""
import statistics
import sys
from pathlib import Path

PERIOD_MS = 500


def measure(out):
    nproc = int((out / "nproc").read_text())
    t0 = float((out / "probe.t0").read_text())
    periods, previous = [], None
    for line in (out / "probe").read_text().splitlines():
        fields = line.split()
        if len(fields) < 4 or not fields[0].isdigit():
            continue
        end = int(fields[0]) / 1000
        start = previous if previous is not None else end - PERIOD_MS / 1000
        periods.append((t0 + start, t0 + end, float(fields[3])))
        previous = end
    rows = {}
    for line in (out / "shapes").read_text().splitlines():
        duty, burst, ts, t1, cpu = line.split()
        ts, t1 = float(ts), float(t1)
        inside = [p[2] for p in periods if p[0] >= ts and p[1] <= t1]
        share = 100 * float(cpu) / (t1 - ts) / nproc
        reading = statistics.mean(inside) if inside else float("nan")
        rows[(duty, burst)] = (share, reading, len(inside))
    return nproc, rows


def main():
    places = [(arg.split("=", 1)[0], Path(arg.split("=", 1)[1])) for arg in sys.argv[1:]]
    measured = [(label, *measure(out)) for label, out in places]
    print("slow counting, probe --period 500; load: its own share of the processors; error: mean reading - load")
    print(f"{'duty':>4s} {'burst':>6s}" + "".join(f"  {label + f' ({n} processors)':>28s}" for label, n, _ in measured))
    print(f"{'':>4s} {'':>6s}" + "".join(f"  {'load':>8s} {'reading':>8s} {'error':>6s}    " for _ in measured))
    for key in measured[0][2]:
        line = f"{key[0]:>4s} {key[1] + ' ms':>6s}"
        for _, _, rows in measured:
            share, reading, _ = rows.get(key, (float("nan"),) * 3)
            line += f"  {share:8.1f} {reading:8.1f} {reading - share:+6.1f}    "
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
