// Records shared by every subsystem of the assembler, and the run-wide
// settings and pass state.  Everything mutable lives in a Context
// (context.h); nothing here is a global.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessik {

struct Context;

// Kinds of symbol-table entries.  A scoped type under the usual names.
enum class SymbolKind : uint16_t {
  KIND_OPCODE = 0,            // value = mnemonic index
  KIND_DIRECTIVE = 1,         // value = directive index
  KIND_LABEL = 2,             // also every -d predefinition
  KIND_TRANSITORY = 3,        // defined with ".="
  KIND_MACRO = 4,
  KIND_MACRO_LABEL = 5,       // expansion label (plain_name set) or its placeholder
  KIND_EQUATE = 6,            // defined with "="
  KIND_MACRO_TRANSITORY = 7,
};
using enum SymbolKind;

// Output modes of the run.
enum : int { OUTPUT_BINARY = 0, OUTPUT_BINARY_AND_XFD = 1, OUTPUT_RAW = 2 };

// The fixed size of the scanner's line and word buffers: a source line holds
// at most 255 characters.
constexpr size_t LINE_CAPACITY = 256;

// A fatal report unwinds to main with the exit status it carries.
struct FatalError : std::runtime_error {
  int status;
  explicit FatalError(int s) : std::runtime_error("fatal"), status(s) {}
};

// One known name.
struct alignas(64) Symbol {  // one cache line each
  std::string name;        // upper case, or a qualified name beginning with "="
  SymbolKind kind = KIND_OPCODE;
  uint16_t value = 0;
  bool referenced = false;  // used as a value in this pass
  int plain_name = -1;      // offset of the plain name inside `name`, -1 for none
  bool withdrawn = false;   // dropped by a restart; never found again
  int defined_pass = 0;     // PassState::pass_number of the pass that last defined it
  Symbol* next_same = nullptr;  // next (younger) symbol of the same name
};

// A stored macro definition, or the temporary definition of a repeat block.
struct MacroDef {
  std::string name;
  bool is_repeat = false;
  int count = 0;            // repeat blocks: repetitions still to run
  int16_t call_count = 0;   // calls so far in this pass
  std::vector<std::string> body;
};

// One active macro or repeat expansion.
struct MacroCall {
  MacroDef* def = nullptr;
  std::unique_ptr<MacroDef> owned_def;  // a repeat block owns its temporary definition
  std::vector<std::string> params;
  size_t current = 0;       // index of the body line read next
  int call_number = 0;      // the number this expansion qualifies its labels with
  int first_number = 0;     // a repeat frame: the call number of its first repetition
};

// Settings read from the command line.
struct Settings {
  bool verbose = false;
  bool opt_ill_cmdline = false;   // -u
  int output_mode = OUTPUT_BINARY;
  uint8_t fill_byte = 0xFF;
  bool symbol_listing = false;
  bool state_output = false;
  std::string source_name;
  std::string object_name;
  std::string xfd_name;
  std::string template_name = "atari800.a8s";
  std::vector<std::string> predefs;
  std::vector<std::string> include_dirs{"."};
};

}  // namespace tessik
