#!/usr/bin/env python3
"""Generates one large 6502 program in Tessik syntax and in the syntax of each
benchmark peer (64tass, xa, acme, ca65, dasm).

The program holds equates, global and local labels, instructions in every
addressing mode, forward and backward branches, jumps and calls, data
directives (bytes, words, big-endian words, strings, inverted and screen-code
strings, fills), conditional assembly, comments, blank lines and macro calls.

Only the first part of the program is stored: code and data from $1000 up to
about $7C00.  A program of more lines than fit there goes on in "virtual"
chunks that every assembler assembles in full but does not store (Tessik
".OPT NO OBJ", 64tass ".virtual", dasm "SEG.U", ca65 a memory area without
a file); each chunk starts again at $8000.  So the object stays below 64 KB
at any size, while every line is still read, looked up, evaluated and
encoded.  acme and xa have no such section: acme lays the chunks over each
other above $8000 (overlay segments) and xa writes them after the stored
part; the comparison takes only the stored part.

With --zp-forward K the program begins with K references to zero-page
equates that are defined at its very end: the zero-page restart scenario.

With --shape symbols the program is symbol-dense instead, as the equate files
and hardware tables of real programs are: about 45% of its lines are equates
(NAME = $hex, NAME = decimal, NAME = OTHER+n, NAME = <OTHER), 12% labels
alone on a line, 35% comments and blank lines, and the rest instructions and
data that use those names, recent and old ones alike; about 570,000 symbols
at 1,000,000 lines.

Usage: gen_program.py LINES OUTDIR [--seed N] [--zp-forward K] [--shape code|symbols]
                      [--syntax LIST]
writes OUTDIR/prog.m65, prog.64tass.s, prog.xa.s, prog.acme.s, prog.ca65.s,
prog.dasm.s and ld65.cfg, and prints a JSON summary (lines, stored bytes).
"""

import argparse
import json
import os
import random
import sys

REAL_START = 0x1000
REAL_LIMIT = 0x7C00      # stop storing code before this address
VIRT_START = 0x8000
VIRT_LIMIT = 0xF000      # start a new virtual chunk past this address
ZP_BASE = 0x80           # ZP0..ZP31 = $80..$9F
ABS_BASE = 0x0600        # ABS0..ABS31 = $0600..$06F8

IMPLIED = "CLC SEC CLI SEI CLD CLV TAX TAY TXA TYA TSX TXS INX INY DEX DEY PHA PLA PHP PLP NOP".split()
ACCUM = "ASL LSR ROL ROR".split()
IMM = "LDA LDX LDY ADC SBC AND ORA EOR CMP CPX CPY".split()
ZP = "LDA STA LDX STX LDY STY ADC SBC AND ORA EOR CMP CPX CPY BIT INC DEC ASL LSR ROL ROR".split()
ZPX = "LDA STA LDY STY ADC SBC AND ORA EOR CMP INC DEC ASL LSR ROL ROR".split()
ZPY = "LDX STX".split()
INDX = "LDA STA ADC SBC AND ORA EOR CMP".split()
ABS = "LDA STA LDX STX LDY STY ADC SBC AND ORA EOR CMP CPX CPY BIT INC DEC ASL LSR ROL ROR".split()
ABSX = "LDA STA LDY ADC SBC AND ORA EOR CMP INC DEC ASL LSR ROL ROR".split()
ABSY = "LDA STA LDX ADC SBC AND ORA EOR CMP".split()
PROMOTED = "LDA STA ADC SBC AND ORA EOR CMP".split()   # zero page,Y becomes absolute,Y
BRANCH = "BCC BCS BEQ BNE BMI BPL BVC BVS BGE BLT".split()
BRANCH_ALIAS = {"BGE": "BCS", "BLT": "BCC"}

SCREEN = [0] * 128
for c in range(128):
    SCREEN[c] = c + 0x40 if c < 0x20 else (c - 0x20 if c < 0x60 else c)

# Functions after the first LOCAL_REGIONS use global labels of their own:
# past 62 local regions Tessik warns at every further ".LOCAL".
LOCAL_REGIONS = 60

WORDS = "ALPHA BRAVO CHARLIE DELTA ECHO FOXTROT GOLF HOTEL INDIA JULIET KILO LIMA MIKE".split()


