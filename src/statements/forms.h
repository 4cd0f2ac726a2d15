// The choice of an instruction's form: which addressing mode and how many
// bytes, from the shape of the operand and its value.  A pure function of
// the opcode table, the same in every pass.
#pragma once

#include <cstdint>

#include "statements/opcodes.h"

namespace tessik {

enum class OperandShape : uint8_t {
  Implied,      // no operand
  Accumulator,  // none, or "A"
  Immediate,    // "#expr"
  Indirect,     // "(expr)", "(expr,X)", "(expr),Y"
  Direct,       // "expr", "expr,X", "expr,Y"
};

// The index register of an operand: none, X or Y.
enum class Index : uint8_t { None, X, Y };

struct InstructionChoice {
  AddressingMode mode;
  uint8_t size;
  bool operator==(const InstructionChoice&) const = default;
};

// The mode and size of the instruction.  The value matters only for the
// direct shape (zero page against absolute).  Two conventions of the table
// carry behaviour: where the zero page,Y and absolute,Y columns hold the
// same opcode (no zero page,Y form) the operand takes two bytes, and JMP
// and JSR always take two.  A branch written with index Y takes the size of
// a Y form, three bytes: the emitting pass refuses it in any case.
InstructionChoice choose_form(int mnemonic, OperandShape shape, Index index, uint16_t value);

// The absolute form of a zero-page mode; other modes are their own.
AddressingMode widened(AddressingMode mode);

}  // namespace tessik
