#!/usr/bin/env python3
"""The small-program measurement: a process start costs more than a whole
10,000-line run, so the timed commands are started by hyperfine without a
shell (-N) and without this script in between.  For each shape it generates
the same program as run_peers.py, checks once that every assembler stores
the same bytes at the same addresses, and then times Tessik and each peer
as a pair in one hyperfine run (warm-up runs first), so that both see the
same load.  A peer of two commands (ca65 + ld65) counts the sum of their
medians.  The table shows median wall times, the ratio of the fastest runs,
mean user CPU times (hyperfine keeps no user time per run), their ratios to
Tessik, and the load average before each pair.

Usage: bench/run_small.py [--tessik PATH] [--lines 10000] [--shapes code,symbols]
                          [--runs 100] [--warmup 10] [--peers ...] [--work DIR]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_peers  # noqa: E402


def hyperfine(commands, directory, runs, warmup):
    """Median wall, fastest wall and mean user seconds of each command (hyperfine -N;
    it keeps no user time per run)."""
    out = os.path.join(directory, "hyperfine.json")
    # Its warnings about outliers on a loaded machine are left out: the
    # table shows the load.
    run = subprocess.run(["hyperfine", "-N", "--style", "none", "-w", str(warmup), "-r", str(runs),
                          "--export-json", out] + [" ".join(cmd) for cmd in commands],
                         cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.exit("hyperfine failed:\n" + run.stderr)
    with open(out) as f:
        results = json.load(f)["results"]
    return [(r["median"], r["min"], r["user"]) for r in results]


def commands_of(name, tessik):
    return [[part.format(tessik=tessik) for part in cmd] for cmd in run_peers.PEERS[name][0]]


def pair(name, directory, args):
    """The load before, then Tessik's and the peer's (median, fastest, user) of one paired hyperfine run."""
    load = os.getloadavg()[0]
    mine = commands_of("tessik", args.tessik)
    theirs = commands_of(name, args.tessik)
    times = hyperfine(mine + theirs, directory, args.runs, args.warmup)
    peer = tuple(sum(t[i] for t in times[len(mine):]) for i in range(3))
    return load, times[0], peer


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    default_tessik = os.path.join(run_peers.ROOT, "build", "release", "tessik")
    ap.add_argument("--tessik", default=default_tessik)
    ap.add_argument("--lines", default="10000")
    ap.add_argument("--shapes", default="code,symbols")
    ap.add_argument("--runs", type=int, default=100)
    ap.add_argument("--warmup", type=int, default=10)
    ap.add_argument("--peers", default=",".join(p for p in run_peers.PEERS if p != "tessik"))
    ap.add_argument("--work", default="/tmp/tessik-bench-small")
    args = ap.parse_args()
    args.tessik = os.path.abspath(args.tessik)
    if not shutil.which("hyperfine"):
        sys.exit("hyperfine is not installed (apt-get install hyperfine)")
    peers = [p for p in args.peers.split(",") if p and all(shutil.which(c[0]) for c in run_peers.PEERS[p][0])]
    print("Tessik: %s; peers found: %s; %d runs after %d warm-up runs, hyperfine -N\n" % (
        args.tessik, ", ".join(peers), args.runs, args.warmup))
    head = ("shape", "lines", "peer", "load", "Tessik ms", "peer ms", "peer / Tessik", "fastest: peer / Tessik",
            "Tessik user ms", "peer user ms", "user: peer / Tessik", "output")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for shape in [s for s in args.shapes.split(",") if s]:
        for lines in [int(n) for n in args.lines.split(",") if n]:
            directory = os.path.join(args.work, "%s_%d" % (shape, lines))
            info = run_peers.generate(lines, directory, ["--shape", shape])
            # The check of the bytes is run_peers' own: one run of each, not timed.
            check_args = argparse.Namespace(tessik=args.tessik, runs=1, slow=1e9, timeout=600.0)
            checks = run_peers.compare(info, directory, check_args, ["tessik"] + peers, run_peers.PEERS)
            for name in peers:
                if "error" in checks[name]:
                    print("| %s | %d | %s | | failed: %s | | | | | | | |" % (
                        shape, info["lines"], name, checks[name]["error"][:80]))
                    continue
                load, mine, theirs = pair(name, directory, args)
                print("| %s | %d | %s | %.1f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %s |" % (
                    shape, info["lines"], name, load, mine[0] * 1e3, theirs[0] * 1e3, theirs[0] / mine[0],
                    theirs[1] / mine[1], mine[2] * 1e3, theirs[2] * 1e3, theirs[2] / max(mine[2], 1e-6),
                    checks[name].get("check", "")))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
