#!/usr/bin/env python3
"""Writes data/Levels/1.txt .. 100.txt from the design table below.

Each row of the table is one level: its goal, board, colours, limit and what
stands on the board. Layouts are drawn from named patterns, mirrored left to
right so boards look made rather than random. Limits and star thresholds come
from the table, corrected by tools/level_tuning.json (written by
tools/tune.py from a balancing run), so tuning never edits the table itself.

    python3 tools/levels.py            # writes the levels
    python3 tools/levels.py --check    # only checks they are up to date
"""
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "data", "Levels")
TUNING = os.path.join(ROOT, "tools", "level_tuning.json")

SCORE, COLLECT, ITEMS, BLOCKS, CAGES, BOMBS = range(6)
GOALS = {"score": SCORE, "collect": COLLECT, "items": ITEMS, "blocks": BLOCKS, "cages": CAGES, "bombs": BOMBS}

# Design table. Columns:
#   goal, cols x rows, colours, limit ("25" moves or "60s" seconds), layout, extra
# layout: comma-separated features
#   shape:NAME     holes that give the board a shape (corners, diamond, notch, pillars, ring, hourglass, steps)
#   blocks:NAME    block layers under pieces (bottom2, bottom3, centre, checker, all, frame, band)
#   double:NAME    the same with double layers (61)
#   cages:N        N caged cells, mirrored; cagesOnBlocks:N puts them over block layers (23)
#   solid:NAME     solid blocks (14): wall, pairs, bottomwall; dsolid:NAME double solid (15)
#   stone:NAME     undestroyable blocks (17): pillars, centre, sides
#   thrive:N       N thriving blocks (18)
# extra: stars=STARGOAL (score levels: 1-3), cage=HP, collect=COUNTS, items=COLOURS:COUNTS, bombs=N/TIMER
TABLE = [
    # 1-10: the chain on plain boards, then blocks and a shaped board
    ("score", "5x5", 3, "12", "", "stars=1"),
    ("score", "6x6", 3, "14", "", "stars=1"),
    ("score", "6x7", 3, "15", "", "stars=2"),
    ("score", "7x7", 4, "16", "", "stars=1"),
    ("score", "7x7", 4, "18", "", "stars=2"),
    ("blocks", "6x7", 3, "16", "blocks:bottom2", ""),
    ("blocks", "7x7", 4, "18", "blocks:centre", ""),
    ("score", "7x8", 4, "18", "shape:corners", "stars=2"),
    ("blocks", "7x8", 4, "20", "shape:corners,blocks:bottom3", ""),
    ("score", "7x8", 4, "20", "shape:notch", "stars=3"),
    # 11-20: cages, then collecting colours
    ("cages", "7x7", 4, "18", "cages:8", "cage=1"),
    ("cages", "7x8", 4, "20", "cages:12", "cage=1"),
    ("blocks", "7x8", 4, "20", "blocks:checker", ""),
    ("cages", "7x8", 4, "22", "cages:12", "cage=2"),
    ("items", "7x7", 4, "18", "", "items=0:20"),
    ("items", "7x8", 4, "20", "", "items=1,2:15,15"),
    ("score", "8x8", 4, "22", "shape:diamond", "stars=2"),
    ("items", "7x8", 4, "22", "shape:corners", "items=0,3:20,20"),
    ("blocks", "7x8", 4, "22", "double:bottom2", ""),
    ("blocks", "8x8", 4, "24", "blocks:centre,double:band", ""),
    # 21-30: ingredients, solid blocks, bombs
    ("collect", "7x8", 4, "20", "", "collect=2"),
    ("collect", "7x8", 4, "22", "", "collect=3"),
    ("blocks", "7x8", 4, "22", "solid:pairs,blocks:bottom2", ""),
    ("collect", "7x8", 4, "24", "shape:corners", "collect=2,2"),
    ("score", "8x8", 4, "22", "solid:wall", "stars=2"),
    ("cages", "7x8", 4, "22", "cages:6,solid:pairs", "cage=2"),
    ("bombs", "7x8", 4, "20", "", "bombs=3/12"),
    ("bombs", "7x8", 4, "22", "", "bombs=4/10"),
    ("items", "8x8", 4, "22", "solid:pairs", "items=2:30"),
    ("blocks", "8x8", 4, "24", "shape:notch,double:bottom3,solid:pairs", ""),
    # 31-40: the clock, undestroyable blocks, stronger cages, five colours
    ("score", "7x8", 4, "60s", "", "stars=1"),
    ("score", "7x8", 4, "60s", "shape:corners", "stars=2"),
    ("blocks", "7x8", 4, "24", "stone:pillars,blocks:bottom2", ""),
    ("cages", "7x8", 4, "24", "cages:8,stone:sides", "cage=3"),
    ("score", "8x8", 5, "22", "", "stars=1"),
    ("collect", "8x8", 4, "24", "stone:pillars", "collect=2,2"),
    ("items", "8x8", 5, "24", "", "items=0,1:18,18"),
    ("blocks", "8x8", 5, "60s", "blocks:bottom3", ""),
    ("bombs", "8x8", 4, "22", "solid:pairs", "bombs=4/10"),
    ("cages", "8x9", 5, "26", "cagesOnBlocks:8,shape:corners", "cage=3"),
    # 41-50: double solid and thriving blocks, then mixes
    ("blocks", "8x8", 5, "24", "dsolid:pairs,blocks:bottom2", ""),
    ("score", "8x8", 5, "24", "dsolid:wall", "stars=2"),
    ("blocks", "8x8", 5, "26", "thrive:2,blocks:centre", ""),
    ("collect", "8x8", 5, "26", "thrive:2", "collect=3"),
    ("cages", "8x8", 5, "26", "cages:10,thrive:2", "cage=2"),
    ("items", "8x8", 5, "26", "shape:hourglass", "items=2,4:16,16"),
    ("bombs", "8x8", 5, "24", "", "bombs=5/10"),
    ("blocks", "8x9", 5, "28", "double:all", ""),
    ("score", "8x9", 5, "90s", "shape:ring", "stars=2"),
    ("collect", "8x9", 5, "28", "shape:steps,stone:pillars", "collect=2,2,2"),
    # 51-60
    ("cages", "8x9", 5, "26", "cagesOnBlocks:10", "cage=3"),
    ("blocks", "8x9", 5, "26", "shape:diamond,double:centre", ""),
    ("items", "8x9", 5, "60s", "", "items=1,3:20,20"),
    ("bombs", "8x9", 5, "26", "solid:pairs", "bombs=5/9"),
    ("score", "9x9", 5, "26", "stone:centre", "stars=2"),
    ("blocks", "8x9", 5, "28", "thrive:3,double:bottom3", ""),
    ("collect", "8x9", 5, "28", "solid:pairs", "collect=3,3"),
    ("cages", "9x9", 5, "28", "cages:12,dsolid:pairs", "cage=3"),
    ("items", "8x9", 5, "28", "thrive:2", "items=0,2,4:14,14,14"),
    ("blocks", "9x9", 5, "30", "shape:ring,blocks:frame,dsolid:pairs", ""),
    # 61-70
    ("bombs", "8x9", 5, "75s", "", "bombs=5/12"),
    ("score", "9x9", 5, "26", "shape:hourglass", "stars=3"),
    ("collect", "9x9", 5, "28", "thrive:3", "collect=3,2"),
    ("blocks", "9x9", 5, "28", "stone:sides,blocks:bottom3", ""),
    ("cages", "9x9", 5, "28", "cages:10,thrive:3", "cage=4"),
    ("items", "9x9", 5, "28", "solid:wall", "items=1,3:24,24"),
    ("bombs", "9x9", 5, "26", "stone:pillars", "bombs=6/10"),
    ("blocks", "9x9", 5, "90s", "double:bottom3,thrive:2", ""),
    ("collect", "9x9", 5, "30", "shape:notch,dsolid:pairs", "collect=2,2,2"),
    ("cages", "9x9", 5, "30", "cagesOnBlocks:12,stone:centre", "cage=4"),
    # 71-80
    ("score", "9x9", 5, "90s", "thrive:3", "stars=2"),
    ("blocks", "9x9", 5, "28", "shape:steps,double:all", ""),
    ("items", "9x9", 5, "28", "dsolid:wall", "items=0,4:22,22"),
    ("bombs", "9x9", 5, "28", "thrive:2", "bombs=6/9"),
    ("collect", "9x9", 5, "30", "stone:sides", "collect=3,3"),
    ("cages", "9x9", 5, "30", "cages:14,solid:pairs", "cage=4"),
    ("blocks", "9x9", 5, "30", "thrive:4,double:band,blocks:bottom2", ""),
    ("items", "9x9", 5, "75s", "shape:ring", "items=2,3:24,24"),
    ("bombs", "9x9", 5, "28", "shape:diamond", "bombs=6/10"),
    ("collect", "9x9", 5, "32", "shape:hourglass,thrive:2", "collect=2,2,2,2"),
    # 81-90: six colours
    ("score", "9x9", 6, "28", "", "stars=2"),
    ("blocks", "9x9", 6, "30", "double:bottom3", ""),
    ("cages", "9x9", 6, "30", "cages:10", "cage=3"),
    ("items", "9x9", 6, "30", "", "items=0,1:20,20"),
    ("collect", "9x9", 6, "30", "", "collect=3,2"),
    ("bombs", "9x9", 6, "28", "", "bombs=5/12"),
    ("blocks", "9x9", 6, "90s", "shape:corners,double:centre,thrive:2", ""),
    ("cages", "9x9", 6, "32", "cagesOnBlocks:12,stone:pillars", "cage=4"),
    ("items", "9x9", 6, "30", "dsolid:pairs,thrive:2", "items=3,5:18,18"),
    ("collect", "9x9", 6, "32", "shape:ring,stone:sides", "collect=2,2,2"),
    # 91-100: everything together
    ("blocks", "9x9", 6, "30", "shape:diamond,double:bottom3,dsolid:pairs", ""),
    ("bombs", "9x9", 6, "30", "thrive:3", "bombs=6/11"),
    ("score", "9x9", 6, "90s", "shape:hourglass,stone:centre", "stars=2"),
    ("cages", "9x9", 6, "32", "cagesOnBlocks:14,thrive:2", "cage=5"),
    ("items", "9x9", 6, "32", "shape:steps,solid:wall", "items=0,2,4:16,16,16"),
    ("collect", "9x9", 6, "32", "thrive:3,dsolid:pairs", "collect=3,3"),
    ("blocks", "9x9", 6, "32", "stone:sides,blocks:frame,thrive:3", ""),
    ("bombs", "9x9", 6, "90s", "shape:notch", "bombs=6/14"),
    ("cages", "9x9", 6, "32", "cages:14,dsolid:wall", "cage=5"),
    ("blocks", "9x9", 6, "32", "shape:ring,double:band,blocks:bottom2,thrive:3,stone:pillars", ""),
]

