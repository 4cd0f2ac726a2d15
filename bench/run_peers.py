#!/usr/bin/env python3
"""Assembles the same generated program with Tessik and with every peer that
is installed (64tass, xa, acme, ca65+ld65, dasm), checks that all of them
store the same bytes at the same addresses, and prints a table: assembler,
lines, median wall time of several runs, lines per second, peak memory and
the ratios to Tessik.  It does so for two shapes of program: "code" (the
mix of functions, data and macro calls) and "symbols" (symbol-dense: equates
and labels, few instructions).  Then the macro-heavy program
(gen_macro_program.py) against 64tass with the same program in 64tass
macros, and the zero-page restart scenario: K forward references to
zero-page equates defined at the end cost K restarts, and each pass must
cost the same whatever K is.

Usage: bench/run_peers.py [--tessik PATH] [--lines 10000,100000,1000000]
                          [--shapes code,symbols] [--macro-calls 200000]
                          [--runs 5] [--restarts 10,100,1000] [--work DIR]
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# name -> (list of commands, object file, object format)
PEERS = {
    "tessik": ([["{tessik}", "-otessik.65o", "prog.m65"]], "tessik.65o", "xex"),
    "64tass": ([["64tass", "-q", "-b", "-o", "64tass.bin", "prog.64tass.s"]], "64tass.bin", "raw"),
    "xa": ([["xa", "-o", "xa.bin", "prog.xa.s"]], "xa.bin", "raw"),
    "acme": ([["acme", "-f", "plain", "-o", "acme.bin", "prog.acme.s"]], "acme.bin", "raw"),
    "ca65": ([["ca65", "-o", "prog.o", "prog.ca65.s"], ["ld65", "-C", "ld65.cfg", "-o", "ca65.bin", "prog.o"]],
             "ca65.bin", "raw"),
    "dasm": ([["dasm", "prog.dasm.s", "-f3", "-odasm.bin"]], "dasm.bin", "raw"),
}


# The macro-heavy program: Tessik against 64tass.
MACRO_PEERS = {
    "tessik": ([["{tessik}", "-otessik.65o", "macros.m65"]], "tessik.65o", "xex"),
    "64tass": ([["64tass", "-q", "-b", "-o", "64tass.bin", "macros.64tass.s"]], "64tass.bin", "raw"),
}


def run_once(commands, cwd, timeout=None):
    """Wall seconds, peak resident KB over the commands, exit status, stderr.
    The peak comes from /usr/bin/time, whose own child starts as a copy of a
    1.5 MB process; a child of this Python process would start at 14 MB.
    A run longer than `timeout` seconds is stopped and fails."""
    wall, peak = 0.0, 0
    rss_file = os.path.join(cwd, "rss.txt")
    for cmd in commands:
        with open(os.path.join(cwd, "stderr.txt"), "wb") as err:
            start = time.perf_counter()
            # A session of its own, so a run that times out is stopped with
            # the assembler that /usr/bin/time started.
            proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd, cwd=cwd,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                    start_new_session=True)
            # A blocking wait: Popen.wait(timeout) polls with sleeps that
            # grow to 50 ms, which would round every time up to its next
            # step.  A timer stops a run that takes too long.
            stopped = threading.Event()

            def stop():
                stopped.set()
                os.killpg(proc.pid, signal.SIGKILL)

            timer = threading.Timer(timeout, stop) if timeout else None
            if timer:
                timer.start()
            proc.wait()
            elapsed = time.perf_counter() - start
            if timer:
                timer.cancel()
            if stopped.is_set():
                return elapsed, 0, -1, "timed out after %d s" % timeout
            wall += elapsed
        with open(rss_file) as f:
            peak = max(peak, int(f.read().split()[-1]))
        if proc.returncode != 0:
            with open(os.path.join(cwd, "stderr.txt"), "rb") as f:
                tail = f.read(4000).decode("latin-1")
            return wall, peak, proc.returncode, tail
    return wall, peak, 0, ""


def load_image(path, fmt, start, stored):
    """The address -> byte map of the stored part of an object file."""
    with open(path, "rb") as f:
        data = f.read()
    if fmt == "raw":
        return {start + i: b for i, b in enumerate(data[:stored])}
    image, pos = {}, 2
    if data[:2] != b"\xff\xff":
        raise ValueError("no binary load file header")
    while pos + 4 <= len(data):
        first = data[pos] | data[pos + 1] << 8
        last = data[pos + 2] | data[pos + 3] << 8
        body = data[pos + 4:pos + 5 + last - first]
        image.update((first + i, b) for i, b in enumerate(body))
        pos += 5 + last - first
    return image


def first_difference(a, b):
    for addr in sorted(set(a) | set(b)):
        if a.get(addr) != b.get(addr):
            return "$%04X: %s against %s" % (addr, a.get(addr), b.get(addr))
    return None


def generate(lines, directory, extra=(), generator="gen_program.py", source="prog.m65"):
    os.makedirs(directory, exist_ok=True)
    out = subprocess.run([sys.executable, os.path.join(HERE, generator), str(lines), directory, *extra],
                         check=True, capture_output=True, text=True).stdout
    info = json.loads(out)
    with open(os.path.join(directory, source), "rb") as f:
        info["lines"] = f.read().count(b"\n")
    return info


def measure(name, directory, tessik, runs, slow_limit, table=PEERS, timeout=None):
    commands, obj, fmt = table[name]
    commands = [[part.format(tessik=tessik) for part in cmd] for cmd in commands]
    times, peaks = [], []
    for i in range(runs):
        wall, peak, status, err = run_once(commands, directory, timeout)
        if status != 0:
            lines = err.strip().splitlines()
            first_error = next((l for l in lines if "rror" in l and l.strip()), lines[-1] if lines else "")
            return {"error": "exit %d: %s" % (status, " ".join(first_error.split()) or "see stderr.txt")}
        times.append(wall)
        peaks.append(peak)
        if wall > slow_limit:
            break   # too slow to repeat; one run is the figure
    return {"time": statistics.median(times), "peak_kb": max(peaks), "runs": len(times),
            "object": os.path.join(directory, obj), "format": fmt}


def benchmark_size(lines, shape, args, peers):
    directory = os.path.join(args.work, "%s_%d" % (shape, lines))
    info = generate(lines, directory, ["--shape", shape])
    return info, compare(info, directory, args, peers, PEERS)


def benchmark_macros(args):
    directory = os.path.join(args.work, "macros_%d" % args.macro_calls)
    info = generate(args.macro_calls, directory, ["--syntax", "tessik,64tass"], "gen_macro_program.py",
                    "macros.m65")
    peers = ["tessik"] + (["64tass"] if shutil.which("64tass") else [])
    return info, compare(info, directory, args, peers, MACRO_PEERS)


def compare(info, directory, args, peers, table):
    """Runs every peer in `directory`, and checks their images against Tessik's."""
    results = {}
    for name in peers:
        results[name] = measure(name, directory, args.tessik, args.runs, args.slow, table, args.timeout)
    # Tessik's image is the reference; if Tessik failed, the first peer's.
    reference, reference_name = None, None
    for name, r in results.items():
        if "error" in r:
            continue
        image = load_image(r["object"], r["format"], info["start"], info["stored_bytes"])
        if reference is None:
            reference, reference_name = image, name
            r["check"] = "%d bytes" % len(image)
            if len(image) != info["stored_bytes"]:
                r["check"] = "stored %d bytes, expected %d" % (len(image), info["stored_bytes"])
            continue
        diff = first_difference(reference, image)
        r["check"] = ("same bytes" if diff is None else "DIFFERENT at " + diff) + (
            "" if reference_name == "tessik" else " (as %s)" % reference_name)
    return results


