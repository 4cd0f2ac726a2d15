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

// Kinds of symbol-table entries.
enum : uint16_t {
  KIND_OPCODE = 0,            // value = mnemonic index
  KIND_DIRECTIVE = 1,         // value = directive index
  KIND_LABEL = 2,             // also every -d predefinition
  KIND_TRANSITORY = 3,        // defined with ".="
  KIND_MACRO = 4,
  KIND_MACRO_LABEL = 5,       // expansion label (plain_name set) or its placeholder
  KIND_EQUATE = 6,            // defined with "="
  KIND_MACRO_TRANSITORY = 7,
};

// Modes of get_next_word.
enum ScanMode : int {
  SCAN_WORD = 0,
  SCAN_REST = 1,
  SCAN_LINE = 2,
  SCAN_PEEK_REST = 3,
  SCAN_WORD_ON_LINE = 4,
  SCAN_WORD_RAW = 5,
  SCAN_SPLIT_COMMAS = 6,
};

// Output modes of the run.
enum : int { OUTPUT_BINARY = 0, OUTPUT_BINARY_AND_XFD = 1, OUTPUT_RAW = 2 };

// The order of the segments in the binary load file (--segment-order).
enum class SegmentOrder { Address, Source };

// Directive indexes (order of the keyword table).
enum : uint16_t {
  DIR_BYTE = 0, DIR_CBYTE, DIR_SBYTE, DIR_DBYTE, DIR_ELSE, DIR_END, DIR_ENDIF,
  DIR_ERROR, DIR_FLOAT, DIR_IF, DIR_INCLUDE, DIR_LOCAL, DIR_OPT, DIR_PAGE,
  DIR_SET, DIR_TAB, DIR_TITLE, DIR_WORD, DIR_ORIGIN, DIR_ENDM, DIR_MACRO,
  DIR_DS, DIR_INCBIN, DIR_REPT, DIR_ENDR, DIR_WARN, DIR_DC,
  DIRECTIVE_COUNT
};
constexpr int MNEMONIC_COUNT = 79;
constexpr int FIRST_UNDOCUMENTED = 59;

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
  uint16_t kind = 0;
  uint16_t value = 0;
  bool referenced = false;  // used as a value in this pass
  int plain_name = -1;      // offset of the plain name inside `name`, -1 for none
  bool withdrawn = false;   // dropped by a restart; never found again
  int defined_pass = 0;     // PassState::pass_number of the pass that last defined it
  Symbol* next_same = nullptr;  // next (younger) symbol of the same name
};

// A name used before its definition.
struct ForwardRef {
  std::string name;  // qualified name
  bool zero_page = false;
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

// One open source file.
struct InputFile {
  std::string name;         // the path as given to push_input_file
  std::FILE* file = nullptr;
  int line = 0;             // number of the line last read
  // How deep it is included: 1 for the main file, one more than the file
  // that was being read when its .INCLUDE ran.
  int depth = 1;
  // The scanner reads the file in large blocks and cuts its lines out of
  // them: bytes [begin, end) of `buffer` are read but not yet handed out.
  std::unique_ptr<char[]> buffer;
  size_t begin = 0;
  size_t end = 0;
  bool at_end = false;      // the file has no more bytes to give
  // An ATASCII file (lines end at $9B, see the scanner), and whether the
  // bytes read so far leave it inside double quotes.
  bool atascii = false;
  bool atascii_quoted = false;
  ~InputFile();
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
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
  std::string disk_image;      // --disk
  std::string disk_file_name;  // --disk-name, as its 11-character DOS name
  std::string new_disk;        // --new-disk: "sd", "ed" or "dd"
  std::string template_name = "atari800.a8s";
  std::vector<std::string> predefs;
  std::vector<std::string> include_dirs{"."};
  SegmentOrder segment_order = SegmentOrder::Address;  // --segment-order
  int cartridge_type = 0;  // --car: the raw image becomes a cartridge file; 0 for none
  bool bootable = false;   // --bootable: a new disk boots into the program
};

// State of the pass loop and the per-pass values.
struct PassState {
  int pass_number = 0;          // passes started in the run, from 1
  int final_pass = 0;           // 0 while sizing, 1 in the emitting pass
  int resize_pending = 0;
  uint16_t location_counter = 0xFFFF;
  int local_region_count = 0;
  bool origin_set = false;
  bool opt_obj = true;
  bool opt_err = true;
  bool opt_ill = false;
  bool verbose = false;         // the trace switch; .INCBIN clears it for its bytes
  int warning_count = 0;
  int bytes_written = 0;
  // Set by the statements when an equate is still unresolved ($FFFF because
  // its expression refers forward) at the end of a sizing pass; the driver
  // then runs another sizing pass while the number keeps falling.
  int unresolved_equates = 0;
  // Set by get_expression when its last result was the forward-reference
  // guess ($FFFF or $00FF) rather than a computed value.
  bool expression_guessed = false;
};

}  // namespace tessik