# Score one move earns on average with this many colours (the bot's chains),
# before a balancing run measured the level itself.
SCORE_PER_MOVE = {3: 230, 4: 180, 5: 140, 6: 120}


def mirror(cells, cols, c, r, token):
    cells[r][c] = token
    cells[r][cols - 1 - c] = token


def shape(cells, cols, rows, name):
    h = "00"
    if name == "corners":
        for c, r in [(0, 0), (0, rows - 1)]:
            mirror(cells, cols, c, r, h)
    elif name == "notch":
        for r in range(rows // 2 - 1, rows // 2 + 1):
            mirror(cells, cols, 0, r, h)
    elif name == "diamond":
        for r in range(rows):
            d = min(r, rows - 1 - r)
            for c in range(max(0, 2 - d)):
                mirror(cells, cols, c, r, h)
    elif name == "pillars":
        for r in range(2, rows - 2):
            mirror(cells, cols, 2, r, h)
    elif name == "ring":
        mid_c, mid_r = cols // 2, rows // 2
        for c in range(mid_c - (1 if cols % 2 else 1), mid_c + 1):
            for r in (mid_r - 1, mid_r):
                mirror(cells, cols, c if c < cols // 2 else cols - 1 - c, r, h)
    elif name == "hourglass":
        mid = rows // 2
        for c in range(2):
            for r in (mid - 1, mid):
                mirror(cells, cols, c, r, h)
        mirror(cells, cols, 0, mid - 2, h)
        mirror(cells, cols, 0, mid + 1, h)
    elif name == "steps":
        # Top corners cut as a staircase.
        for r in range(2):
            for c in range(2 - r):
                mirror(cells, cols, c, r, h)
    else:
        raise ValueError("unknown shape " + name)


def region(cols, rows, name):
    """The cells of a named region, before holes are taken out."""
    out = []
    for r in range(rows):
        for c in range(cols):
            edge = min(c, cols - 1 - c)
            if name == "bottom2" and r >= rows - 2:
                out.append((c, r))
            elif name == "bottom3" and r >= rows - 3:
                out.append((c, r))
            elif name == "centre" and 2 <= r <= rows - 3 and edge >= 2:
                out.append((c, r))
            elif name == "checker" and r >= rows // 2 - 1 and (c + r) % 2 == 0:
                out.append((c, r))
            elif name == "all":
                out.append((c, r))
            elif name == "frame" and (r in (0, rows - 1) or edge == 0 or r >= rows - 2):
                out.append((c, r))
            elif name == "band" and r in (rows // 2, rows // 2 + 1):
                out.append((c, r))
    return out


def spots(cols, rows, n, rows_from, rows_to, seed):
    """n cells, mirrored in pairs, in a band of rows, spread by a fixed pattern."""
    picked = []
    half = (cols + 1) // 2
    order = []
    for r in range(rows_from, rows_to + 1):
        for c in range(half):
            order.append((c, r))
    # A fixed stride walk through the band so spots scatter without randomness.
    stride = 7 + 2 * (seed % 3)
    i = seed % max(1, len(order))
    seen = set()
    while len(picked) < n and len(seen) < len(order):
        c, r = order[i % len(order)]
        i += stride
        if (c, r) in seen:
            i += 1
            continue
        seen.add((c, r))
        picked.append((c, r))
        if len(picked) < n and c != cols - 1 - c:
            picked.append((cols - 1 - c, r))
    return picked[:n]


def build_grid(level, cols, rows, layout):
    cells = [["11"] * cols for _ in range(rows)]
    feats = [f.split(":") for f in layout.split(",") if f]
    for kind, arg in feats:
        if kind == "shape":
            shape(cells, cols, rows, arg)

    def playable(c, r):
        return cells[r][c] != "00"

    def put(c, r, first=None, second=None):
        if not playable(c, r):
            return
        t = cells[r][c]
        cells[r][c] = (first or t[0]) + (second or t[1])

    for kind, arg in feats:
        if kind == "blocks":
            for c, r in region(cols, rows, arg):
                put(c, r, first="2")
        elif kind == "double":
            for c, r in region(cols, rows, arg):
                put(c, r, first="6")
    for kind, arg in feats:
        if kind in ("solid", "dsolid"):
            tok = "4" if kind == "solid" else "5"
            if arg == "wall":
                r = rows // 2 + 1
                for c in range(cols):
                    if c not in (cols // 2, 0, cols - 1):
                        put(c, r, second=tok)
            elif arg == "pairs":
                for c, r in [(1, rows - 2), (cols - 2, rows - 2), (1, rows - 1), (cols - 2, rows - 1)]:
                    put(c, r, second=tok)
            elif arg == "bottomwall":
                for c in range(1, cols - 1):
                    put(c, rows - 1, second=tok)
        elif kind == "stone":
            if arg == "pillars":
                for c, r in [(2, rows // 2), (cols - 3, rows // 2)]:
                    put(c, r, first="1", second="7")
            elif arg == "centre":
                put(cols // 2, rows // 2, first="1", second="7")
                if cols % 2 == 0:
                    put(cols // 2 - 1, rows // 2, first="1", second="7")
            elif arg == "sides":
                for r in (rows // 2 - 1, rows // 2 + 1):
                    put(0, r, first="1", second="7")
                    put(cols - 1, r, first="1", second="7")
        elif kind == "thrive":
            for c, r in spots(cols, rows, int(arg), rows - 3, rows - 1, level):
                if cells[r][c][1] == "1":
                    put(c, r, second="8")
    for kind, arg in feats:
        if kind in ("cages", "cagesOnBlocks"):
            n = int(arg)
            for c, r in spots(cols, rows, n, 2, rows - 1, level + 3):
                if not playable(c, r) or cells[r][c][1] != "1":
                    continue
                put(c, r, first="2" if kind == "cagesOnBlocks" else None, second="3")
    return cells


def load_tuning():
    if os.path.exists(TUNING):
        with open(TUNING) as f:
            return {int(k): v for k, v in json.load(f).items()}
    return {}


def level_text(n, row, tuning):
    goal, size, colours, limit, layout, extra = row
    cols, rows = (int(x) for x in size.split("x"))
    opts = dict(kv.split("=") for kv in extra.split() if kv)
    tune = tuning.get(n, {})
    timed = limit.endswith("s")
    amount = int(tune.get("limit", int(limit.rstrip("s"))))
    # Star thresholds follow what a move earns; a time level counts a move as about 1.6 seconds.
    spm = tune.get("spm", SCORE_PER_MOVE[colours])
    # Thresholds follow the designed limit, so tuning the limit changes how hard they are to reach.
    base = int(limit.rstrip("s"))
    moves = base / 1.6 if timed else base
    if GOALS[goal] == SCORE:
        full = spm * moves
        s1, s2, s3 = 0.42 * full, 0.55 * full, 0.68 * full
    else:
        full = spm * moves
        s1, s2, s3 = 0.15 * full, 0.55 * full, 0.8 * full
    r = lambda v: max(100, int(round(v / 50.0)) * 50)
    s1, s2, s3 = r(s1), r(s2), r(s3)
    s2 = max(s2, s1 + 50)
    s3 = max(s3, s2 + 50)
    lines = [
        "MODE %d" % GOALS[goal],
        "SIZE %d/%d" % (cols, rows),
        "LIMIT %d/%d" % (1 if timed else 0, amount),
        "COLOR LIMIT %d" % colours,
        "STARS %d/%d/%d" % (s1, s2, s3),
    ]
    if goal == "collect":
        counts = [int(x) for x in opts["collect"].split(",")]
        counts = [int(tune.get("count", 1.0) * x + 0.5) or 1 for x in counts]
        lines.append("COLLECT COUNT " + "/".join(str(x) for x in counts))
        # Target k shows catalogue ingredient k, so the catalogue entries keep their own names.
        lines.append("COLLECT ITEMS " + "/".join(str(k) for k in range(len(counts))))
    if goal == "items":
        colours_, counts = opts["items"].split(":")
        counts = [int(tune.get("count", 1.0) * int(x) + 0.5) for x in counts.split(",")]
        lines.append("COLLECT COUNT " + "/".join(str(x) for x in counts))
        lines.append("COLLECT ITEMS " + colours_.replace(",", "/"))
    if "cage" in opts:
        lines.append("CAGE %s" % opts["cage"])
    if goal == "bombs":
        count, timer = opts["bombs"].split("/")
        timer = int(tune.get("timer", int(timer)))
        lines.append("BOMBS %s/%d" % (count, timer))
    lines.append("GETSTARS %s" % opts.get("stars", "1"))
    grid = build_grid(n, cols, rows, layout)
    lines += [" ".join(row_) for row_ in grid]
    return "\n".join(lines) + "\n"


def main():
    assert len(TABLE) == 100, len(TABLE)
    tuning = load_tuning()
    check = "--check" in sys.argv
    stale = []
    os.makedirs(OUT, exist_ok=True)
    for i, row in enumerate(TABLE):
        n = i + 1
        text = level_text(n, row, tuning)
        path = os.path.join(OUT, "%d.txt" % n)
        old = open(path).read() if os.path.exists(path) else None
        if old != text:
            stale.append(n)
            if not check:
                with open(path, "w") as f:
                    f.write(text)
    if check and stale:
        print("levels out of date:", stale)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