# --- expressions -----------------------------------------------------------
# An expression is a list of terms: ("num", value, style), ("sym", name),
# ("loc", name) for a local label, ("op", text), ("lo",) / ("hi",) prefixes.

def num(v, style="hex"):
    return [("num", v, style)]


def sym(name):
    return [("sym", name)]


def plus(expr, v):
    return expr + [("op", "+"), ("num", v, "dec")]


def render_expr(expr, syntax):
    out = []
    for t in expr:
        kind = t[0]
        if kind == "num":
            _, v, style = t
            if style == "hex":
                out.append("$%02X" % v if v < 256 else "$%04X" % v)
            elif style == "bin":
                out.append(("~" if syntax == "tessik" else "%") + format(v, "08b"))
            elif style == "chr":
                out.append("'" + chr(v) if syntax in ("tessik", "dasm") else "'" + chr(v) + "'")
            else:
                out.append(str(v))
        elif kind == "sym":
            out.append(t[1])
        elif kind == "loc":
            out.append(local_name(t[1], syntax))
        elif kind == "op":
            out.append(t[1])
        elif kind == "lo":
            out.append("<")
        elif kind == "hi":
            out.append(">")
    return "".join(out)


LOCAL_PREFIX = {"tessik": "?", "64tass": "_", "acme": ".", "dasm": ".", "ca65": "@", "xa": ""}


def local_name(name, syntax):
    return LOCAL_PREFIX[syntax] + name


# --- the program as a stream of statements --------------------------------