def print_table(rows):
    head = ("assembler", "lines", "median s", "lines/s", "peak MB", "time / Tessik", "memory / Tessik", "runs", "output")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for lines, results in rows:
        base = results.get("tessik", {})
        for name, r in results.items():
            if "error" in r:
                print("| %s | %d | failed: %s | | | | | | |" % (name, lines, r["error"][:80]))
                continue
            ratio = "%.2f" % (r["time"] / base["time"]) if "time" in base else "-"
            mem = "%.2f" % (r["peak_kb"] / base["peak_kb"]) if "peak_kb" in base else "-"
            print("| %s | %d | %.3f | %.0f | %.1f | %s | %s | %d | %s |" % (
                name, lines, r["time"], lines / r["time"], r["peak_kb"] / 1024, ratio, mem, r["runs"],
                r.get("check", "")))
    sys.stdout.flush()


def print_summary(title, results):
    """Tessik against the fastest peer, and its memory against 64tass's."""
    tessik = results.get("tessik", {})
    peers = {n: r for n, r in results.items() if n != "tessik" and "time" in r}
    if "time" not in tessik or not peers:
        return
    fastest = min(peers, key=lambda n: peers[n]["time"])
    text = "\n%s: Tessik is %.2fx as fast as the fastest peer (%s)" % (
        title, peers[fastest]["time"] / tessik["time"], fastest)
    if "64tass" in peers:
        text += "; its peak memory is %.2f of 64tass's" % (tessik["peak_kb"] / peers["64tass"]["peak_kb"])
    print(text)


