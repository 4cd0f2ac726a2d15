#!/usr/bin/env python3
"""Generates a macro-heavy Tessik program: thousands of macro calls whose
bodies define labels (loops, forward jumps over inline data), nested calls,
string and count parameters, %(name) references, and repeat blocks with
labels of their own.

The first part of the program is stored from $1000 up; later calls go on
in chunks under ".OPT NO OBJ" that start again at $8000, so the object stays
small at any size while every expanded line is still read, substituted,
looked up and encoded.

With --syntax tessik,64tass the same program is written with 64tass macros
too (macros.64tass.s), for the benchmark against 64tass.

Usage:
  gen_macro_program.py CALLS OUTDIR [--seed N] [--syntax tessik,64tass]
      writes OUTDIR/macros.m65 (and macros.64tass.s) and prints a JSON
      summary (calls, source lines, expanded lines, stored bytes).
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
START = 0x1000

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
SECOND = 2
*=$1000
"""

# The same macros for 64tass: its macros have labels of their own, and a
# block per repetition gives each repetition its own label.
DEFINITIONS_64TASS = """\
COPYW .macro            ; copy a word
 lda \\1
 sta \\2
 lda \\1+1
 sta \\2+1
 .endm
WAIT .macro             ; busy loop with a label of its own
 ldx #\\1
loop dex
 bne loop
 .endm
CLEAR .macro            ; clear \\2 bytes at \\1
 lda #0
 ldy #\\2
loop sta \\1-1,y
 dey
 bne loop
 .endm
TWICE .macro            ; nested calls
 #WAIT \\1
 #WAIT \\1
 .endm
TEXT .macro             ; inline string, jumped over
 jmp over
 .byte len(\\1)
 .text \\1,0
over
 .endm
PICK .macro             ; the second parameter
 lda #\\2
 .endm
SECOND = 2
* = $1000
"""

# Lines each macro expands to, its own blank last line included (TWICE
# counts its two WAIT expansions), and the bytes it emits.
EXPANDED = {"COPYW": 5, "WAIT": 4, "CLEAR": 6, "TWICE": 3 + 2 * 4, "TEXT": 4, "PICK": 2}
SIZE = {"COPYW": 12, "WAIT": 5, "CLEAR": 10, "TWICE": 10, "PICK": 2}


class Tessik:
    name, file = "tessik", "macros.m65"

    def definitions(self):
        return DEFINITIONS.splitlines()

    def call(self, kind, args):
        if kind == "REPT":
            return [" .REPT %d" % args[0], " ASL", "NEXT BIT NEXT", " .ENDR"]
        separator = " " if kind == "CLEAR" else ","
        return [" %s %s" % (kind, separator.join(args))]

    def chunk(self, first):
        return ([" .OPT NO OBJ"] if first else []) + ["*=$%04X" % CHUNK_START]

    def end(self, chunks):
        return [" .OPT OBJ"]


class Tass:
    name, file = "64tass", "macros.64tass.s"

    def definitions(self):
        return DEFINITIONS_64TASS.splitlines()

    def call(self, kind, args):
        if kind == "REPT":
            return [" .rept %d" % args[0], " .block", " asl", "next bit next", " .bend", " .endrept"]
        return [" #%s %s" % (kind, ",".join(args))]

    def chunk(self, first):
        return ([] if first else [" .endv"]) + [" .virtual $%04X" % CHUNK_START]

    def end(self, chunks):
        return [" .endv"] if chunks else []


SYNTAXES = {"tessik": Tessik, "64tass": Tass}


def make_call(rng):
    """One call: its kind, its arguments, the lines it expands to and its
    size in bytes."""
    kind = rng.choice(["COPYW", "WAIT", "CLEAR", "TWICE", "TEXT", "PICK", "REPT"])
    if kind == "REPT":
        count = rng.randint(2, 6)
        return kind, [count], count * 3, count * 4
    size = SIZE.get(kind, 0)
    if kind == "TEXT":
        word = "".join(rng.choice("ABCDEFGHIJKLMNOP") for _ in range(rng.randint(3, 12)))
        args = ['"%s"' % word]
        size = 5 + len(word)
    elif kind == "COPYW":
        args = ["$%04X" % rng.randrange(0x0600, 0x06F0, 2), "$%04X" % rng.randrange(0x0700, 0x07F0, 2)]
    elif kind == "CLEAR":
        args = ["$%04X" % rng.randrange(0x0600, 0x0700), "%d" % rng.randint(1, 255)]
    elif kind == "PICK":
        args = ["%d" % rng.randint(0, 255), "%d" % rng.randint(0, 255)]
    else:
        args = ["%d" % rng.randint(1, 255)]
    return kind, args, EXPANDED[kind], size


def generate(calls, seed, syntax):
    """The program's lines in `syntax`, its expanded line count (Tessik's)
    and the number of bytes stored from $1000."""
    rng = random.Random(seed)
    lines = syntax.definitions()
    expanded = len(DEFINITIONS.splitlines())
    address = START
    stored = None
    chunks = 0
    for _ in range(calls):
        kind, args, count, size = make_call(rng)
        limit = STORE_LIMIT if stored is None else CHUNK_LIMIT
        if address + size > limit:
            if stored is None:
                stored = address - START
            lines.extend(syntax.chunk(chunks == 0))
            chunks += 1
            address = CHUNK_START
        call = syntax.call(kind, args)
        lines.extend(call)
        expanded += count + (len(call) if kind != "REPT" else 4)
        address += size
    lines.extend(syntax.end(chunks))
    return lines, expanded, address - START if stored is None else stored


def write_program(calls, outdir, seed, syntaxes=("tessik",)):
    os.makedirs(outdir, exist_ok=True)
    summary = {"calls": calls}
    for name in syntaxes:
        syntax = SYNTAXES[name]()
        lines, expanded, stored = generate(calls, seed, syntax)
        with open(os.path.join(outdir, syntax.file), "w") as f:
            f.write("\n".join(lines) + "\n")
        if name == "tessik":
            summary.update(source_lines=len(lines), expanded_lines=expanded)
        summary["stored_bytes"] = stored
    summary["start"] = START
    return summary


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
    parser.add_argument("--syntax", default="tessik", help="tessik,64tass: the files to write")
    args = parser.parse_args()
    if args.check_linear:
        return check_linear(os.path.abspath(args.check_linear), args.base_calls, args.seed)
    if args.calls is None or args.outdir is None:
        parser.error("CALLS and OUTDIR are required")
    print(json.dumps(write_program(args.calls, args.outdir, args.seed, args.syntax.split(","))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
