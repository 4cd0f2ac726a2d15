// The outputs for the rest of an Atari tool chain: the assembly listing
// (--listing), cc65-style debug information for Altirra (--debug-info) and
// the label file both emulators load (--labels).  The first two watch the
// emitting pass as listeners; all are written after a complete run.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "output/line_tracker.h"

namespace tessik {

// Where each symbol is defined and used, by the lines of the emitting pass.
struct SymbolPlaces {
  SourcePlace defined;             // no file: not seen
  std::vector<SourcePlace> used;   // in the order met, repeats included
};
using SymbolPlaceMap = std::unordered_map<const Symbol*, SymbolPlaces>;

// Notes the definition and the uses of one line, at `at`.
void note_symbol_places(const TrackedLine& line, const SourcePlace& at, SymbolPlaceMap& places);

// The assembly listing.  Its format is described in listing.cpp.
class Listing final : public LineTracker {
 public:
  // `program` heads every page: the program's name and version.
  explicit Listing(std::string program) : program_(std::move(program)) {}
  void listing_request(Context& ctx, ListingRequest request, std::string_view text) override;
  // The whole listing: the lines, the symbol table and the cross-reference.
  std::string text(Context& ctx) const;

 protected:
  void reset(Context& ctx) override;
  void line_done(Context& ctx, const TrackedLine& line) override;

 private:
  std::string page_header(const Context& ctx, int page) const;
  void start_page_if_due(Context& ctx);
  void note_file_change(const TrackedLine& line);
  std::string program_;
  std::string lines_;
  std::string title_;
  int page_ = 0;
  bool page_due_ = true;
  bool page_after_line_ = false;
  bool on_ = true;
  int switch_after_line_ = -1;  // -1: none; else the state LIST/NO LIST asked for
  const SourceText* last_file_ = nullptr;
  SymbolPlaceMap places_;
};

// Debug information in the format of cc65's ld65 --dbgfile (version 2.0),
// which Altirra reads.  The records are described in debug_info.cpp.
class DebugInfo final : public LineTracker {
 public:
  std::string text(Context& ctx);

 protected:
  void reset(Context& ctx) override;
  void line_done(Context& ctx, const TrackedLine& line) override;

 private:
  // A line record: a file, a line, and its type (1: a line of a file,
  // 2: a body line of an expansion, with the depth as count).
  struct LineKey {
    const SourceText* file;
    int line;
    int type;
    int count;
    bool operator<(const LineKey& o) const;
  };
  struct Span {
    uint16_t address;
    uint32_t size;
  };
  size_t line_id(const LineKey& key);
  std::map<LineKey, size_t> line_ids_;
  std::vector<LineKey> lines_;             // by id
  std::vector<std::vector<size_t>> line_spans_;  // span ids of each line record
  std::vector<Span> spans_;
  SymbolPlaceMap places_;
};

// Writes the label file: a line "HHHH NAME" for every exported symbol, in
// the order of exported_symbols (by value, then name).
void write_label_file(Context& ctx, const std::string& name);

}  // namespace tessik
