// What the outputs for other tools (the listing, debug information, the
// unused-symbol warnings) share: the emitting pass seen line by line.  Each
// line read is gathered with what it stored, reserved, defined and used,
// and handed to the output when it is complete, that is when the next line
// is read or the pass ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/emitter.h"

namespace tessik {

// A stretch of bytes one line emitted at consecutive addresses.
struct ByteRun {
  uint16_t address = 0;
  uint32_t offset = 0;   // of its first byte in TrackedLine::bytes
  uint32_t count = 0;
  bool stored = true;    // false under .OPT NO OBJ: emitted, but not in memory
};

// One line of the emitting pass and what it did.
struct TrackedLine {
  std::string text;
  SourcePlace place;             // where it was written (a body line for an expansion's line)
  SourcePlace file_place;        // the line of a file it stands for (file_level_place)
  int include_depth = 1;
  int expansion_depth = 0;
  bool repeat = false;
  std::string macro;
  bool skipped = false;          // a line of a conditional part that is not assembled
  bool capture = false;          // a line of a macro or repeat body as it is defined
  uint16_t counter_before = 0;   // the location counter when it was read
  bool origin_before = false;    // an origin was set by then
  std::vector<uint8_t> bytes;    // what it emitted, in order
  std::vector<ByteRun> runs;
  bool reserved = false;         // it reserved space (.DS, *=*+n)
  uint16_t first_address = 0;    // of its first byte or reserved stretch
  const Symbol* defined = nullptr;  // the label or equate its first word defines
  std::vector<const Symbol*> uses;  // symbols whose values it used, in order, repeats included

  bool emitted() const { return !runs.empty() || reserved; }
};

// Words that open and close the bodies the capture stores; the lines
// between are definitions, not assembled statements.
struct CaptureState {
  const char* end_word = nullptr;  // ".ENDM" or ".ENDR" while a body is read
};

// An EmitListener that sees the emitting pass line by line.  Derived
// outputs implement line_done (and may use the other events too).
class LineTracker : public EmitListener {
 public:
  void pass_started(Context& ctx) override;
  void pass_completed(Context& ctx) override;
  void line_read(Context& ctx, const LineRead& line) override;
  void bytes_stored(Context& ctx, uint16_t address, const uint8_t* bytes, size_t count) override;
  void space_reserved(Context& ctx, uint16_t address, uint32_t count) override;
  void symbol_used(Context& ctx, const Symbol& sym) override;

 protected:
  // The emitting pass starts (again): forget what the last start gathered.
  virtual void reset(Context& ctx) = 0;
  // A line is complete.
  virtual void line_done(Context& ctx, const TrackedLine& line) = 0;
  // The pass is complete, after its last line_done.
  virtual void all_lines_done(Context&) {}
  // The line being gathered (the one the events belong to).
  TrackedLine& current() { return current_; }

 private:
  void finish_line(Context& ctx);
  void note_emission(uint16_t address);
  TrackedLine current_;
  bool active_ = false;
  CaptureState capture_;
};

// The label or equate a line's first word defines, if any: the word is
// looked up as the statement processor looks it up, at the moment the
// line is read (so in the expansion that hands it out).
const Symbol* defined_by_line(Context& ctx, const char* text);

// The places of two lines in the order of the run: by file (in the order
// the files were first opened), then by line.
bool place_before(const Context& ctx, const SourcePlace& a, const SourcePlace& b);

}  // namespace tessik
