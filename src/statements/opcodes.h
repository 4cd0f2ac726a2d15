// The opcode table of the 79 mnemonics.
#pragma once

#include <cstdint>

#include "statements/keywords.h"

namespace tessik {

// The 13 addressing modes, in the column order of opcode_table.
enum AddressingMode : int {
  MODE_IMPLIED,
  MODE_ACCUMULATOR,
  MODE_IMMEDIATE,
  MODE_ZERO_PAGE,
  MODE_ZERO_PAGE_X,
  MODE_ZERO_PAGE_Y,
  MODE_INDEXED_INDIRECT,   // (zero page,X)
  MODE_INDIRECT_INDEXED,   // (zero page),Y
  MODE_ABSOLUTE_X,
  MODE_ABSOLUTE_Y,
  MODE_ABSOLUTE,
  MODE_INDIRECT,           // (absolute), JMP only
  MODE_RELATIVE,
  ADDRESSING_MODE_COUNT
};
constexpr uint16_t OPCODE_NONE = 0xFFFF;

// Opcode byte of each mnemonic in each mode, OPCODE_NONE where there is none.
extern const uint16_t opcode_table[MNEMONIC_COUNT][ADDRESSING_MODE_COUNT];
// Whether the rest of the line is always the operand (else the mnemonic has
// an implied or accumulator form).
extern const bool operand_required[MNEMONIC_COUNT];

inline bool is_branch(int mnemonic) { return opcode_table[mnemonic][MODE_RELATIVE] != OPCODE_NONE; }

}  // namespace tessik
