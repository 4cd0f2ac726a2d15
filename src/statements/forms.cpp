// The choice of an instruction's form.
#include "statements/forms.h"

namespace tessik {

namespace {

// For these two, direct_form gives three bytes even when the value is below 256: JMP $20 keeps
// MODE_ZERO_PAGE but has size 3.
bool is_jump(int m) { return m == MNEMONIC_JMP || m == MNEMONIC_JSR; }

InstructionChoice indirect_form(int m, Index index) {
  // encode_indirect has already refused JMP with an index and other mnemonics without one, so
  // there only a plain JMP (expr) gets here.
  if (m == MNEMONIC_JMP || index == Index::None) return {MODE_INDIRECT, 3};
  return {index == Index::X ? MODE_INDEXED_INDIRECT : MODE_INDIRECT_INDEXED, 2};
}

InstructionChoice direct_form(int m, Index index, uint16_t value) {
  bool wide = value > 0xFF;
  // Two empty entries compare equal as well, so such a mnemonic also counts as having no zero
  // page,Y form.
  bool no_zero_page_y = opcode_table[m][MODE_ZERO_PAGE_Y] == opcode_table[m][MODE_ABSOLUTE_Y];
  // Tested before the value is used, so a branch keeps its size however far the target is.
  if (is_branch(m)) return {MODE_RELATIVE, uint8_t(index == Index::Y && no_zero_page_y ? 3 : 2)};
  switch (index) {
    case Index::X:  // never promoted
      return {wide ? MODE_ABSOLUTE_X : MODE_ZERO_PAGE_X, uint8_t(wide || is_jump(m) ? 3 : 2)};
    case Index::Y:
      return {wide ? MODE_ABSOLUTE_Y : MODE_ZERO_PAGE_Y, uint8_t(wide || no_zero_page_y ? 3 : 2)};
    case Index::None: break;
  }
  return {wide ? MODE_ABSOLUTE : MODE_ZERO_PAGE, uint8_t(wide || is_jump(m) ? 3 : 2)};
}

}  // namespace

InstructionChoice choose_form(int mnemonic, OperandShape shape, Index index, uint16_t value) {
  switch (shape) {
    case OperandShape::Implied: return {MODE_IMPLIED, 1};
    case OperandShape::Accumulator: return {MODE_ACCUMULATOR, 1};
    case OperandShape::Immediate: return {MODE_IMMEDIATE, 2};
    case OperandShape::Indirect: return indirect_form(mnemonic, index);
    case OperandShape::Direct: break;
  }
  return direct_form(mnemonic, index, value);
}

// encode_direct looks up this mode's opcode beside the chosen one, so the emitter receives both;
// for an already wide mode the two are the same.
AddressingMode widened(AddressingMode mode) {
  switch (mode) {
    case MODE_ZERO_PAGE: return MODE_ABSOLUTE;
    case MODE_ZERO_PAGE_X: return MODE_ABSOLUTE_X;
    case MODE_ZERO_PAGE_Y: return MODE_ABSOLUTE_Y;
    default: return mode;
  }
}

}  // namespace tessik
