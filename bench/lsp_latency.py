#!/usr/bin/env python3
"""The language server's latency and memory on the bench programs.

For each size it generates the program (gen_program.py, Tessik syntax),
starts `tessik --lsp`, opens the program, and then sends changes (a comment
line edited at the end, so every pass runs again) one at a time: the time
from writing a didChange to reading the publishDiagnostics of that version
is measured, and the median and the slowest of the runs are printed.  Then
the server's resident memory with the program open (VmRSS, and its peak
VmHWM) is compared with the peak of a command-line run of the same program
(/usr/bin/time); the ratio is of the resident memory.

--debounce-ms N sets the server's debounceMs (default: the server's own,
5 ms), which the time from a change to its diagnostics includes.

Usage: lsp_latency.py [--tessik PATH] [--lines 10000,100000] [--changes N] [--debounce-ms N] [--work DIR]
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def frame(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def read_message(stream):
    length = 0
    while True:
        line = stream.readline()
        if not line:
            raise EOFError
        line = line.strip()
        if not line:
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    return json.loads(stream.read(length))


def wait_for_diagnostics(server, uri, version):
    while True:
        m = read_message(server.stdout)
        p = m.get("params", {})
        if m.get("method") == "textDocument/publishDiagnostics" and p.get("uri") == uri and p.get("version") == version:
            return m


def rss_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(field + r":\s+(\d+)", f.read()).group(1))


def command_line_rss_kb(tessik, source, work):
    out = subprocess.run(["/usr/bin/time", "-f", "%M", tessik, "--quiet", "-o" + os.path.join(work, "cli.65o"), source],
                         capture_output=True, text=True, cwd=work)
    return int(out.stderr.strip().splitlines()[-1])


def measure(tessik, lines, changes, work, options):
    folder = os.path.join(work, "lsp%d" % lines)
    os.makedirs(folder, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(HERE, "gen_program.py"), str(lines), folder, "--syntax", "tessik"],
                   check=True, capture_output=True)
    source = next(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".m65"))
    text = open(source, encoding="latin-1").read()
    uri = "file://" + source
    server = subprocess.Popen([tessik, "--lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    send = lambda m: (server.stdin.write(frame(m)), server.stdin.flush())
    send({"jsonrpc": "2.0", "id": 1, "method": "initialize",
          "params": {"rootUri": "file://" + folder, "capabilities": {}, "initializationOptions": options}})
    read_message(server.stdout)
    send({"jsonrpc": "2.0", "method": "initialized", "params": {}})
    send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
          "params": {"textDocument": {"uri": uri, "languageId": "m65", "version": 1, "text": text}}})
    wait_for_diagnostics(server, uri, 1)
    times = []
    for version in range(2, changes + 2):
        edited = text + "; edit %d\n" % version
        start = time.perf_counter()
        send({"jsonrpc": "2.0", "method": "textDocument/didChange",
              "params": {"textDocument": {"uri": uri, "version": version}, "contentChanges": [{"text": edited}]}})
        wait_for_diagnostics(server, uri, version)
        times.append((time.perf_counter() - start) * 1000)
    time.sleep(0.2)
    server_rss = rss_kb(server.pid, "VmRSS")
    server_peak = rss_kb(server.pid, "VmHWM")
    send({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
    send({"jsonrpc": "2.0", "method": "exit"})
    server.wait(timeout=30)
    cli_rss = command_line_rss_kb(tessik, source, folder)
    return statistics.median(times), max(times), server_rss, server_peak, cli_rss


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tessik", default=os.path.join(HERE, "..", "build", "release", "tessik"))
    ap.add_argument("--lines", default="10000,100000")
    ap.add_argument("--changes", type=int, default=20)
    ap.add_argument("--debounce-ms", type=int)
    ap.add_argument("--work", default="/tmp/tessik-bench")
    args = ap.parse_args()
    tessik = os.path.abspath(args.tessik)
    options = {"timeBudgetMs": 60000}
    if args.debounce_ms is not None:
        options["debounceMs"] = args.debounce_ms
    print("%8s  %14s  %12s  %12s  %12s  %12s  %6s" %
          ("lines", "change->diag", "slowest", "server RSS", "server peak", "command peak", "ratio"))
    for lines in [int(n) for n in args.lines.split(",")]:
        median, slowest, server_rss, server_peak, cli_rss = measure(tessik, lines, args.changes, args.work, options)
        print("%8d  %11.1f ms  %9.1f ms  %9.1f MB  %9.1f MB  %9.1f MB  %5.2fx" %
              (lines, median, slowest, server_rss / 1024, server_peak / 1024, cli_rss / 1024, server_rss / cli_rss))


if __name__ == "__main__":
    main()
