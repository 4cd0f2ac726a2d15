// The opcode table of the 79 mnemonics.
//
// Two conventions carry behaviour: mnemonics without a zero page,Y form
// hold their absolute,Y opcode in that column too (the encoder then gives
// the operand two bytes), and the zero page column of JMP and JSR holds
// their absolute opcodes, since both always take a two-byte operand.
#include "statements/opcodes.h"

namespace tessik {

namespace {
// Constant lookup data for choosing an instruction's opcode: the mnemonic's number picks the row,
// the addressing mode the column, so row 32 with MODE_IMMEDIATE gives 0xA9 for LDA. The marker for
// a missing form has to lie outside a byte, since 0x00 (BRK) and 0xFF (ISB absolute,X) are both
// real opcodes. Rows must stay in mnemonic-number order and columns in AddressingMode order; a row
// left out would shift those after it and leave zeros at the end, which read as opcode 0x00, not
// as missing. Opcodes are not unique: BCS and BGE share 0xB0. is_branch relies on the last column
// being filled for branches alone.
constexpr uint16_t NONE = OPCODE_NONE;
}  // namespace

// Columns: implied, accumulator, immediate, zero page, zero page,X,
// zero page,Y, (zero page,X), (zero page),Y, absolute,X, absolute,Y,
// absolute, (absolute), relative.
const uint16_t opcode_table[MNEMONIC_COUNT][ADDRESSING_MODE_COUNT] = {
    {NONE, NONE, 0x69, 0x65, 0x75, 0x79, 0x61, 0x71, 0x7D, 0x79, 0x6D, NONE, NONE},  //  0 ADC
    {NONE, NONE, 0x29, 0x25, 0x35, 0x39, 0x21, 0x31, 0x3D, 0x39, 0x2D, NONE, NONE},  //  1 AND
    {NONE, 0x0A, NONE, 0x06, 0x16, NONE, NONE, NONE, 0x1E, NONE, 0x0E, NONE, NONE},  //  2 ASL
    {NONE, NONE, 0x4B, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  //  3 ASR
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0x90},  //  4 BCC
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0xB0},  //  5 BCS
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0xF0},  //  6 BEQ
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0xB0},  //  7 BGE
    {NONE, NONE, NONE, 0x24, NONE, NONE, NONE, NONE, NONE, NONE, 0x2C, NONE, NONE},  //  8 BIT
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0x90},  //  9 BLT
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0x30},  // 10 BMI
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0xD0},  // 11 BNE
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0x10},  // 12 BPL
    {0x00, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 13 BRK
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0x50},  // 14 BVC
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0x70},  // 15 BVS
    {0x18, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 16 CLC
    {0xD8, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 17 CLD
    {0x58, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 18 CLI
    {0xB8, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 19 CLV
    {NONE, NONE, 0xC9, 0xC5, 0xD5, 0xD9, 0xC1, 0xD1, 0xDD, 0xD9, 0xCD, NONE, NONE},  // 20 CMP
    {NONE, NONE, 0xE0, 0xE4, NONE, NONE, NONE, NONE, NONE, NONE, 0xEC, NONE, NONE},  // 21 CPX
    {NONE, NONE, 0xC0, 0xC4, NONE, NONE, NONE, NONE, NONE, NONE, 0xCC, NONE, NONE},  // 22 CPY
    {NONE, NONE, NONE, 0xC6, 0xD6, NONE, NONE, NONE, 0xDE, NONE, 0xCE, NONE, NONE},  // 23 DEC
    {0xCA, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 24 DEX
    {0x88, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 25 DEY
    {NONE, NONE, 0x49, 0x45, 0x55, 0x59, 0x41, 0x51, 0x5D, 0x59, 0x4D, NONE, NONE},  // 26 EOR
    {NONE, NONE, NONE, 0xE6, 0xF6, NONE, NONE, NONE, 0xFE, NONE, 0xEE, NONE, NONE},  // 27 INC
    {0xE8, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 28 INX
    {0xC8, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 29 INY
    {NONE, NONE, NONE, 0x4C, NONE, NONE, NONE, NONE, NONE, NONE, 0x4C, 0x6C, NONE},  // 30 JMP
    {NONE, NONE, NONE, 0x20, NONE, NONE, NONE, NONE, NONE, NONE, 0x20, NONE, NONE},  // 31 JSR
    {NONE, NONE, 0xA9, 0xA5, 0xB5, 0xB9, 0xA1, 0xB1, 0xBD, 0xB9, 0xAD, NONE, NONE},  // 32 LDA
    {NONE, NONE, 0xA2, 0xA6, NONE, 0xB6, NONE, NONE, NONE, 0xBE, 0xAE, NONE, NONE},  // 33 LDX
    {NONE, NONE, 0xA0, 0xA4, 0xB4, NONE, NONE, NONE, 0xBC, NONE, 0xAC, NONE, NONE},  // 34 LDY
    {NONE, 0x4A, NONE, 0x46, 0x56, NONE, NONE, NONE, 0x5E, NONE, 0x4E, NONE, NONE},  // 35 LSR
    {0xEA, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 36 NOP
    {NONE, NONE, 0x09, 0x05, 0x15, 0x19, 0x01, 0x11, 0x1D, 0x19, 0x0D, NONE, NONE},  // 37 ORA
    {0x48, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 38 PHA
    {0x08, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 39 PHP
    {0x68, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 40 PLA
    {0x28, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 41 PLP
    {NONE, 0x2A, NONE, 0x26, 0x36, NONE, NONE, NONE, 0x3E, NONE, 0x2E, NONE, NONE},  // 42 ROL
    {NONE, 0x6A, NONE, 0x66, 0x76, NONE, NONE, NONE, 0x7E, NONE, 0x6E, NONE, NONE},  // 43 ROR
    {0x40, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 44 RTI
    {0x60, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 45 RTS
    {NONE, NONE, 0xE9, 0xE5, 0xF5, 0xF9, 0xE1, 0xF1, 0xFD, 0xF9, 0xED, NONE, NONE},  // 46 SBC
    {0x38, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 47 SEC
    {0xF8, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 48 SED
    {0x78, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 49 SEI
    {NONE, NONE, NONE, 0x85, 0x95, 0x99, 0x81, 0x91, 0x9D, 0x99, 0x8D, NONE, NONE},  // 50 STA
    {NONE, NONE, NONE, 0x86, NONE, 0x96, NONE, NONE, NONE, NONE, 0x8E, NONE, NONE},  // 51 STX
    {NONE, NONE, NONE, 0x84, 0x94, NONE, NONE, NONE, NONE, NONE, 0x8C, NONE, NONE},  // 52 STY
    {0xAA, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 53 TAX
    {0xA8, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 54 TAY
    {0xBA, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 55 TSX
    {0x8A, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 56 TXA
    {0x9A, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 57 TXS
    {0x98, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 58 TYA
    {NONE, NONE, 0x0B, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 59 ANC
    {NONE, NONE, 0x6B, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 60 ARR
    {NONE, NONE, 0xAB, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 61 ATX
    {NONE, NONE, 0xCB, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 62 AXS
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0x93, NONE, 0x9F, NONE, NONE, NONE},  // 63 AX7
    {NONE, NONE, 0x8B, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 64 AXE
    {NONE, NONE, NONE, 0xC7, 0xD7, NONE, 0xC3, 0xD3, 0xDF, 0xDB, 0xCF, NONE, NONE},  // 65 DCP
    {NONE, NONE, NONE, 0xE7, 0xF7, NONE, 0xE3, 0xF3, 0xFF, 0xFB, 0xEF, NONE, NONE},  // 66 ISB
    {0x02, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 67 JAM
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0xBB, NONE, NONE, NONE},  // 68 LAS
    {NONE, NONE, NONE, 0xA7, NONE, 0xB7, 0xA3, 0xB3, NONE, 0xBF, 0xAF, NONE, NONE},  // 69 LAX
    {NONE, NONE, NONE, 0x27, 0x37, NONE, 0x23, 0x33, 0x3F, 0x3B, 0x2F, NONE, NONE},  // 70 RLA
    {NONE, NONE, NONE, 0x67, 0x77, NONE, 0x63, 0x73, 0x7F, 0x7B, 0x6F, NONE, NONE},  // 71 RRA
    {NONE, NONE, NONE, 0x87, NONE, 0x97, 0x83, NONE, NONE, NONE, 0x8F, NONE, NONE},  // 72 SAX
    {NONE, NONE, NONE, 0x07, 0x17, NONE, 0x03, 0x13, 0x1F, 0x1B, 0x0F, NONE, NONE},  // 73 SLO
    {NONE, NONE, NONE, 0x47, 0x57, NONE, 0x43, 0x53, 0x5F, 0x5B, 0x4F, NONE, NONE},  // 74 SRE
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0x9E, NONE, NONE, NONE},  // 75 SXA
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0x9C, NONE, NONE, NONE, NONE},  // 76 SYA
    {NONE, NONE, 0xAB, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},  // 77 XEA
    {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 0x9B, NONE, NONE, NONE},  // 78 XAS
};

// Indexed by the same mnemonic numbers as opcode_table and to be changed together with it: an
// entry is false exactly where that row has an implied or accumulator opcode. ASL (2) has 0x0A in
// the accumulator column, so it is false; INC (27) has memory forms alone, so it is true; BRK (13)
// and JAM (67) are implied, so false. An entry left out would still compile: the later ones would
// move up by one and the last, XAS (78), would become false. The extern declaration in the header
// gives this const array external linkage, so the include above must stay.
const bool operand_required[MNEMONIC_COUNT] = {
    true, true, false, true, true, true, true, true, true, true, true, true, true, false, true,
    true, false, false, false, false, true, true, true, true, false, false, true, true, false,
    false, true, true, true, true, true, false, false, true, false, false, false, false, false,
    false, false, false, true, false, false, false, true, true, true, false, false, false,
    false, false, false, true, true, true, true, true, true, true, true, false, true, true,
    true, true, true, true, true, true, true, true, true,
};

}  // namespace tessik
