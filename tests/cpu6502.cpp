/*
 * Interprets 6502 machine code one instruction at a time on the registers and memory of a Cpu6502.
 * step() first looks for a trap at pc; without one it decodes the opcode byte through a table,
 * lets an Execution find the operand's address and then carries out the operation. The address
 * must be resolved first, because that moves pc past the operand, and branches, JSR and BRK count
 * from there. run_until() repeats step() up to a stop address, a step limit or a jam, and call()
 * uses it to run a subroutine.
 */
#include "cpu6502.h"

namespace tessik::test {

namespace {

enum Mode : uint8_t { IMP, ACC, IMM, ZP, ZPX, ZPY, ABS, ABX, ABY, IND, IZX, IZY, REL };

enum Op : uint8_t {
  JAM, ADC, AND, ASL, BCC, BCS, BEQ, BIT, BMI, BNE, BPL, BRK, BVC, BVS, CLC, CLD, CLI, CLV,
  CMP, CPX, CPY, DEC, DEX, DEY, EOR, INC, INX, INY, JMP, JSR, LDA, LDX, LDY, LSR, NOP, ORA,
  PHA, PHP, PLA, PLP, ROL, ROR, RTI, RTS, SBC, SEC, SED, SEI, STA, STX, STY, TAX, TAY, TSX,
  TXA, TXS, TYA,
};

// The defaults matter: a decoder slot that no encoding fills stays JAM, so an unlisted opcode
// stops the processor.
struct Opcode {
  Op op = JAM;
  Mode mode = IMP;
};

struct Encoding {
  uint8_t code;
  Op op;
  Mode mode;
};

// The documented opcodes, as the data sheet lists them.
constexpr Encoding kEncodings[] = {
    {0x69, ADC, IMM}, {0x65, ADC, ZP}, {0x75, ADC, ZPX}, {0x6D, ADC, ABS}, {0x7D, ADC, ABX},
    {0x79, ADC, ABY}, {0x61, ADC, IZX}, {0x71, ADC, IZY},
    {0x29, AND, IMM}, {0x25, AND, ZP}, {0x35, AND, ZPX}, {0x2D, AND, ABS}, {0x3D, AND, ABX},
    {0x39, AND, ABY}, {0x21, AND, IZX}, {0x31, AND, IZY},
    {0x0A, ASL, ACC}, {0x06, ASL, ZP}, {0x16, ASL, ZPX}, {0x0E, ASL, ABS}, {0x1E, ASL, ABX},
    {0x90, BCC, REL}, {0xB0, BCS, REL}, {0xF0, BEQ, REL}, {0x30, BMI, REL}, {0xD0, BNE, REL},
    {0x10, BPL, REL}, {0x50, BVC, REL}, {0x70, BVS, REL},
    {0x24, BIT, ZP}, {0x2C, BIT, ABS}, {0x00, BRK, IMP},
    {0x18, CLC, IMP}, {0xD8, CLD, IMP}, {0x58, CLI, IMP}, {0xB8, CLV, IMP},
    {0xC9, CMP, IMM}, {0xC5, CMP, ZP}, {0xD5, CMP, ZPX}, {0xCD, CMP, ABS}, {0xDD, CMP, ABX},
    {0xD9, CMP, ABY}, {0xC1, CMP, IZX}, {0xD1, CMP, IZY},
    {0xE0, CPX, IMM}, {0xE4, CPX, ZP}, {0xEC, CPX, ABS},
    {0xC0, CPY, IMM}, {0xC4, CPY, ZP}, {0xCC, CPY, ABS},
    {0xC6, DEC, ZP}, {0xD6, DEC, ZPX}, {0xCE, DEC, ABS}, {0xDE, DEC, ABX},
    {0xCA, DEX, IMP}, {0x88, DEY, IMP},
    {0x49, EOR, IMM}, {0x45, EOR, ZP}, {0x55, EOR, ZPX}, {0x4D, EOR, ABS}, {0x5D, EOR, ABX},
    {0x59, EOR, ABY}, {0x41, EOR, IZX}, {0x51, EOR, IZY},
    {0xE6, INC, ZP}, {0xF6, INC, ZPX}, {0xEE, INC, ABS}, {0xFE, INC, ABX},
    {0xE8, INX, IMP}, {0xC8, INY, IMP},
    {0x4C, JMP, ABS}, {0x6C, JMP, IND}, {0x20, JSR, ABS},
    {0xA9, LDA, IMM}, {0xA5, LDA, ZP}, {0xB5, LDA, ZPX}, {0xAD, LDA, ABS}, {0xBD, LDA, ABX},
    {0xB9, LDA, ABY}, {0xA1, LDA, IZX}, {0xB1, LDA, IZY},
    {0xA2, LDX, IMM}, {0xA6, LDX, ZP}, {0xB6, LDX, ZPY}, {0xAE, LDX, ABS}, {0xBE, LDX, ABY},
    {0xA0, LDY, IMM}, {0xA4, LDY, ZP}, {0xB4, LDY, ZPX}, {0xAC, LDY, ABS}, {0xBC, LDY, ABX},
    {0x4A, LSR, ACC}, {0x46, LSR, ZP}, {0x56, LSR, ZPX}, {0x4E, LSR, ABS}, {0x5E, LSR, ABX},
    {0xEA, NOP, IMP},
    {0x09, ORA, IMM}, {0x05, ORA, ZP}, {0x15, ORA, ZPX}, {0x0D, ORA, ABS}, {0x1D, ORA, ABX},
    {0x19, ORA, ABY}, {0x01, ORA, IZX}, {0x11, ORA, IZY},
    {0x48, PHA, IMP}, {0x08, PHP, IMP}, {0x68, PLA, IMP}, {0x28, PLP, IMP},
    {0x2A, ROL, ACC}, {0x26, ROL, ZP}, {0x36, ROL, ZPX}, {0x2E, ROL, ABS}, {0x3E, ROL, ABX},
    {0x6A, ROR, ACC}, {0x66, ROR, ZP}, {0x76, ROR, ZPX}, {0x6E, ROR, ABS}, {0x7E, ROR, ABX},
    {0x40, RTI, IMP}, {0x60, RTS, IMP},
    {0xE9, SBC, IMM}, {0xE5, SBC, ZP}, {0xF5, SBC, ZPX}, {0xED, SBC, ABS}, {0xFD, SBC, ABX},
    {0xF9, SBC, ABY}, {0xE1, SBC, IZX}, {0xF1, SBC, IZY},
    {0x38, SEC, IMP}, {0xF8, SED, IMP}, {0x78, SEI, IMP},
    {0x85, STA, ZP}, {0x95, STA, ZPX}, {0x8D, STA, ABS}, {0x9D, STA, ABX}, {0x99, STA, ABY},
    {0x81, STA, IZX}, {0x91, STA, IZY},
    {0x86, STX, ZP}, {0x96, STX, ZPY}, {0x8E, STX, ABS},
    {0x84, STY, ZP}, {0x94, STY, ZPX}, {0x8C, STY, ABS},
    {0xAA, TAX, IMP}, {0xA8, TAY, IMP}, {0xBA, TSX, IMP}, {0x8A, TXA, IMP}, {0x9A, TXS, IMP},
    {0x98, TYA, IMP},
};

// Turns the list, ordered by mnemonic, into a table indexed by opcode byte: slot 0xA9 becomes LDA
// with IMM, while 0x02, which is not listed, keeps JAM.
std::array<Opcode, 256> make_decoder() {
  std::array<Opcode, 256> decoder{};
  for (const Encoding& e : kEncodings) decoder[e.code] = {e.op, e.mode};
  return decoder;
}

const std::array<Opcode, 256> kDecoder = make_decoder();

// One instruction being executed: its operand's address, found once.
struct Execution {
  Cpu6502& cpu;
  Mode mode;
  // Set by resolve(); IMP and ACC leave it 0 and do not use it.
  uint16_t address = 0;

