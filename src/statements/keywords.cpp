// The keyword table: mnemonics and directives in index order.
#include "statements/keywords.h"

namespace tessik {

// A name's position is the number that assemble_instruction uses to index opcode_table and
// operand_required, so a name moved or inserted here must move there too. JMP must stay at 30, JSR
// at 31 and ANC at 59, as keywords.h fixes these.
const char* const kMnemonicNames[MNEMONIC_COUNT] = {
    "ADC", "AND", "ASL", "ASR", "BCC", "BCS", "BEQ", "BGE", "BIT", "BLT", "BMI", "BNE", "BPL", "BRK",
    "BVC", "BVS", "CLC", "CLD", "CLI", "CLV", "CMP", "CPX", "CPY", "DEC", "DEX", "DEY", "EOR", "INC",
    "INX", "INY", "JMP", "JSR", "LDA", "LDX", "LDY", "LSR", "NOP", "ORA", "PHA", "PHP", "PLA", "PLP",
    "ROL", "ROR", "RTI", "RTS", "SBC", "SEC", "SED", "SEI", "STA", "STX", "STY", "TAX", "TAY", "TSX",
    "TXA", "TXS", "TYA",
    // undocumented, allowed with -u or .OPT ILL
    "ANC", "ARR", "ATX", "AXS", "AX7", "AXE", "DCP", "ISB", "JAM", "LAS", "LAX", "RLA", "RRA", "SAX",
    "SLO", "SRE", "SXA", "SYA", "XEA", "XAS"};

// Must match the DIR_ enumeration entry by entry: "*" stands at 18, which is DIR_ORIGIN. A missing
// name would compile and leave a null pointer at the end.
const char* const kDirectiveNames[DIRECTIVE_COUNT] = {
    ".BYTE", ".CBYTE", ".SBYTE", ".DBYTE", ".ELSE", ".END", ".ENDIF", ".ERROR", ".FLOAT",
    ".IF", ".INCLUDE", ".LOCAL", ".OPT", ".PAGE", ".SET", ".TAB", ".TITLE", ".WORD",
    "*", ".ENDM", ".MACRO", ".DS", ".INCBIN", ".REPT", ".ENDR", ".WARN", ".DC"};

}  // namespace tessik
