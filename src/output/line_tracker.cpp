// The emitting pass line by line, for the outputs that describe the source.
#include "output/line_tracker.h"

#include "context.h"
#include "output/exports.h"
#include "util/text.h"

namespace tessik {

namespace {

// The words of a line as the word scanner splits them, enough to tell a
// line's role: blanks separate, "=" and ".=" end a word, a ";" at a word's
// start ends the line.
std::string_view word_at(const char*& p) {
  while (is_blank(*p)) ++p;
  if (*p == 0 || *p == ';') return {};
  const char* start = p;
  while (*p && !is_blank(*p) && *p != '=' && !(p[0] == '.' && p[1] == '=')) ++p;
  return {start, size_t(p - start)};
}

bool is_word(std::string_view word, std::string_view directive) { return equals_ignoring_case(word, directive); }

// The end word of the body a line opens (.MACRO, .REPT), or nullptr; a
// block that the opening line closes at once (".REPT 3 .ENDR") opens none.
const char* body_opened_by(const char* text) {
  const char* p = text;
  std::string_view first = word_at(p);
  const char* end_word = is_word(first, ".MACRO") ? ".ENDM" : is_word(first, ".REPT") ? ".ENDR" : nullptr;
  if (!end_word) return nullptr;
  word_at(p);  // the name or the count
  return is_word(word_at(p), end_word) ? nullptr : end_word;
}

// Where a file stands in the run's order of opening.
size_t file_rank(const Context& ctx, const SourceText* file) {
  const std::vector<OpenedFile>& opened = ctx.sources.opened();
  for (size_t i = 0; i < opened.size(); ++i)
    if (opened[i].text == file) return i;
  return opened.size();
}

}  // namespace

const Symbol* defined_by_line(Context& ctx, const char* text) {
  const char* p = text;
  std::string_view word = word_at(p);
  if (word.empty() || !(word[0] == '?' || word[0] == '@' || is_letter(word[0]))) return nullptr;
  const Symbol* sym = find_symbol(ctx, upper_cased(word));
  return sym && names_a_value(*sym) ? sym : nullptr;
}

bool place_before(const Context& ctx, const SourcePlace& a, const SourcePlace& b) {
  if (a.file != b.file) return file_rank(ctx, a.file) < file_rank(ctx, b.file);
  return a.line < b.line;
}

void LineTracker::pass_started(Context& ctx) {
  active_ = false;
  capture_ = CaptureState{};
  reset(ctx);
}

void LineTracker::pass_completed(Context& ctx) {
  finish_line(ctx);
  all_lines_done(ctx);
}

void LineTracker::finish_line(Context& ctx) {
  if (active_) line_done(ctx, current_);
  active_ = false;
}

void LineTracker::line_read(Context& ctx, const LineRead& line) {
  finish_line(ctx);
  const char* p = line.text;
  std::string_view first = word_at(p);
  // The blank line that ends every body is no line of the source.
  if (line.expansion_depth > 0 && first.empty() && *p == 0) return;
  TrackedLine& t = current_;
  t.text.assign(line.text);
  t.place = line.place;
  t.file_place = file_level_place(ctx);
  t.include_depth = line.include_depth;
  t.expansion_depth = line.expansion_depth;
  t.repeat = line.repeat;
  t.macro.assign(line.macro);
  // The line that ends a skipped part (its first word .ELSE or .ENDIF) is
  // assembled from there on.
  t.skipped = line.skipped && !is_word(first, ".ELSE") && !is_word(first, ".ENDIF");
  t.capture = false;
  if (!t.skipped) {
    if (capture_.end_word) {
      t.capture = !is_word(first, capture_.end_word);
      if (!t.capture) capture_.end_word = nullptr;
    } else {
      capture_.end_word = body_opened_by(line.text);
    }
  }
  t.counter_before = ctx.pass.location_counter;
  t.origin_before = ctx.pass.origin_set;
  t.bytes.clear();
  t.runs.clear();
  t.reserved = false;
  t.first_address = 0;
  t.uses.clear();
  t.defined = t.skipped || t.capture ? nullptr : defined_by_line(ctx, line.text);
  active_ = true;
}

void LineTracker::note_emission(uint16_t address) {
  if (!current_.emitted()) current_.first_address = address;
}

void LineTracker::bytes_stored(Context& ctx, uint16_t address, const uint8_t* bytes, size_t count) {
  if (!active_ || count == 0) return;
  TrackedLine& t = current_;
  note_emission(address);
  const bool stored = ctx.pass.opt_obj;
  // A stretch that runs past $FFFF goes on at $0000: two runs.
  while (count > 0) {
    const uint32_t room = 0x10000u - address;
    const uint32_t part = count < room ? uint32_t(count) : room;
    ByteRun* last = t.runs.empty() ? nullptr : &t.runs.back();
    if (last && last->stored == stored && uint32_t(last->address) + last->count == address)
      last->count += part;
    else
      t.runs.push_back(ByteRun{address, uint32_t(t.bytes.size()), part, stored});
    t.bytes.insert(t.bytes.end(), bytes, bytes + part);
    bytes += part;
    count -= part;
    address = uint16_t(address + part);
  }
}

void LineTracker::space_reserved(Context&, uint16_t address, uint32_t) {
  if (!active_) return;
  note_emission(address);
  current_.reserved = true;
}

void LineTracker::symbol_used(Context&, const Symbol& sym) {
  if (active_) current_.uses.push_back(&sym);
}

}  // namespace tessik
