// The keyword table: the mnemonics and directives, in index order, that
// start-up enters into the symbol table.
#pragma once

#include <cstdint>

namespace tessik {

constexpr int MNEMONIC_COUNT = 79;
// Mnemonics from this index on are the undocumented opcodes (-u, .OPT ILL).
constexpr int FIRST_UNDOCUMENTED = 59;
constexpr int MNEMONIC_JMP = 30;
constexpr int MNEMONIC_JSR = 31;

// Directive indexes (order of the keyword table).
enum : uint16_t {
  DIR_BYTE = 0, DIR_CBYTE, DIR_SBYTE, DIR_DBYTE, DIR_ELSE, DIR_END, DIR_ENDIF,
  DIR_ERROR, DIR_FLOAT, DIR_IF, DIR_INCLUDE, DIR_LOCAL, DIR_OPT, DIR_PAGE,
  DIR_SET, DIR_TAB, DIR_TITLE, DIR_WORD, DIR_ORIGIN, DIR_ENDM, DIR_MACRO,
  DIR_DS, DIR_INCBIN, DIR_REPT, DIR_ENDR, DIR_WARN, DIR_DC,
  DIRECTIVE_COUNT
};

extern const char* const kMnemonicNames[MNEMONIC_COUNT];
extern const char* const kDirectiveNames[DIRECTIVE_COUNT];

}  // namespace tessik
