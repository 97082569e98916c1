#!/usr/bin/env python3
"""Records the golden games again and writes their manifest.

Each game is a replay of the simulator; the manifest holds, per game, the FNV-1a
hash of its step lines and of its final state line as the replay prints them.
The suite replays every game and checks both. Record again only when the rules
change on purpose, and say why in the commit.

    python3 tools/golden.py [--sim PATH] [--manifest-only]
"""
import argparse
import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOLDEN = os.path.join(ROOT, "tests", "golden")

# name: the simulator's arguments (a script sits beside the replay as NAME.script).
GAMES = {
    "score_greedy_win": ["--level", "3", "--seed", "5", "--bot", "greedy"],
    "blocks_smart": ["--level", "6", "--seed", "2", "--bot", "smart"],
    "items_random": ["--level", "15", "--seed", "3", "--bot", "random"],
    "ingredients_greedy": ["--level", "21", "--seed", "4", "--bot", "greedy"],
    "bombs_greedy": ["--level", "27", "--seed", "6", "--bot", "greedy"],
    "ingredients_random_loss": ["--level", "24", "--seed", "7", "--bot", "random"],
    "cages_boosts_script": ["--level", "11", "--seed", "8"],
    "score_continue_from_map": ["--level", "1", "--seed", "9", "--from-map"],
}


def fnv1a(text):
    h = 0xcbf29ce484222325
    for b in text.encode():
        h ^= b
        h = (h * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", default=os.path.join(ROOT, "build", "bloomchain-sim"))
    ap.add_argument("--manifest-only", action="store_true")
    a = ap.parse_args()
    rows = []
    for name, args in sorted(GAMES.items()):
        replay = os.path.join(GOLDEN, name + ".replay")
        if not a.manifest_only:
            script = os.path.join(GOLDEN, name + ".script")
            extra = ["--script", script] if os.path.exists(script) else []
            subprocess.run([a.sim] + args + extra + ["--record", replay], check=True, stdout=subprocess.DEVNULL)
        lines = subprocess.run([a.sim, "--replay", replay], check=True, capture_output=True, text=True).stdout.splitlines()
        steps = "\n".join(l for l in lines if l.startswith('{"event":"step"'))
        final = lines[-1]
        state = final.split('"state":"', 1)[1].split('"', 1)[0]
        rows.append("%s %016x %016x %s" % (name, fnv1a(steps), fnv1a(final), state))
    with open(os.path.join(GOLDEN, "manifest.txt"), "w") as f:
        f.write("# game, hash of its step lines, hash of its final state line, final state (tools/golden.py)\n")
        f.write("\n".join(rows) + "\n")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
