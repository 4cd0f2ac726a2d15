// A small 6502 simulator for the tests: the documented instruction set with
// the NMOS flags (decimal mode included), flat 64 KB of RAM, no cycle
// counts.  Addresses can be trapped: when the program counter reaches one,
// the trap runs instead of the instruction there (a stand-in for an OS
// routine, which then returns as RTS would).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>

namespace tessik::test {

struct Cpu6502 {
  enum Flag : uint8_t { C = 0x01, Z = 0x02, I = 0x04, D = 0x08, B = 0x10, U = 0x20, V = 0x40, N = 0x80 };

  std::array<uint8_t, 65536> memory{};
  uint16_t pc = 0;
  uint8_t a = 0, x = 0, y = 0, sp = 0xFF;
  uint8_t p = U | I;
  bool jammed = false;  // an opcode outside the documented set was met
  std::map<uint16_t, std::function<void(Cpu6502&)>> traps;

  // Runs one instruction (or the trap at pc).
  void step();
  // Steps until pc reaches `stop`, at most `limit` instructions; true when it
  // got there.
  bool run_until(uint16_t stop, long limit = 10'000'000);
  // Calls the routine at `address` as a JSR would and runs until it returns;
  // false when it did not return within `limit` instructions.
  bool call(uint16_t address, long limit = 10'000'000);

  bool flag(Flag f) const { return p & f; }
  void set_flag(Flag f, bool on) { p = on ? uint8_t(p | f) : uint8_t(p & ~f); }
  void set_nz(uint8_t value) {
    set_flag(Z, value == 0);
    set_flag(N, value & 0x80);
  }
  uint16_t word_at(uint16_t address) const {
    return uint16_t(memory[address] | memory[uint16_t(address + 1)] << 8);
  }
  void push(uint8_t value) { memory[0x100 | sp--] = value; }
  uint8_t pull() { return memory[0x100 | ++sp]; }
  void rts();  // what a trap ends with
};

}  // namespace tessik::test