  uint8_t fetch() { return cpu.memory[cpu.pc++]; }
  uint16_t fetch_word() {
    // The low byte is fetched in a statement of its own because C++ does not fix the order in
    // which the operands of | are evaluated. Bytes 34 12 give $1234.
    uint16_t low = fetch();
    return uint16_t(low | fetch() << 8);
  }
  // The pointer wraps inside the zero page: for z = $FF the low byte comes from $FF and the high
  // byte from $00.
  uint16_t zero_page_word(uint8_t z) const {
    return uint16_t(cpu.memory[z] | cpu.memory[uint8_t(z + 1)] << 8);
  }

  // Consumes the operand bytes, so it must run exactly once per instruction; afterwards pc is at
  // the next one.
  void resolve() {
    switch (mode) {
      case IMP: case ACC: break;
      // The operand byte's own address is taken, so read() treats an immediate like any other
      // memory operand.
      case IMM: address = cpu.pc++; break;
      case ZP: address = fetch(); break;
      // The cast keeps the sum in the zero page: $F0 with X = $20 gives $10, not $0110.
      case ZPX: address = uint8_t(fetch() + cpu.x); break;
      case ZPY: address = uint8_t(fetch() + cpu.y); break;
      case ABS: address = fetch_word(); break;
      case ABX: address = uint16_t(fetch_word() + cpu.x); break;
      case ABY: address = uint16_t(fetch_word() + cpu.y); break;
      case IND: {  // the NMOS part does not carry into the pointer's high byte
        uint16_t pointer = fetch_word();
        // A pointer of $12FF takes its high byte from $1200, not $1300.
        uint16_t high = uint16_t((pointer & 0xFF00) | uint8_t(pointer + 1));
        address = uint16_t(cpu.memory[pointer] | cpu.memory[high] << 8);
        break;
      }
      case IZX: address = zero_page_word(uint8_t(fetch() + cpu.x)); break;
      // Y is added after the pointer is read, so the sum may cross into the next page; IZX adds X
      // before.
      case IZY: address = uint16_t(zero_page_word(fetch()) + cpu.y); break;
      case REL: {
        int8_t offset = int8_t(fetch());
        // The offset counts from the byte after the branch: at $0600 an offset of $FE (-2) leads
        // from $0602 back to $0600.
        address = uint16_t(cpu.pc + offset);
        break;
      }
    }
  }