class Gen:
    def __init__(self, lines, seed, zp_forward, shape="code"):
        self.rng = random.Random(seed)
        self.shape = shape
        self.names = []           # symbol-dense shape: its equates, in order
        self.labels = []          # symbol-dense shape: its labels, in order
        self.target = lines
        self.zp_forward = zp_forward
        self.count = 0            # Tessik source lines produced
        self.pc = REAL_START
        self.virtual = False
        self.fn = 0               # functions started
        self.tables = []          # data labels defined so far (name, size)
        self.consts = []          # zero-page equates defined so far
        self.words = []           # absolute equates defined so far
        self.stored = 0

    # Each statement is a tuple; Gen.emit yields them and counts Tessik lines.
    def items(self):
        yield from self.header()
        while self.count < self.target - 4:
            if not self.virtual and self.pc > REAL_LIMIT - 400:
                self.stored = self.pc - REAL_START
                self.virtual = True
                self.pc = VIRT_START
                yield self.line(("virtual_start", VIRT_START), 2)
            elif self.virtual and self.pc > VIRT_LIMIT:
                self.pc = VIRT_START
                yield self.line(("virtual_chunk", VIRT_START))
            r = self.rng.random()
            if self.shape == "symbols":
                yield from self.symbol_block()
            elif r < 0.78:
                yield from self.function()
            elif r < 0.93:
                yield from self.data_block()
            else:
                yield from self.conditional()
        yield from self.trailer()
        if not self.virtual:
            self.stored = self.pc - REAL_START

    def line(self, item, tessik_lines=1):
        self.count += tessik_lines
        return item

    def header(self):
        yield self.line(("comment", "Generated benchmark program, %d lines" % self.target))
        yield self.line(("blank",))
        for i in range(32):
            yield self.line(("equ", "ZP%d" % i, num(ZP_BASE + i)))
        for i in range(32):
            yield self.line(("equ", "ABS%d" % i, num(ABS_BASE + 8 * i, "hex")))
        yield self.line(("equ", "FEATURE", num(1, "dec")))
        yield self.line(("equ", "COLOR", plus(sym("ZP3"), 4)))
        yield self.line(("blank",))
        yield ("macros",)   # counted by the renderers: 14 Tessik lines
        self.count += 14
        yield self.line(("blank",))
        yield self.line(("origin", REAL_START))
        for i in range(self.zp_forward):
            yield self.line(("insn", None, "LDA", "zp", sym("ZPF%d" % i), 2))
            self.pc += 2

    def trailer(self):
        # the function that the last forward JSR/JMP names
        yield self.line(("scope_start", "FN%d" % self.fn), 2)
        yield self.line(("insn", None, "RTS", "imp", None, 1))
        self.pc += 1
        yield ("scope_end",)
        for i in range(self.zp_forward):
            yield self.line(("equ", "ZPF%d" % i, num(0xA0 + i % 0x50)))
        yield self.line(("comment", "end"))

    # --- operands ---
    def zp_operand(self):
        r = self.rng.random()
        if r < 0.55:
            return sym("ZP%d" % self.rng.randrange(30))
        if r < 0.75:
            return plus(sym("ZP%d" % self.rng.randrange(28)), self.rng.randrange(1, 3))
        if r < 0.9 and self.consts:
            return sym(self.rng.choice(self.consts[-64:]))
        return num(self.rng.randrange(0xA0, 0xF0))

    def abs_operand(self):
        r = self.rng.random()
        if r < 0.3:
            return sym("ABS%d" % self.rng.randrange(32))
        if r < 0.55 and self.tables:
            name, size = self.rng.choice(self.tables[-200:])
            return plus(sym(name), self.rng.randrange(size)) if size > 1 and r < 0.45 else sym(name)
        if r < 0.7 and self.words:
            return sym(self.rng.choice(self.words[-64:]))
        if r < 0.8:
            return plus(sym("ABS%d" % self.rng.randrange(32)), self.rng.randrange(1, 8))
        return num(self.rng.choice([0xD000, 0xD20A, 0xD40B, 0xE456, 0x0300 + self.rng.randrange(0x80)]))

    def imm_operand(self):
        r = self.rng.random()
        if r < 0.35:
            return num(self.rng.randrange(256))
        if r < 0.5:
            return num(self.rng.randrange(256), "dec")
        if r < 0.6:
            return num(self.rng.randrange(256), "bin")
        if r < 0.7:
            return num(ord(self.rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")), "chr")
        if r < 0.85 and self.tables:
            return [("lo",)] + sym(self.rng.choice(self.tables[-100:])[0])
        if self.tables:
            return [("hi",)] + sym(self.rng.choice(self.tables[-100:])[0])
        return num(0)

    def instruction(self):
        """One random instruction: (mnemonic, mode, operand, size)."""
        r = self.rng.random()
        ch = self.rng.choice
        if r < 0.12:
            return ch(IMPLIED), "imp", None, 1
        if r < 0.16:
            return ch(ACCUM), self.rng.choice(["acc", "acc_bare"]), None, 1
        if r < 0.32:
            return ch(IMM), "imm", self.imm_operand(), 2
        if r < 0.48:
            return ch(ZP), "zp", self.zp_operand(), 2
        if r < 0.55:
            return ch(ZPX), "zpx", self.zp_operand(), 2
        if r < 0.58:
            return ch(ZPY), "zpy", self.zp_operand(), 2
        if r < 0.60:
            return ch(PROMOTED), "zpy_promoted", sym("ZP%d" % self.rng.randrange(30)), 3
        if r < 0.65:
            return ch(INDX), "indx", self.zp_operand(), 2
        if r < 0.71:
            return ch(INDX), "indy", self.zp_operand(), 2
        if r < 0.86:
            return ch(ABS), "abs", self.abs_operand(), 3
        if r < 0.91:
            return ch(ABSX), "absx", self.abs_operand(), 3
        if r < 0.95:
            return ch(ABSY), "absy", self.abs_operand(), 3
        if r < 0.96:
            return "JMP", "ind", num(0x0300 + 2 * self.rng.randrange(0x40)), 3
        if r < 0.98 and self.fn > 1:
            return "JSR", "abs", sym("FN%d" % self.rng.randrange(self.fn - 1)), 3
        return "JSR", "abs", sym("FN%d" % self.fn), 3   # forward call

    def function(self):
        """A local region: an entry label, a loop with a backward branch, a
        forward branch to the exit, calls and macro calls."""
        k = self.fn
        self.fn += 1
        rng = self.rng
        yield self.line(("comment", "function %d - %s %s" % (k, rng.choice(WORDS), rng.choice(WORDS))))
        if rng.random() < 0.4:
            name = "C%d" % k
            yield self.line(("equ", name, plus(sym("ZP%d" % rng.randrange(24)), rng.randrange(1, 6))))
            self.consts.append(name)
        if rng.random() < 0.3 and self.tables:
            name = "W%d" % k
            t, size = rng.choice(self.tables[-50:])
            yield self.line(("equ", name, plus(sym(t), rng.randrange(size))))
            self.words.append(name)
        local = k < LOCAL_REGIONS

        def label(name):
            return ("loc", name) if local else ("sym", "F%d_%s" % (k, name))
        if local:
            yield self.line(("scope_start", "FN%d" % k), 2)
        else:
            yield self.line(("global_start", "FN%d" % k))
        body = rng.randrange(8, 26)
        span = 0
        yield self.line(("insn", label("TOP"), "LDX", "imm", num(rng.randrange(1, 255)), 2))
        self.pc += 2
        forward_at = rng.randrange(body)
        for i in range(body):
            if i == forward_at:
                yield self.line(("insn", None, rng.choice(BRANCH), "rel", [label("OUT")], 2))
                self.pc += 2
                span += 2
                continue
            r = rng.random()
            if r < 0.08:
                yield self.line(("comment", rng.choice(WORDS).lower() + " step %d" % i))
                continue
            if r < 0.10:
                yield self.line(("blank",))
                continue
            if r < 0.15:
                size = yield from self.macro_call()
                self.pc += size
                span += size
                continue
            mnem, mode, operand, size = self.instruction()
            yield self.line(("insn", label("S%d" % i) if rng.random() < 0.05 else None, mnem, mode, operand, size))
            self.pc += size
            span += size
            if span > 90:
                break
        yield self.line(("insn", None, "DEX", "imp", None, 1))
        self.pc += 1
        yield self.line(("insn", None, rng.choice(["BNE", "BPL", "BCC", "BCS"]), "rel", [label("TOP")], 2))
        self.pc += 2
        if rng.random() < 0.5:
            yield self.line(("insn", None, "JMP", "abs", sym("FN%d" % (self.fn)), 3))
            self.pc += 3
        yield self.line(("insn", label("OUT"), "RTS", "imp", None, 1))
        self.pc += 1
        if local:
            yield ("scope_end",)
        if rng.random() < 0.15:
            yield self.line(("blank",))

    def macro_call(self):
        rng = self.rng
        if rng.random() < 0.5:
            dst = "ZP%d" % rng.randrange(30)
            if rng.random() < 0.5:
                src, size = "ABS%d" % rng.randrange(32), 10
            else:
                src, size = "ZP%d" % rng.randrange(30), 8
            yield self.line(("macro", "MOVW", [src, dst]))
        else:
            yield self.line(("macro", "ADDI", ["ZP%d" % rng.randrange(30), "$%02X" % rng.randrange(256)]))
            size = 7
        return size

    def data_block(self):
        rng = self.rng
        k = len(self.tables)
        name = "TAB%d" % k
        size = 0
        kinds = rng.sample(["byte", "word", "dbyte", "string", "cbyte", "sbyte", "fill", "bytes2"], rng.randrange(2, 6))
        first = True
        for kind in kinds:
            label = name if first else None
            first = False
            if kind in ("byte", "bytes2"):
                items = []
                for _ in range(rng.randrange(3, 12)):
                    r = rng.random()
                    if r < 0.5:
                        items.append(num(rng.randrange(256)))
                    elif r < 0.7:
                        items.append(num(rng.randrange(256), "dec"))
                    elif r < 0.8:
                        items.append(num(rng.randrange(256), "bin"))
                    elif self.tables:
                        items.append([rng.choice([("lo",), ("hi",)])] + sym(rng.choice(self.tables[-40:])[0]))
                    else:
                        items.append(num(0))
                n = len(items)
                yield self.line(("data", label, "byte", items))
            elif kind == "word":
                items = []
                for _ in range(rng.randrange(1, 6)):
                    r = rng.random()
                    if r < 0.4 and self.fn:
                        items.append(sym("FN%d" % rng.randrange(self.fn)))
                    elif r < 0.6 and self.tables:
                        t, ts = rng.choice(self.tables[-40:])
                        items.append(plus(sym(t), rng.randrange(ts)))
                    else:
                        items.append(num(rng.randrange(65536)))
                n = 2 * len(items)
                yield self.line(("data", label, "word", items))
            elif kind == "dbyte":
                items = [num(rng.randrange(256, 65536)) for _ in range(rng.randrange(1, 4))]
                n = 2 * len(items)
                yield self.line(("data", label, "dbyte", items))
            elif kind == "string":
                text = " ".join(rng.sample(WORDS, rng.randrange(1, 4)))
                tail = rng.randrange(2)
                n = len(text) + tail
                yield self.line(("data", label, "string", (text, tail)))
            elif kind == "cbyte":
                text = rng.choice(WORDS)
                n = len(text)
                yield self.line(("data", label, "cbyte", text))
            elif kind == "sbyte":
                text = rng.choice(WORDS) + " " + str(rng.randrange(100))
                n = len(text)
                yield self.line(("data", label, "sbyte", text))
            else:
                count, value = rng.randrange(1, 9), rng.randrange(256)
                n = count
                yield self.line(("data", label, "fill", (count, value)))
            size += n
            self.pc += n
        self.tables.append((name, size))
        if self.virtual and rng.random() < 0.3:
            gap = rng.randrange(1, 33)
            yield self.line(("data", None, "reserve", gap))
            self.pc += gap

    # --- the symbol-dense shape ---
    def symbol_name(self):
        return "%s_%s%d" % (self.rng.choice(WORDS), self.rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                            len(self.names) + len(self.labels))

    def some_name(self, pool):
        """A recent name half of the time, else one from anywhere before."""
        if self.rng.random() < 0.5:
            return self.rng.choice(pool[-256:])
        return pool[self.rng.randrange(len(pool))]

    def equate(self):
        rng = self.rng
        name = self.symbol_name()
        r = rng.random()
        if r < 0.4 or len(self.names) < 16:
            value = rng.randrange(256) if rng.random() < 0.4 else rng.randrange(0x0100, 0xE000)
            expr = num(value)
        elif r < 0.6:
            expr = num(rng.randrange(0xE000), "dec")
        elif r < 0.85:
            other = self.some_name(self.names)
            expr = plus(sym(other[0]), rng.randrange(1, 16))
            value = other[1] + expr[-1][1]
        else:
            other = self.some_name(self.names)
            expr = [("lo",)] + sym(other[0])
        if expr[0][0] == "num":
            value = expr[0][1]
        elif expr[0][0] == "lo":
            value = other[1] & 0xFF
        self.names.append((name, value))
        return self.line(("equ", name, expr))

    def symbol_use(self):
        """An instruction or a data line that uses earlier names."""
        rng = self.rng
        r = rng.random()
        if r < 0.2 and self.labels:
            yield self.line(("insn", None, rng.choice(["JSR", "JMP"]), "abs", sym(self.some_name(self.labels)), 3))
            self.pc += 3
        elif r < 0.7:
            name, value = self.some_name(self.names)
            indexed = rng.random() < 0.3
            mode = ("zpx" if indexed else "zp") if value < 256 else ("absx" if indexed else "abs")
            size = 2 if value < 256 else 3
            mnemonics = ["LDA", "STA", "LDY", "CMP", "ADC"] + ([] if indexed else ["LDX"])
            yield self.line(("insn", None, rng.choice(mnemonics), mode, sym(name), size))
            self.pc += size
        elif r < 0.85:
            yield self.line(("insn", None, rng.choice(IMM), "imm", [("lo",)] + sym(self.some_name(self.names)[0]), 2))
            self.pc += 2
        else:
            items = [[rng.choice([("lo",), ("hi",)])] + sym(self.some_name(self.names)[0])
                     for _ in range(rng.randrange(1, 5))]
            yield self.line(("data", None, "byte", items))
            self.pc += len(items)

    def symbol_block(self):
        """About 20 lines of equates, labels, comments and a few uses."""
        rng = self.rng
        for _ in range(20):
            r = rng.random()
            if r < 0.45:
                yield self.equate()
            elif r < 0.57:
                name = self.symbol_name()
                self.labels.append(name)
                yield self.line(("global_start", name))
            elif r < 0.80:
                yield self.line(("comment", "%s %s %d" % (rng.choice(WORDS).lower(), rng.choice(WORDS).lower(),
                                                            rng.randrange(1000))))
            elif r < 0.92:
                yield self.line(("blank",))
            elif self.names:
                yield from self.symbol_use()

    def conditional(self):
        rng = self.rng
        taken = [self.instruction() for _ in range(rng.randrange(1, 4))]
        skipped = [self.instruction() for _ in range(rng.randrange(1, 4))]
        yield self.line(("comment", "conditional part"))
        yield self.line(("if", "FEATURE"))
        for mnem, mode, operand, size in taken:
            yield self.line(("insn", None, mnem, mode, operand, size))
            self.pc += size
        yield self.line(("else",))
        for mnem, mode, operand, size in skipped:
            yield self.line(("insn", None, mnem, mode, operand, size, "skipped"))
        yield self.line(("endif",))


# --- rendering -------------------------------------------------------------

def operand_text(mode, operand, syntax):
    e = render_expr(operand, syntax) if operand is not None else ""
    return {
        "imp": "", "acc_bare": "", "acc": "A" if syntax == "tessik" else "",
        "imm": "#" + e, "zp": e, "abs": e, "rel": e,
        "zpx": e + ",X", "absx": e + ",X",
        "zpy": e + ",Y", "absy": e + ",Y", "zpy_promoted": e + ",Y",
        "indx": "(" + e + ",X)", "indy": "(" + e + "),Y", "ind": "(" + e + ")",
    }[mode]


class Renderer:
    syntax = ""
    comment = ";"

    def __init__(self, out):
        self.out = out
        self.scope = None

    def w(self, text):
        self.out.write(text)
        self.out.write("\n")

    def render(self, item):
        getattr(self, "r_" + item[0])(*item[1:])

    def r_comment(self, text):
        self.w("; " + text)

    def r_blank(self):
        self.w("")

    def r_equ(self, name, expr):
        self.w("%s = %s" % (name, render_expr(expr, self.syntax)))

    def label_text(self, label):
        return render_expr([label], self.syntax) if label else ""

    def r_global_start(self, name):
        self.w(name)

    def mnemonic(self, m):
        return BRANCH_ALIAS.get(m, m).lower()

    def r_insn(self, label, mnem, mode, operand, size, skipped=None):
        op = operand_text(mode, operand, self.syntax)
        self.w("%-7s %s %s" % (self.label_text(label), self.mnemonic(mnem), op))

    def r_scope_end(self):
        pass

    def r_if(self, name):
        self.w("    .if %s" % name)

    def r_else(self):
        self.w("    .else")

    def r_endif(self):
        self.w("    .endif")

    def data_bytes(self, kind, arg):
        if kind == "cbyte":
            b = [ord(c) for c in arg]
            b[-1] |= 0x80
        elif kind == "sbyte":
            b = [(ord(c) & 0x80) | SCREEN[ord(c) & 0x7F] for c in arg]
        elif kind == "fill":
            b = [arg[1]] * arg[0]
        return ",".join("$%02X" % x for x in b)

    # The directive of each data kind; a kind without one ("dbyte") is
    # written as high and low bytes, and "cbyte", "sbyte" and "fill" as bytes.
    DATA = {}

    def data_label(self, label):
        return "%-7s " % (label or "")

    def r_data(self, label, kind, arg):
        d, s = self.DATA, self.syntax
        if kind in ("byte", "word") or (kind == "dbyte" and d.get("dbyte")):
            text = d[kind] + " " + ",".join(render_expr(e, s) for e in arg)
        elif kind == "dbyte":
            text = d["byte"] + " " + self.dbyte_items(arg)
        elif kind == "string":
            text = '%s "%s"%s' % (d["string"], arg[0], ",0" if arg[1] else "")
        elif kind == "reserve":
            text = "%s %d" % (d["reserve"], arg)
        else:
            text = d["byte"] + " " + self.data_bytes(kind, arg)
        self.w(self.data_label(label) + text)

    def dbyte_items(self, items):
        return ",".join(">%s,<%s" % (render_expr(e, self.syntax), render_expr(e, self.syntax)) for e in items)


class Tessik(Renderer):
    syntax = "tessik"
    DATA = {"byte": ".BYTE", "word": ".WORD", "dbyte": ".DBYTE", "string": ".BYTE", "reserve": ".DS"}

    def r_macros(self):
        self.w(".MACRO MOVW\n LDA %1\n STA %2\n LDA %1+1\n STA %2+1\n.ENDM")
        self.w("; add an immediate value to a byte")
        self.w(".MACRO ADDI\n CLC\n LDA %1\n ADC #%2\n STA %1\n.ENDM")
        self.w("; end of macros")

    def r_origin(self, addr):
        self.w("*=$%04X" % addr)

    def r_virtual_start(self, addr):
        self.w(" .OPT NO OBJ")
        self.w("*=$%04X" % addr)

    def r_virtual_chunk(self, addr):
        self.w("*=$%04X" % addr)

    def r_scope_start(self, name):
        self.w(" .LOCAL")
        self.w("  " + name)     # labels may stand in any column

    def r_global_start(self, name):
        self.w("  " + name)

    def mnemonic(self, m):
        return m

    def r_insn(self, label, mnem, mode, operand, size, skipped=None):
        op = operand_text(mode, operand, self.syntax)
        lab = self.label_text(label)
        self.w("%-7s %s %s" % (lab, mnem, op) if op else "%-7s %s" % (lab, mnem))

    def r_macro(self, name, args):
        self.w("        %s %s" % (name, ",".join(args)))

    def r_data(self, label, kind, arg):
        own = {"cbyte": '.CBYTE "%s"', "sbyte": '.SBYTE "%s"', "fill": ".DC %d $%02X"}
        if kind in own:
            self.w(self.data_label(label) + own[kind] % arg)
        else:
            Renderer.r_data(self, label, kind, arg)

    def r_if(self, name):
        self.w(" .IF %s" % name)

    def r_else(self):
        self.w(" .ELSE")

    def r_endif(self):
        self.w(" .ENDIF")



class Tass(Renderer):
    syntax = "64tass"
    DATA = {"byte": ".byte", "word": ".word", "string": ".text", "reserve": ".fill"}

    def r_macros(self):
        self.w("MOVW .macro\n lda \\1\n sta \\2\n lda \\1+1\n sta \\2+1\n .endm")
        self.w("ADDI .macro\n clc\n lda \\1\n adc #\\2\n sta \\1\n .endm")

    def r_origin(self, addr):
        self.w("* = $%04X" % addr)

    def r_virtual_start(self, addr):
        self.w(" .virtual $%04X" % addr)
        self.in_virtual = True

    def r_virtual_chunk(self, addr):
        self.w(" .endv\n .virtual $%04X" % addr)

    def r_scope_start(self, name):
        self.w(name)

    def r_macro(self, name, args):
        self.w("        #%s %s" % (name, ",".join(args)))

    def r_endif(self):
        self.w("    .fi")

    def finish(self, gen):
        if gen.virtual:
            self.w(" .endv")


class Acme(Renderer):
    syntax = "acme"
    DATA = {"byte": "!byte", "word": "!word", "dbyte": "!be16", "string": "!text", "reserve": "!skip"}

    def r_macros(self):
        self.w("!macro MOVW .src, .dst {\n lda .src\n sta .dst\n lda .src+1\n sta .dst+1\n}")
        self.w("!macro ADDI .var, .val {\n clc\n lda .var\n adc #.val\n sta .var\n}")

    def r_origin(self, addr):
        self.w("* = $%04X" % addr)

    def r_virtual_start(self, addr):
        self.w("* = $%04X, overlay, invisible" % addr)

    r_virtual_chunk = r_virtual_start

    def r_scope_start(self, name):
        self.w("!zone " + name)
        self.w(name)

    def r_macro(self, name, args):
        self.w("        +%s %s" % (name, ", ".join(args)))

    def r_if(self, name):
        self.w("!if %s {" % name)

    def r_else(self):
        self.w("} else {")

    def r_endif(self):
        self.w("}")



class Dasm(Renderer):
    syntax = "dasm"
    DATA = {"byte": "DC.B", "word": "DC.W", "string": "DC.B", "reserve": "DS"}

    def r_macros(self):
        self.w("    processor 6502")
        self.w("    MAC MOVW\n    lda {1}\n    sta {2}\n    lda {1}+1\n    sta {2}+1\n    ENDM")
        self.w("    MAC ADDI\n    clc\n    lda {1}\n    adc #{2}\n    sta {1}\n    ENDM")

    def r_equ(self, name, expr):
        self.w("%s = %s" % (name, render_expr(expr, self.syntax)))

    def r_origin(self, addr):
        self.w("    SEG CODE\n    ORG $%04X" % addr)

    def r_virtual_start(self, addr):
        self.w("    SEG.U VIRTUAL\n    ORG $%04X" % addr)

    def r_virtual_chunk(self, addr):
        self.w("    ORG $%04X" % addr)

    def r_scope_start(self, name):
        self.w("    SUBROUTINE")
        self.w(name)

    def r_macro(self, name, args):
        self.w("        %s %s" % (name, ",".join(args)))

    def r_if(self, name):
        self.w("    IF %s" % name)

    def r_else(self):
        self.w("    ELSE")

    def r_endif(self):
        self.w("    ENDIF")



class Ca65(Renderer):
    syntax = "ca65"
    DATA = {"byte": ".byte", "word": ".word", "dbyte": ".dbyt", "string": ".byte", "reserve": ".res"}

    def r_macros(self):
        self.w(".setcpu \"6502\"")
        self.w(".macro MOVW src, dst\n lda src\n sta dst\n lda src+1\n sta dst+1\n.endmacro")
        self.w(".macro ADDI var, val\n clc\n lda var\n adc #val\n sta var\n.endmacro")

    def r_origin(self, addr):
        self.w('.segment "CODE"')

    def r_virtual_start(self, addr):
        self.w('.segment "VIRTUAL"\n.org $%04X' % addr)

    def r_virtual_chunk(self, addr):
        self.w(".org $%04X" % addr)

    def r_scope_start(self, name):
        self.w(name + ":")

    def label_text(self, label):
        return render_expr([label], self.syntax) + ":" if label else ""

    def r_global_start(self, name):
        self.w(name + ":")

    def data_label(self, label):
        return "%-7s " % (label + ":" if label else "")

    def r_macro(self, name, args):
        self.w("        %s %s" % (name, ", ".join(args)))



class Xa(Renderer):
    """xa has neither local scopes that allow forward calls out of them nor
    multi-line macros: local labels become globals named after their
    function, and macro calls are written out."""
    syntax = "xa"
    DATA = {"byte": ".byt", "word": ".word", "string": ".asc", "reserve": ".dsb"}

    def r_macros(self):
        pass

    def r_origin(self, addr):
        self.w("*=$%04X" % addr)

    r_virtual_start = r_origin
    r_virtual_chunk = r_origin

    def r_scope_start(self, name):
        self.scope = name
        self.w(name)

    def label_text(self, label):
        if not label:
            return ""
        return "%s_%s" % (self.scope, label[1]) if label[0] == "loc" else label[1]

    r_global_start = r_scope_start

    def r_insn(self, label, mnem, mode, operand, size, skipped=None):
        if skipped:
            return
        if operand and operand[0][0] == "loc":
            operand = [("sym", "%s_%s" % (self.scope, operand[0][1]))]
        Renderer.r_insn(self, label, mnem, mode, operand, size)

    def r_if(self, name=None):
        pass

    r_else = r_endif = r_if

    def r_macro(self, name, args):
        if name == "MOVW":
            self.w(" lda %s\n sta %s\n lda %s+1\n sta %s+1" % (args[0], args[1], args[0], args[1]))
        else:
            self.w(" clc\n lda %s\n adc #%s\n sta %s" % (args[0], args[1], args[0]))



RENDERERS = {"tessik": (Tessik, "prog.m65"), "64tass": (Tass, "prog.64tass.s"), "xa": (Xa, "prog.xa.s"),
             "acme": (Acme, "prog.acme.s"), "ca65": (Ca65, "prog.ca65.s"), "dasm": (Dasm, "prog.dasm.s")}

LD65_CONFIG = """MEMORY {
  MAIN: start = $%04X, size = $%04X, file = %%O;
  VIRT: start = $0, size = $1000000, file = "";
}
SEGMENTS {
  CODE: load = MAIN, type = rw;
  VIRTUAL: load = VIRT, type = rw, optional = yes;
}
""" % (REAL_START, 0x10000 - REAL_START)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("lines", type=int)
    ap.add_argument("outdir")
    ap.add_argument("--seed", type=int, default=6502)
    ap.add_argument("--zp-forward", type=int, default=0)
    ap.add_argument("--shape", choices=["code", "symbols"], default="code")
    ap.add_argument("--syntax", default=",".join(RENDERERS))
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    gen = Gen(args.lines, args.seed, args.zp_forward, args.shape)
    files, renderers = [], []
    for name in args.syntax.split(","):
        cls, fname = RENDERERS[name]
        f = open(os.path.join(args.outdir, fname), "w", buffering=1 << 20)
        files.append(f)
        renderers.append(cls(f))
    for item in gen.items():
        for r in renderers:
            r.render(item)
    for r in renderers:
        if hasattr(r, "finish"):
            r.finish(gen)
    for f in files:
        f.close()
    with open(os.path.join(args.outdir, "ld65.cfg"), "w") as f:
        f.write(LD65_CONFIG)
    json.dump({"lines": gen.count, "stored_bytes": gen.stored, "functions": gen.fn,
               "symbols": len(gen.names) + len(gen.labels),
               "virtual": gen.virtual, "start": REAL_START}, sys.stdout)
    print()


if __name__ == "__main__":
    main()
