#!/usr/bin/env python3
"""Builds the balancing report with many seeds quickly: one simulator process
per level (each plays its level's seeds), the rows merged into DIR/balance.csv
and the plot drawn by the simulator from it. The figures equal those of one
`bloomchain-sim --balance` run with the same seeds.

    python3 tools/balance_report.py [--seeds N] [--procs P] [--out DIR] [--sim PATH]
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tune  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seeds", type=int, default=1000)
    ap.add_argument("--procs", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    ap.add_argument("--levels", default="1-100")
    ap.add_argument("--out", default=os.path.join(tune.ROOT, "docs", "balance"))
    ap.add_argument("--sim", default=os.path.join(tune.ROOT, "build", "bloomchain-sim"))
    a = ap.parse_args()
    numbers = tune.parse_levels(a.levels)
    start = time.time()
    rows = tune.measure(a.sim, numbers, a.seeds, a.procs)
    seconds = time.time() - start
    os.makedirs(a.out, exist_ok=True)
    fields = list(next(iter(rows.values())).keys())
    with open(os.path.join(a.out, "balance.csv"), "w") as f:
        f.write(",".join(fields) + "\n")
        for n in numbers:
            f.write(",".join(rows[n][k] for k in fields) + "\n")
    subprocess.run([a.sim, "--plot", a.out], check=True)
    games = len(numbers) * a.seeds
    outside = [n for n in numbers if rows[n]["in_band"] != "yes"]
    print("%d games in %.1f s on %d processes (%.1f games/s); outside their band: %s"
          % (games, seconds, a.procs, games / seconds, outside or "none"))


if __name__ == "__main__":
    main()