  uint8_t read() const { return mode == ACC ? cpu.a : cpu.memory[address]; }
  void write(uint8_t value) {
    if (mode == ACC) cpu.a = value;
    else cpu.memory[address] = value;
  }
  void branch(bool taken) {
    if (taken) cpu.pc = address;
  }
  void compare(uint8_t reg) {
    uint8_t m = read();
    // C means that no borrow was needed. Comparing $40 with $41 clears C, and the difference $FF
    // sets N.
    cpu.set_flag(Cpu6502::C, reg >= m);
    cpu.set_nz(uint8_t(reg - m));
  }
  void load(uint8_t& reg) {
    reg = read();
    cpu.set_nz(reg);
  }
  // The read-modify-write instructions: the result goes back and sets N, Z.
  void modify(uint8_t value) {
    write(value);
    cpu.set_nz(value);
  }

  void add(uint8_t m) {
    unsigned carry = cpu.flag(Cpu6502::C);
    unsigned binary = cpu.a + m + carry;
    if (!cpu.flag(Cpu6502::D)) {
      // V is set when both operands have the same sign and the sum has the other: $50 + $50 = $A0.
      cpu.set_flag(Cpu6502::V, ~(cpu.a ^ m) & (cpu.a ^ binary) & 0x80);
      cpu.set_flag(Cpu6502::C, binary > 0xFF);
      cpu.a = uint8_t(binary);
      cpu.set_nz(cpu.a);
      return;
    }
    // Decimal: Z comes from the binary sum, N and V from the sum before the
    // high digit's adjustment, as on the NMOS part.
    unsigned low = (cpu.a & 0x0F) + (m & 0x0F) + carry;
    // Adding 6 skips the codes A to F and pushes the carry into bit 4: $19 + $28 has low digit 17,
    // adjusted to 23 ($17), which leaves 7 and carries 1, giving $47.
    if (low > 9) low += 6;
    unsigned high = (cpu.a >> 4) + (m >> 4) + (low > 0x0F);
    cpu.set_flag(Cpu6502::Z, uint8_t(binary) == 0);
    cpu.set_flag(Cpu6502::N, high & 0x08);
    cpu.set_flag(Cpu6502::V, ~(cpu.a ^ m) & (cpu.a ^ (high << 4)) & 0x80);
    // For $99 + $01 the high digit is 10 here, so N is already set; the adjustment makes it 16,
    // which sets C and leaves A = $00. Z stays clear, as the binary sum is $9A.
    if (high > 9) high += 6;
    cpu.set_flag(Cpu6502::C, high > 0x0F);
    cpu.a = uint8_t(high << 4 | (low & 0x0F));
  }

