#!/usr/bin/env python3
"""A/B runs of two commands on a loaded machine: the runs alternate, A then
B, so that both see the same load, and the table shows the median wall
time, user and system CPU time of each, the ratio B / A, and the load
average before and after.  The commands run in the current folder without a
shell; split on blanks.

Usage: bench/run_ab.py [--runs 21] [--warmup 2] "A command" "B command"
Example, in a folder made by gen_program.py:
  bench/run_ab.py "tessik --threads=1 prog.m65" "tessik prog.m65"
"""

import argparse
import os
import statistics
import subprocess
import time


def run(cmd):
    """Wall, user and system seconds of one run of `cmd`."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit("%s failed with status %d" % (" ".join(cmd), status))
    return wall, usage.ru_utime, usage.ru_stime


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=21)
    ap.add_argument("--warmup", type=int, default=2)
    ap.add_argument("a")
    ap.add_argument("b")
    args = ap.parse_args()
    commands = [args.a.split(), args.b.split()]
    for _ in range(args.warmup):
        for cmd in commands:
            run(cmd)
    load_before = os.getloadavg()[0]
    samples = [[], []]
    for _ in range(args.runs):
        for i, cmd in enumerate(commands):
            samples[i].append(run(cmd))
    load_after = os.getloadavg()[0]
    medians = [[statistics.median(s[k] for s in samples[i]) for k in range(3)] for i in range(2)]
    print("load %.1f to %.1f, %d alternating runs each" % (load_before, load_after, args.runs))
    print("| command | wall ms | user ms | sys ms |")
    print("|---|---|---|---|")
    for name, cmd, m in zip("AB", commands, medians):
        print("| %s: %s | %.1f | %.1f | %.1f |" % (name, " ".join(cmd), m[0] * 1e3, m[1] * 1e3, m[2] * 1e3))
    print("| B / A | %.3f | %.3f | %.3f |" % tuple(medians[1][k] / max(medians[0][k], 1e-9) for k in range(3)))


if __name__ == "__main__":
    main()
