// The run's settings, read from the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "input/sources.h"
#include "output/output.h"

namespace tessik {

// Output modes of the run.
enum : int { OUTPUT_BINARY = 0, OUTPUT_BINARY_AND_XFD = 1, OUTPUT_RAW = 2 };

// Bounds on the work of one run, so that no source, however small, takes
// unbounded time or memory.  Each is ten times what the largest generated
// benchmark program needs (a million lines of macro calls expands 9
// million lines and makes 0.9 million labels); tests and fuzzers lower
// them to reach them quickly.
struct RunLimits {
  // Lines read from macro and repeat expansions, over every pass and
  // restart together (a line captured into a body inside an expansion
  // counts too).
  uint64_t expanded_lines = 100'000'000;
  // Labels and equates made inside expansions, over every pass and restart.
  uint64_t expansion_symbols = 10'000'000;
  // The most one source, included or embedded file may hold.
  size_t file_bytes = kMaxFileSize;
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
  std::string label_file;  // --labels
  std::string debug_file;  // --debug-info
  std::string listing_file;  // --listing
  std::string deps_file;   // --deps
  bool deps_phony = false;  // --deps-phony
  std::vector<std::string> incbin_dirs;  // --incbin-dir, in command-line order
  DiagnosticForm diagnostics = DiagnosticForm::Classic;  // --diagnostics
  bool warn_unused = false;  // --warn-unused
  bool warn_redefined = false;  // --warn-redefined
  bool werror = false;       // --werror
  bool quiet = false;        // --quiet
  RunLimits limits;          // not from the command line: see run_main
  unsigned threads = 1;      // --threads: the threads that cut a file into lines
};

}  // namespace tessik