  // Decimal subtraction sets every flag from the binary difference.
  void subtract(uint8_t m) {
    // C is an inverted borrow: code sets it with SEC before a subtraction that takes nothing
    // extra.
    unsigned borrow = !cpu.flag(Cpu6502::C);
    unsigned binary = cpu.a - m - borrow;
    uint8_t result = uint8_t(binary);
    if (cpu.flag(Cpu6502::D)) {
      int low = (cpu.a & 0x0F) - (m & 0x0F) - int(borrow);
      int high = (cpu.a >> 4) - (m >> 4) - (low < 0);
      // $20 - $01 gives low = -1 and high = 1; taking off 6 makes low -7, whose lower four bits
      // are 9, so the result is $19.
      if (low < 0) low -= 6;
      if (high < 0) high -= 6;
      result = uint8_t(high << 4 | (low & 0x0F));
    }
    cpu.set_flag(Cpu6502::V, (cpu.a ^ m) & (cpu.a ^ binary) & 0x80);
    // The difference is unsigned, so a negative one wraps to a huge value and clears C.
    cpu.set_flag(Cpu6502::C, binary < 0x100);
    cpu.set_nz(uint8_t(binary));
    // A is replaced last, because V above still needs its old value.
    cpu.a = result;
  }

  void push_word(uint16_t value) {
    // High byte first, so that pull_word() gets the low byte first.
    cpu.push(uint8_t(value >> 8));
    cpu.push(uint8_t(value));
  }
  uint16_t pull_word() {
    uint16_t low = cpu.pull();
    return uint16_t(low | cpu.pull() << 8);
  }
  // B and the unused bit exist only in the pushed copy.
  void pull_flags() { cpu.p = uint8_t((cpu.pull() & ~Cpu6502::B) | Cpu6502::U); }

