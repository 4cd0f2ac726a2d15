// The choice of an instruction's form, as a table: mnemonic, operand shape,
// index and value to addressing mode and size.
#include <gtest/gtest.h>

#include "statements/forms.h"

namespace tessik {
namespace {

// One row of the table: the four arguments of choose_form, then the answer it must give. Rows are
// filled by position, so the order of the fields has to match the order in kFormCases.
struct FormCase {
  const char* what;
  int mnemonic;
  OperandShape shape;
  Index index;
  // For a direct operand this separates the short form from the long one: LDA with $FF gives zero
  // page in 2 bytes, with $100 absolute in 3.
  uint16_t value;
  // Mode and size are both stated because the mode alone does not fix the size: MODE_ZERO_PAGE_Y
  // takes 2 bytes for LDX but 3 for LDA.
  InstructionChoice expected;
};

// These numbers go to choose_form as they are, so they must follow the mnemonic numbering; if that
// is reordered, rows would test another instruction.
constexpr int ADC = 0, ASL = 2, BNE = 11, LDA = 32, LDX = 33, STA = 50, SYA = 76;
constexpr int JMP = MNEMONIC_JMP, JSR = MNEMONIC_JSR;

// Branches stay MODE_RELATIVE whether the value is $05 or $2010; only the Y index changes their
// size, from 2 to 3.
const FormCase kFormCases[] = {
    {"implied", 24, OperandShape::Implied, Index::None, 0, {MODE_IMPLIED, 1}},
    {"accumulator", ASL, OperandShape::Accumulator, Index::None, 0, {MODE_ACCUMULATOR, 1}},
    {"immediate ignores the value", LDA, OperandShape::Immediate, Index::None, 0x1234, {MODE_IMMEDIATE, 2}},
    {"(zp,X)", LDA, OperandShape::Indirect, Index::X, 0x80, {MODE_INDEXED_INDIRECT, 2}},
    {"(zp),Y", LDA, OperandShape::Indirect, Index::Y, 0x80, {MODE_INDIRECT_INDEXED, 2}},
    {"JMP (abs)", JMP, OperandShape::Indirect, Index::None, 0x12, {MODE_INDIRECT, 3}},
    {"zero page", LDA, OperandShape::Direct, Index::None, 0xFF, {MODE_ZERO_PAGE, 2}},
    {"absolute", LDA, OperandShape::Direct, Index::None, 0x100, {MODE_ABSOLUTE, 3}},
    {"the guess $FFFF is absolute", STA, OperandShape::Direct, Index::None, 0xFFFF, {MODE_ABSOLUTE, 3}},
    {"zp,X", ADC, OperandShape::Direct, Index::X, 0x12, {MODE_ZERO_PAGE_X, 2}},
    {"abs,X", ADC, OperandShape::Direct, Index::X, 0x1234, {MODE_ABSOLUTE_X, 3}},
    {"X is never promoted", SYA, OperandShape::Direct, Index::X, 0x12, {MODE_ZERO_PAGE_X, 2}},
    {"zp,Y of LDX", LDX, OperandShape::Direct, Index::Y, 0x12, {MODE_ZERO_PAGE_Y, 2}},
    {"zp,Y promoted to two bytes", LDA, OperandShape::Direct, Index::Y, 0x12, {MODE_ZERO_PAGE_Y, 3}},
    {"abs,Y", LDA, OperandShape::Direct, Index::Y, 0x1234, {MODE_ABSOLUTE_Y, 3}},
    {"JMP to zero page takes two bytes", JMP, OperandShape::Direct, Index::None, 0x12, {MODE_ZERO_PAGE, 3}},
    {"JSR to zero page takes two bytes", JSR, OperandShape::Direct, Index::None, 0x12, {MODE_ZERO_PAGE, 3}},
    {"JMP zp,X sized as the jump it is", JMP, OperandShape::Direct, Index::X, 0x12, {MODE_ZERO_PAGE_X, 3}},
    {"branch to a far target", BNE, OperandShape::Direct, Index::None, 0x2010, {MODE_RELATIVE, 2}},
    {"branch with a displacement", BNE, OperandShape::Direct, Index::None, 0x05, {MODE_RELATIVE, 2}},
    {"branch with X", BNE, OperandShape::Direct, Index::X, 0x2010, {MODE_RELATIVE, 2}},
    {"branch with Y sizes as a Y form", BNE, OperandShape::Direct, Index::Y, 0x2010, {MODE_RELATIVE, 3}},
};

TEST(InstructionForm, ChosenFromShapeIndexAndValue) {
  for (const FormCase& c : kFormCases) {
    // Names the row in the failure output, since both checks below are shared by the whole table.
    SCOPED_TRACE(c.what);
    InstructionChoice got = choose_form(c.mnemonic, c.shape, c.index, c.value);
    EXPECT_EQ(got.mode, c.expected.mode);
    EXPECT_EQ(int(got.size), int(c.expected.size));
  }
}

TEST(InstructionForm, WidenedKeepsTheIndex) {
  EXPECT_EQ(widened(MODE_ZERO_PAGE), MODE_ABSOLUTE);
  EXPECT_EQ(widened(MODE_ZERO_PAGE_X), MODE_ABSOLUTE_X);
  EXPECT_EQ(widened(MODE_ZERO_PAGE_Y), MODE_ABSOLUTE_Y);
  // A mode outside the zero page, zero page X and zero page Y trio: (zp,X) must come back
  // unchanged.
  EXPECT_EQ(widened(MODE_INDEXED_INDIRECT), MODE_INDEXED_INDIRECT);
}

}  // namespace
}  // namespace tessik
