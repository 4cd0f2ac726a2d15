#!/usr/bin/env python3
"""Generates a macro-heavy Tessik program: thousands of macro calls whose
bodies define labels (loops, forward jumps over inline data), nested calls,
string and count parameters, %(name) references, and repeat blocks with
labels of their own.

The first part of the program is stored from $1000 up; later calls go on
in chunks under ".OPT NO OBJ" that start again at $8000, so the object stays
small at any size while every expanded line is still read, substituted,
looked up and encoded.

Usage:
  gen_macro_program.py CALLS OUTDIR [--seed N]
      writes OUTDIR/macros.m65 and prints a JSON summary (calls, source
      lines, expanded lines).
  gen_macro_program.py --check-linear TESSIK [--calls N] [--seed N]
      assembles programs of N, 2N and 4N calls with the given binary and
      prints the time per expanded line of each; the run fails when the
      largest costs more than twice the smallest per line.
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import time

STORE_LIMIT = 0x7000
CHUNK_START = 0x8000
CHUNK_LIMIT = 0xE000

DEFINITIONS = """\
 .MACRO COPYW            ; copy a word
 LDA %1
 STA %2
 LDA %1+1
 STA %2+1
 .ENDM
 .MACRO WAIT             ; busy loop with a label of its own
 LDX #%1
LOOP DEX
 BNE LOOP
 .ENDM
 .MACRO CLEAR            ; clear %2 bytes at %1
 LDA #0
 LDY #%2
LOOP STA %1-1,Y
 DEY
 BNE LOOP
 .ENDM
 .MACRO TWICE            ; nested calls
 WAIT %1
 WAIT %1
 .ENDM
 .MACRO TEXT             ; inline string, jumped over
 JMP OVER
 .BYTE %1,%$1,0
OVER
 .ENDM
 .MACRO PICK             ; %(name): the parameter named by an equate
 LDA #%(SECOND)
 .ENDM
"""

# Lines each macro expands to, its own blank last line included (TWICE
# counts its two WAIT expansions), and the bytes it emits.
EXPANDED = {"COPYW": 5, "WAIT": 4, "CLEAR": 6, "TWICE": 3 + 2 * 4, "TEXT": 4, "PICK": 2}
SIZE = {"COPYW": 12, "WAIT": 5, "CLEAR": 10, "TWICE": 10, "PICK": 2}


def repeat_block(rng):
    """A repeat block whose every repetition has a label of its own."""
    count = rng.randint(2, 6)
    lines = [" .REPT %d" % count, " ASL", "NEXT BIT NEXT", " .ENDR"]
    return lines, count * 3, count * 4


def make_call(rng):
    kind = rng.choice(["COPYW", "WAIT", "CLEAR", "TWICE", "TEXT", "PICK", "REPT"])
    if kind == "REPT":
        return repeat_block(rng)
    size = SIZE.get(kind, 0)
    if kind == "TEXT":
        word = "".join(rng.choice("ABCDEFGHIJKLMNOP") for _ in range(rng.randint(3, 12)))
        args = '"%s"' % word
        size = 5 + len(word)
    elif kind == "COPYW":
        args = "$%04X,$%04X" % (rng.randrange(0x0600, 0x06F0, 2), rng.randrange(0x0700, 0x07F0, 2))
    elif kind == "CLEAR":
        args = "$%04X %d" % (rng.randrange(0x0600, 0x0700), rng.randint(1, 255))
    elif kind == "PICK":
        args = "%d,%d" % (rng.randint(0, 255), rng.randint(0, 255))
    else:
        args = "%d" % rng.randint(1, 255)
    return [" %s %s" % (kind, args)], EXPANDED[kind], size


def generate(calls, seed):
    rng = random.Random(seed)
    lines = DEFINITIONS.splitlines() + ["SECOND = 2", "*=$1000"]
    expanded = len(lines)
    address = 0x1000
    stored = True
    for _ in range(calls):
        call, count, size = make_call(rng)
        limit = STORE_LIMIT if stored else CHUNK_LIMIT
        if address + size > limit:
            if stored:
                lines.append(" .OPT NO OBJ")
                stored = False
            lines.append("*=$%04X" % CHUNK_START)
            address = CHUNK_START
        lines.extend(call)
        expanded += count + len(call)
        address += size
    lines.append(" .OPT OBJ")
    return lines, expanded


def write_program(calls, outdir, seed):
    lines, expanded = generate(calls, seed)
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "macros.m65"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return {"calls": calls, "source_lines": len(lines), "expanded_lines": expanded}


def check_linear(tessik, calls, seed):
    per_line = []
    with tempfile.TemporaryDirectory() as tmp:
        for factor in (1, 2, 4):
            summary = write_program(calls * factor, tmp, seed)
            start = time.perf_counter()
            run = subprocess.run([tessik, "macros.m65"], cwd=tmp, capture_output=True, text=True)
            elapsed = time.perf_counter() - start
            if run.returncode != 0:
                sys.stderr.write(run.stderr[-2000:])
                return 1
            per_line.append(elapsed / summary["expanded_lines"])
            print(json.dumps({**summary, "seconds": round(elapsed, 3),
                              "us_per_expanded_line": round(1e6 * per_line[-1], 3)}))
    ratio = per_line[-1] / per_line[0]
    print(json.dumps({"cost_ratio_4x_vs_1x": round(ratio, 2)}))
    return 0 if ratio < 2.0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("calls", nargs="?", type=int)
    parser.add_argument("outdir", nargs="?")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--check-linear", metavar="TESSIK")
    parser.add_argument("--calls", dest="base_calls", type=int, default=20000)
    args = parser.parse_args()
    if args.check_linear:
        return check_linear(os.path.abspath(args.check_linear), args.base_calls, args.seed)
    if args.calls is None or args.outdir is None:
        parser.error("CALLS and OUTDIR are required")
    print(json.dumps(write_program(args.calls, args.outdir, args.seed)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