def restart_scenario(args):
    print("\nZero-page restart scenario: K forward references to zero-page equates defined at the end")
    print("of a %d-line program (Tessik only; passes = K + 2)\n" % args.restart_lines)
    print("| K | lines | passes | median s | ms per pass | per pass / K=0 |")
    print("|---|---|---|---|---|---|")
    base = None
    for k in [0] + args.restarts:
        directory = os.path.join(args.work, "restart_%d" % k)
        info = generate(args.restart_lines, directory, ["--zp-forward", str(k), "--syntax", "tessik"])
        times = []
        for _ in range(args.restart_runs if k < 1000 else 1):
            wall, _, status, err = run_once([[args.tessik, "-otessik.65o", "prog.m65"]], directory)
            if status != 0:
                print("| %d | failed: %s |" % (k, err.strip()[-200:]))
                break
            times.append(wall)
        if not times:
            continue
        with open(os.path.join(directory, "stderr.txt"), "rb") as f:
            passes = f.read().count(b"Pass ")
        per_pass = statistics.median(times) / max(passes, 1)
        if base is None:
            base = per_pass
        print("| %d | %d | %d | %.3f | %.2f | %.2f |" % (k, info["lines"], passes, statistics.median(times),
                                                      per_pass * 1000, per_pass / base))
        sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    default_tessik = next((p for p in (os.path.join(ROOT, "build", d, "tessik") for d in ("release", "perf", "bench"))
                           if os.path.exists(p)), "tessik")
    ap.add_argument("--tessik", default=default_tessik)
    ap.add_argument("--lines", default="10000,100000,1000000")
    ap.add_argument("--shapes", default="code,symbols", help="code, symbols or both")
    ap.add_argument("--macro-calls", type=int, default=200000, help="0: no macro-heavy case")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--slow", type=float, default=20.0, help="run a peer only once when it takes longer (s)")
    ap.add_argument("--timeout", type=float, default=600.0, help="stop a run that takes longer (s)")
    ap.add_argument("--restarts", default="10,100,1000")
    ap.add_argument("--restart-lines", type=int, default=20000)
    ap.add_argument("--restart-runs", type=int, default=3)
    ap.add_argument("--work", default="/tmp/tessik-bench")
    ap.add_argument("--peers", default=",".join(PEERS))
    args = ap.parse_args()
    args.tessik = os.path.abspath(args.tessik)
    args.restarts = [int(k) for k in args.restarts.split(",") if k]
    peers = [p for p in args.peers.split(",") if p == "tessik" or all(shutil.which(c[0]) for c in PEERS[p][0])]
    if "tessik" not in peers:
        peers.insert(0, "tessik")
    print("Tessik: %s; peers found: %s\n" % (args.tessik, ", ".join(p for p in peers if p != "tessik")))
    for shape in [s for s in args.shapes.split(",") if s]:
        print("Shape: %s\n" % shape)
        for lines in [int(n) for n in args.lines.split(",") if n]:
            info, results = benchmark_size(lines, shape, args, peers)
            print_table([(info["lines"], results)])
            print_summary("%s, %d lines" % (shape, info["lines"]), results)
            print()
    if args.macro_calls:
        info, results = benchmark_macros(args)
        print("Macro-heavy program: %d calls, %d source lines, %d expanded lines\n" % (
            info["calls"], info["lines"], info["expanded_lines"]))
        print_table([(info["lines"], results)])
        print_summary("macro-heavy, %d lines" % info["lines"], results)
        print()
    if args.restarts:
        restart_scenario(args)


if __name__ == "__main__":
    main()
