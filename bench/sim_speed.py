#!/usr/bin/env python3
"""The whole simulator process's speed: runs `bloomchain-sim --level L --seed S
--bot greedy` one process after another for each level and seed, and divides
the game time played (the simulator's --timing line) by the wall time of the
processes (start-up, loading, play and exit all counted).

    python3 bench/sim_speed.py [--sim PATH] [--levels 1,43,86] [--seeds 10] [--rounds 3]

With --instructions it counts the instructions of the same processes instead
(a figure the machine's load does not move): through `perf stat` where the
processor's counters can be read, else under valgrind's callgrind (slow, run
in parallel over --jobs processes).
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def perf_counts():
    """Whether perf can read the instructions counter here."""
    try:
        p = subprocess.run(["perf", "stat", "-x,", "-e", "instructions:u", "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    except OSError:
        return False
    return p.returncode == 0 and re.match(r"^\d+,", p.stderr.strip().splitlines()[-1] if p.stderr.strip() else "") is not None


def instructions(cmd, use_perf):
    if use_perf:
        p = subprocess.run(["perf", "stat", "-x,", "-e", "instructions:u"] + cmd,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        return int(p.stderr.strip().splitlines()[-1].split(",")[0])
    p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"Collected : (\d+)", p.stderr)
    if p.returncode != 0 or not m:
        sys.exit("%s: status %d\n%s" % (" ".join(cmd), p.returncode, p.stderr))
    return int(m.group(1))


def count_instructions(a, levels):
    use_perf = perf_counts()
    cmds = [[a.sim, "--level", str(level), "--seed", str(seed), "--bot", a.bot]
            for seed in range(1, a.seeds + 1) for level in levels]
    with concurrent.futures.ThreadPoolExecutor(max_workers=1 if use_perf else a.jobs) as pool:
        counts = list(pool.map(lambda c: instructions(c, use_perf), cmds))
    print("%d processes: %.2f M instructions a process (%s)"
          % (len(counts), sum(counts) / len(counts) / 1e6, "perf stat" if use_perf else "callgrind"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", default=os.path.join(ROOT, "build", "bloomchain-sim"))
    ap.add_argument("--levels", default="1,43,86")
    ap.add_argument("--seeds", type=int, default=10)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--bot", default="greedy")
    ap.add_argument("--instructions", action="store_true")
    ap.add_argument("--jobs", type=int, default=4)
    a = ap.parse_args()
    levels = [int(x) for x in a.levels.split(",")]
    if a.instructions:
        return count_instructions(a, levels)
    for r in range(a.rounds):
        game = wall = 0.0
        runs = 0
        for seed in range(1, a.seeds + 1):
            for level in levels:
                cmd = [a.sim, "--level", str(level), "--seed", str(seed), "--bot", a.bot, "--timing"]
                start = time.perf_counter()
                p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                wall += time.perf_counter() - start
                if p.returncode != 0:
                    sys.exit("%s: status %d\n%s" % (" ".join(cmd), p.returncode, p.stderr))
                game += json.loads(p.stderr.strip().splitlines()[-1])["gameSeconds"]
                runs += 1
        print("round %d: %d games, %.1f game s in %.3f s: %.0fx real time, %.1f ms a process"
              % (r + 1, runs, game, wall, game / wall, wall / runs * 1e3))


if __name__ == "__main__":
    main()
