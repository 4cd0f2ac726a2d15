// The assembly listing (--listing).  Its format, exactly:
//
// Pages.  Every page begins with the header line
//     "<program> listing of <source>, page <n>"
// followed by two blanks and the .TITLE text when one was given, then an
// empty line.  <program> is "Tessik 1.04", <source> the main source name.
// A .PAGE line ends its page: the next page begins with a form feed
// ("\f") before its header.  A .TITLE line sets the title of the header of
// its own page when it comes before that page's first line is written (so
// a .TITLE on the first line titles the first page), else of the next.
//
// Lines.  Each source line the emitting pass reads is one line:
//     "%5d %c %4s  %-11s  %s"
//   - the line number in its file: for a line of a macro or repeat
//     expansion, the number of the body line in the file that defines it;
//   - a marker: ' ' for the main source, 'I' for an included file, 'M' for
//     a line of a macro expansion, 'R' for one of a repeat block, '-' for a
//     line of a conditional part that is not assembled (the line that ends
//     it is assembled from there on and has its usual marker);
//   - the address, four upper-case hex digits: of the line's first byte or
//     reserved stretch; for a line that emits nothing, the label it defines,
//     or the location counter when the line moved it (an origin); else blank;
//   - up to four bytes as "HH HH HH HH"; for a line that defines an equate
//     and emits nothing, "= HHHH" with the equate's value;
//   - the source text (after clean-up; in an expansion, with the
//     parameters substituted), indented by two blanks for every level of
//     include below the main source and every level of expansion.
// Bytes past the fourth follow on continuation lines of the same form with
// no line number and no text, four at a time, each with its own address (a
// line that stores at several places starts a continuation line at each).
// Before the first line of another file (entering an included file, or
// going back to the includer), a line "%5s %c %4s  %-11s  %s" with
// nothing but the marker and the indented text "--- <name>".
// Every line of the listing ends with "\n" and has no trailing blanks.
// .OPT NO LIST stops the listing after its own line, .OPT LIST starts it
// after its own line (so neither line shows while the listing is off).
//
// At the end, after an empty line, "Symbols:" and a line for every label
// and equate, sorted by name:
//     "%-24s %4s  %s"  name, value, and "label", "equate" or "transitory"
// then, after an empty line, "Cross-reference:" and for every symbol,
// sorted by name:
//     "%-24s %4s  %-16s %s"  name, value, where it is defined, where it is used
// A place is the line number for the main source and "<name>:<line>" for
// another file; the place of an expansion's line is its body line.  The
// uses are the places in file and line order, each once, at most eight to a
// line: further ones follow on lines indented to the column of the first
// use.  A symbol the emitting pass never met defined shows "-"; one never
// used shows "(unused)".  Names are those of the label file.
#include <algorithm>
#include <cstdio>

#include "context.h"
#include "output/exports.h"
#include "output/tool_outputs.h"