  void run(Op op);
};

void Execution::run(Op op) {
  using F = Cpu6502;
  Cpu6502& c = cpu;
  switch (op) {
    // step() has already moved pc past the opcode; stepping back leaves it on the instruction that
    // jammed.
    case JAM: c.jammed = true; c.pc--; break;
    case ADC: add(read()); break;
    case SBC: subtract(read()); break;
    case AND: c.a &= read(); c.set_nz(c.a); break;
    case ORA: c.a |= read(); c.set_nz(c.a); break;
    case EOR: c.a ^= read(); c.set_nz(c.a); break;
    case ASL: { uint8_t m = read(); c.set_flag(F::C, m & 0x80); modify(uint8_t(m << 1)); break; }
    case LSR: { uint8_t m = read(); c.set_flag(F::C, m & 1); modify(uint8_t(m >> 1)); break; }
    case ROL: {
      uint8_t m = read();
      // The old carry is saved before C is overwritten: $80 with C set becomes $01, with C set
      // again.
      uint8_t in = c.flag(F::C);
      c.set_flag(F::C, m & 0x80);
      modify(uint8_t(m << 1 | in));
      break;
    }
    case ROR: {
      uint8_t m = read();
      uint8_t in = c.flag(F::C) ? 0x80 : 0;
      c.set_flag(F::C, m & 1);
      modify(uint8_t(m >> 1 | in));
      break;
    }
    case INC: modify(uint8_t(read() + 1)); break;
    case DEC: modify(uint8_t(read() - 1)); break;
    // N and V are copied from the operand itself, not from the AND, and A is unchanged.
    case BIT: {
      uint8_t m = read();
      c.set_flag(F::Z, (c.a & m) == 0);
      c.set_flag(F::N, m & 0x80);
      c.set_flag(F::V, m & 0x40);
      break;
    }
    case CMP: compare(c.a); break;
    case CPX: compare(c.x); break;
    case CPY: compare(c.y); break;
    case BCC: branch(!c.flag(F::C)); break;
    case BCS: branch(c.flag(F::C)); break;
    case BNE: branch(!c.flag(F::Z)); break;
    case BEQ: branch(c.flag(F::Z)); break;
    case BPL: branch(!c.flag(F::N)); break;
    case BMI: branch(c.flag(F::N)); break;
    case BVC: branch(!c.flag(F::V)); break;
    case BVS: branch(c.flag(F::V)); break;
    case CLC: c.set_flag(F::C, false); break;
    case SEC: c.set_flag(F::C, true); break;
    case CLD: c.set_flag(F::D, false); break;
    case SED: c.set_flag(F::D, true); break;
    case CLI: c.set_flag(F::I, false); break;
    case SEI: c.set_flag(F::I, true); break;
    case CLV: c.set_flag(F::V, false); break;
    case LDA: load(c.a); break;
    case LDX: load(c.x); break;
    case LDY: load(c.y); break;
    case STA: write(c.a); break;
    case STX: write(c.x); break;
    case STY: write(c.y); break;
    case TAX: c.x = c.a; c.set_nz(c.x); break;
    case TAY: c.y = c.a; c.set_nz(c.y); break;
    case TXA: c.a = c.x; c.set_nz(c.a); break;
    case TYA: c.a = c.y; c.set_nz(c.a); break;
    case TSX: c.x = c.sp; c.set_nz(c.x); break;
    // Unlike TSX, this sets no flags.
    case TXS: c.sp = c.x; break;
    case INX: c.set_nz(++c.x); break;
    case INY: c.set_nz(++c.y); break;
    case DEX: c.set_nz(--c.x); break;
    case DEY: c.set_nz(--c.y); break;
    case PHA: c.push(c.a); break;
    case PHP: c.push(c.p | F::B | F::U); break;
    case PLA: c.a = c.pull(); c.set_nz(c.a); break;
    case PLP: pull_flags(); break;
    case JMP: c.pc = address; break;
    // The address of JSR's own last byte is pushed, and RTS adds the 1: a JSR at $0600 pushes
    // $0602 and returns to $0603.
    case JSR: push_word(uint16_t(c.pc - 1)); c.pc = address; break;
    case RTS: c.pc = uint16_t(pull_word() + 1); break;
    // Undoes BRK's pushes in reverse order; unlike RTS, it adds nothing to the address.
    case RTI: pull_flags(); c.pc = pull_word(); break;
    case BRK:
      push_word(uint16_t(c.pc + 1));  // BRK skips a padding byte
      c.push(c.p | F::B | F::U);
      // Set only after the flags are pushed, so that RTI brings back the earlier I.
      c.set_flag(F::I, true);
      c.pc = c.word_at(0xFFFE);
      break;
    case NOP: break;
  }
}

}  // namespace

// A trap runs in place of the instruction at pc. Since pc is not advanced for it, the handler has
// to move it, for example with rts(), or the next step meets the same trap.
void Cpu6502::step() {
  if (jammed) return;
  auto trap = traps.find(pc);
  if (trap != traps.end()) {
    trap->second(*this);
    return;
  }
  Opcode opcode = kDecoder[memory[pc++]];
  Execution e{*this, opcode.mode};
  e.resolve();
  e.run(opcode.op);
}

// The stop address is checked before each step, so the instruction there is not executed. The
// limit counts steps, a trap being one, not clock cycles.
bool Cpu6502::run_until(uint16_t stop, long limit) {
  for (long i = 0; i < limit && !jammed; ++i) {
    if (pc == stop) return true;
    step();
  }
  // The last permitted step may have landed on the stop address, which still counts as success.
  return pc == stop;
}

// The routine returns to $FFF0, where the run stops: no program under test
// runs code there.
bool Cpu6502::call(uint16_t address, long limit) {
  constexpr uint16_t kReturn = 0xFFF0;
  // One less than the target, since RTS adds 1 to the address it pulls.
  uint16_t back = kReturn - 1;
  push(uint8_t(back >> 8));
  push(uint8_t(back));
  pc = address;
  return run_until(kReturn, limit);
}

// Returns from a subroutine as the RTS instruction does, so a trap can stand in for a whole
// routine reached by JSR or call().
void Cpu6502::rts() {
  uint16_t low = pull();
  pc = uint16_t((low | pull() << 8) + 1);
}

}  // namespace tessik::test
