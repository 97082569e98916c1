#!/usr/bin/env python3
"""The whole simulator process's speed: runs `bloomchain-sim --level L --seed S
--bot greedy` one process after another for each level and seed, and divides
the game time played (the simulator's --timing line) by the wall time of the
processes (start-up, loading, play and exit all counted).

    python3 bench/sim_speed.py [--sim PATH] [--levels 1,43,86] [--seeds 10] [--rounds 3]
"""
import argparse
import json
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", default=os.path.join(ROOT, "build", "bloomchain-sim"))
    ap.add_argument("--levels", default="1,43,86")
    ap.add_argument("--seeds", type=int, default=10)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--bot", default="greedy")
    a = ap.parse_args()
    levels = [int(x) for x in a.levels.split(",")]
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
