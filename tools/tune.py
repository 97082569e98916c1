#!/usr/bin/env python3
"""Plays the levels with the goal-aware bot and moves each level's knob
towards the middle of its designed band, writing tools/level_tuning.json and
regenerating the levels.

The knob is the limit (moves or seconds); for bomb levels the bomb timer; for
colour and ingredient levels the counts too when a level is won with most of
its limit to spare. Several simulator processes share the levels.

    python3 tools/tune.py [--seeds N] [--procs P] [--rounds R] [--levels A-B,C,...] [--sim PATH]
"""
import argparse
import csv
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import levels  # noqa: E402


def band(n):
    lo, hi = (0.90, 1.0) if n <= 10 else (0.60, 0.95) if n <= 40 else (0.40, 0.85) if n <= 80 else (0.25, 0.75)
    if n % 10 == 0:
        lo -= 0.15
    return lo, hi


def parse_levels(text):
    """"1-100" or "12,24,30-33" as a sorted list of level numbers."""
    out = set()
    for part in text.split(","):
        a, _, b = part.partition("-")
        out.update(range(int(a), int(b or a) + 1))
    return sorted(out)


def measure(sim, numbers, seeds, procs):
    """Win rate and means per level, from processes that share the levels."""
    out = {}
    with tempfile.TemporaryDirectory() as tmp:
        # One process a level at a time per slot keeps every core busy.
        queue = list(numbers)
        slots = []
        while queue or slots:
            while queue and len(slots) < procs:
                n = queue.pop(0)
                d = os.path.join(tmp, str(n))
                p = subprocess.Popen([sim, "--balance", "--levels", "%d-%d" % (n, n), "--seeds", str(seeds),
                                      "--jobs", "1", "--out", d], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
                slots.append((p, n, d))
            p, n, d = slots.pop(0)
            p.wait()
            with open(os.path.join(d, "balance.csv")) as f:
                for row in csv.DictReader(f):
                    out[int(row["level"])] = row
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seeds", type=int, default=60)
    ap.add_argument("--procs", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--levels", default="1-100")
    ap.add_argument("--sim", default=os.path.join(ROOT, "build", "bloomchain-sim"))
    a = ap.parse_args()
    numbers = parse_levels(a.levels)
    for rnd in range(a.rounds):
        levels.main()
        rows = measure(a.sim, numbers, a.seeds, a.procs)
        tuning = levels.load_tuning()
        changed = 0
        for n in numbers:
            row = rows[n]
            goal, size, colours, limit, layout, extra = levels.TABLE[n - 1]
            t = tuning.setdefault(n, {})
            rate = float(row["win_rate"])
            lo, hi = band(n)
            aim = (lo + hi) / 2 if n > 10 else 0.97
            margin = 0.04 if n > 10 else 0.0
            if lo + margin <= rate <= hi - margin or (n <= 10 and rate >= 0.93):
                continue
            base = int(limit.rstrip("s"))
            cur = int(t.get("limit", base))
            used = float(row["mean_used"])
            too_easy = rate > aim
            if goal == "bombs":
                timer = int(t.get("timer", int(extra.split("/")[1])))
                step = max(1, int(abs(rate - aim) * 8))
                timer = max(3, timer - step if too_easy else timer + step)
                t["timer"] = timer
            elif too_easy and goal in ("items", "collect") and used < 0.5 * cur:
                t["count"] = round(t.get("count", 1.0) * 1.4, 2)
            else:
                step = max(1, int(round(abs(rate - aim) * cur * 0.8)))
                new = cur - step if too_easy else cur + step
                new = max(max(5, base // 2), min(int(base * 2.5), new))
                if new == cur:
                    continue
                t["limit"] = new
            changed += 1
            print("level %d %s rate %.2f band %.2f-%.2f -> %s" % (n, goal, rate, lo, hi, t))
        with open(levels.TUNING, "w") as f:
            json.dump({str(k): v for k, v in sorted(tuning.items()) if v}, f, indent=1, sort_keys=True)
        levels.main()
        print("round %d: %d levels changed" % (rnd + 1, changed))
        if not changed:
            break


if __name__ == "__main__":
    main()