namespace tessik {

namespace {

constexpr int kUsesPerLine = 8;

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%.4X", value & 0xFFFF);
  return text;
}

// `text` followed by blanks up to `width` characters, as "%-*s" pads it;
// a longer text is kept whole.
std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

void trim_end(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

// One line of the listing in the common form.
void append_row(std::string& out, int number, char marker, const std::string& address,
                const std::string& bytes, const std::string& text) {
  char head[48];
  if (number > 0)
    std::snprintf(head, sizeof head, "%5d %c %4s  %-11s  ", number, marker, address.c_str(), bytes.c_str());
  else
    std::snprintf(head, sizeof head, "%5s %c %4s  %-11s  ", "", marker, address.c_str(), bytes.c_str());
  std::string row = head + text;
  trim_end(row);
  out.append(row).append("\n");
}

char marker_of(const TrackedLine& line) {
  if (line.skipped) return '-';
  if (line.expansion_depth > 0) return line.repeat ? 'R' : 'M';
  return line.include_depth > 1 ? 'I' : ' ';
}

std::string indented(const TrackedLine& line, const std::string& text) {
  int levels = line.include_depth - 1 + line.expansion_depth;
  return std::string(size_t(2 * std::max(levels, 0)), ' ') + text;
}

bool is_equate(const Symbol& sym) { return sym.kind != KIND_LABEL && sym.kind != KIND_MACRO_LABEL; }

std::string address_column(Context& ctx, const TrackedLine& line) {
  if (line.emitted()) return hex4(line.first_address);
  if (line.skipped || line.capture) return "";
  if (line.defined && !is_equate(*line.defined)) return hex4(line.defined->value);
  if (ctx.pass.origin_set && (!line.origin_before || ctx.pass.location_counter != line.counter_before))
    return hex4(ctx.pass.location_counter);
  return "";
}

// Up to four bytes from `from` of `run`, as "HH HH HH HH".
std::string byte_column(const TrackedLine& line, const ByteRun& run, uint32_t from) {
  std::string text;
  for (uint32_t i = from; i < run.count && i < from + 4; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%.2X", line.bytes[run.offset + i]);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

std::string place_text(const Context& ctx, const SourcePlace& place) {
  if (!place.file) return "-";
  const std::vector<OpenedFile>& opened = ctx.sources.opened();
  bool main_file = !opened.empty() && opened.front().text == place.file;
  return main_file ? std::to_string(place.line) : place.file->name + ":" + std::to_string(place.line);
}

const char* kind_text(const Symbol& sym) {
  if (!is_equate(sym)) return "label";
  return sym.kind == KIND_EQUATE ? "equate" : "transitory";
}

bool same_place(const SourcePlace& a, const SourcePlace& b) { return a.file == b.file && a.line == b.line; }

std::string uses_text(const Context& ctx, std::vector<SourcePlace> uses) {
  if (uses.empty()) return "(unused)";
  std::sort(uses.begin(), uses.end(),
            [&](const SourcePlace& a, const SourcePlace& b) { return place_before(ctx, a, b); });
  uses.erase(std::unique(uses.begin(), uses.end(), same_place), uses.end());
  std::string text;
  for (size_t i = 0; i < uses.size(); ++i) {
    if (i > 0) text += i % kUsesPerLine == 0 ? "\n" + std::string(48, ' ') : " ";
    text += place_text(ctx, uses[i]);
  }
  return text;
}

}  // namespace

void note_symbol_places(const TrackedLine& line, const SourcePlace& at, SymbolPlaceMap& places) {
  if (line.defined) {
    SymbolPlaces& p = places[line.defined];
    if (!p.defined.file) p.defined = at;
  }
  for (const Symbol* sym : line.uses) places[sym].used.push_back(at);
}

void Listing::reset(Context&) {
  lines_.clear();
  title_.clear();
  page_ = 0;
  page_due_ = true;
  page_after_line_ = false;
  on_ = true;
  switch_after_line_ = -1;
  last_file_ = nullptr;
  places_.clear();
}

void Listing::listing_request(Context&, ListingRequest request, std::string_view text) {
  switch (request) {
    case ListingRequest::Title: title_.assign(text); break;
    case ListingRequest::Page: page_after_line_ = true; break;
    case ListingRequest::ListOn: switch_after_line_ = 1; break;
    case ListingRequest::ListOff: switch_after_line_ = 0; break;
  }
}

std::string Listing::page_header(const Context& ctx, int page) const {
  std::string header = program_ + " listing of " + ctx.settings.source_name + ", page " + std::to_string(page);
  if (!title_.empty()) header += "  " + title_;
  return header + "\n\n";
}

void Listing::start_page_if_due(Context& ctx) {
  if (!page_due_) return;
  page_due_ = false;
  if (page_++ > 0) lines_ += '\f';
  lines_ += page_header(ctx, page_);
}

void Listing::note_file_change(const TrackedLine& line) {
  if (line.expansion_depth > 0 || !line.place.file || line.place.file == last_file_) return;
  if (last_file_) append_row(lines_, 0, marker_of(line), "", "", indented(line, "--- " + line.place.file->name));
  last_file_ = line.place.file;
}

void Listing::line_done(Context& ctx, const TrackedLine& line) {
  note_symbol_places(line, line.place, places_);
  if (on_) {
    start_page_if_due(ctx);
    note_file_change(line);
    std::string bytes = line.runs.empty() ? "" : byte_column(line, line.runs.front(), 0);
    if (bytes.empty() && !line.emitted() && line.defined && is_equate(*line.defined))
      bytes = "= " + hex4(line.defined->value);
    append_row(lines_, line.place.line, marker_of(line), address_column(ctx, line), bytes, indented(line, line.text));
    for (size_t r = 0; r < line.runs.size(); ++r) {
      const ByteRun& run = line.runs[r];
      for (uint32_t from = r == 0 ? 4 : 0; from < run.count; from += 4)
        append_row(lines_, 0, marker_of(line), hex4(unsigned(run.address + from)), byte_column(line, run, from), "");
    }
  }
  if (page_after_line_) {
    page_after_line_ = false;
    page_due_ = true;
  }
  if (switch_after_line_ >= 0) {
    on_ = switch_after_line_ == 1;
    switch_after_line_ = -1;
  }
}

std::string Listing::text(Context& ctx) const {
  // A listing switched off from its first line still has its first header.
  std::string out = page_ == 0 ? page_header(ctx, 1) + lines_ : lines_;
  std::vector<ExportedSymbol> symbols = exported_symbols(ctx, Transitory::Named);
  std::sort(symbols.begin(), symbols.end(),
            [](const ExportedSymbol& a, const ExportedSymbol& b) { return a.name < b.name; });
  out += "\nSymbols:\n";
  for (const ExportedSymbol& e : symbols)
    out.append(padded(e.name, 24)).append(" ").append(hex4(e.sym->value)).append("  ").append(kind_text(*e.sym)).append("\n");
  out += "\nCross-reference:\n";
  for (const ExportedSymbol& e : symbols) {
    auto found = places_.find(e.sym);
    SymbolPlaces none;
    const SymbolPlaces& p = found != places_.end() ? found->second : none;
    std::string line = padded(e.name, 24) + " " + hex4(e.sym->value) + "  " + padded(place_text(ctx, p.defined), 16) +
                       " " + uses_text(ctx, p.used);
    trim_end(line);
    out.append(line).append("\n");
  }
  return out;
}

}  // namespace tessik
