// The data directives .BYTE, .CBYTE, .SBYTE, .WORD and .DBYTE: lists of
// values and strings, the additive modifier, and their trace lines.
#include <array>
#include <cstdio>
#include <cstring>

#include "context.h"
#include "statements/data.h"
#include "statements/evaluate.h"
#include "statements/keywords.h"

namespace tessik {
namespace {

// ATASCII (bit 7 clear) to Atari screen code.  Bit 7, inverse video, is
// carried over by the caller.
constexpr std::array<uint8_t, 128> make_screen_code_table() {
  std::array<uint8_t, 128> table{};
  for (int c = 0; c < 128; ++c) {
    if (c < 0x20)
      table[c] = uint8_t(c + 0x40);
    else if (c < 0x60)
      table[c] = uint8_t(c - 0x20);
    else
      table[c] = uint8_t(c);
  }
  return table;
}
constexpr std::array<uint8_t, 128> screen_code_table = make_screen_code_table();

// The state of one data statement: its operand text, the scan position, the
// modifier's addend, and the listing counter.
struct DataList {
  Context& ctx;
  int directive;
  bool words;        // .WORD / .DBYTE
  bool tracing;      // the trace is being written
  int print_at;      // listing counter value that ends a trace line
  char text[LINE_CAPACITY];  // both written before they are read
  char item[LINE_CAPACITY];
  size_t pos = 0;
  uint8_t addend = 0;
  uint8_t invert = 0;
  int counter = 0;
  bool source_printed = false;

  DataList(Context& c, int dir, bool w)
      : ctx(c), directive(dir), words(w), tracing(c.emitters.tracing(c)), print_at(w ? 3 : 5) {}

  bool at_end() const { return text[pos] == 0; }
  void take_item() { pos += get_list_item(text + pos, item, sizeof item); }
  void print_line() { print_data_trace(ctx, source_printed); }
};

// Evaluates one item strictly.  Expressions are read without blanks, as in
// instruction operands ("1 + 2" is 3), but the character after an
// apostrophe is kept, so a blank character constant (' ') still means $20.
uint16_t evaluate_item(Context& ctx, const char* item) {
  char text[LINE_CAPACITY];
  size_t length = 0;
  for (size_t i = 0; item[i] && length + 1 < sizeof text; ++i) {
    if (item[i] == '\'' && item[i + 1]) {
      text[length++] = item[i++];
      if (length + 1 < sizeof text) text[length++] = item[i];
    } else if (!is_blank(item[i])) {
      text[length++] = item[i];
    }
  }
  text[length] = 0;
  return evaluate(ctx, text, Strictness::Strict).value;
}

// A warning for a value that does not fit the byte it ends up in.
void check_byte_range(Context& ctx, uint16_t value) {
  if (value > 0xFF) warn(ctx, "Immediate overflow");
}

// The additive modifier: "+expr" adds its low byte to every later item.  It
// is evaluated in every pass, so its symbols must be defined before it.
void read_modifier(DataList& list) {
  if (list.pos != 0) warn(list.ctx, "Misplaced additive modifier.");
  ++list.pos;
  list.take_item();
  uint16_t value = evaluate_item(list.ctx, list.item);
  check_byte_range(list.ctx, value);
  list.addend = uint8_t(value);
  if (list.at_end()) warn(list.ctx, "Useless statement.");
  if (list.tracing) list.counter = 1;
}

// Emits one byte of a byte list: .SBYTE converts before adding the addend,
// .CBYTE inverts the statement's last byte after adding it.
void emit_list_byte(DataList& list, uint8_t c, bool last_of_statement) {
  if (list.directive == DIR_CBYTE && last_of_statement) list.invert = 0x80;
  if (list.directive == DIR_SBYTE) c = uint8_t((c & 0x80) | screen_code_table[c & 0x7F]);
  list.ctx.emitters.byte(list.ctx, uint8_t(((c + list.addend) & 0xFF) ^ list.invert));
}

// A double-quoted string: its characters as they stand in the source.
void emit_string(DataList& list) {
  list.take_item();
  size_t length = std::strlen(list.item);
  if (list.item[length - 1] != '"') {
    warn(list.ctx, "Malformed string.");
    return;
  }
  size_t count = length >= 2 ? length - 2 : 0;  // a lone quote holds nothing
  bool last_item = list.at_end();
  list.ctx.emitters.computed(list.ctx, uint32_t(count), [&] {
    for (size_t i = 0; i < count; ++i) {
      emit_list_byte(list, uint8_t(list.item[1 + i]), last_item && i + 1 == count);
      if (list.tracing && ++list.counter == 6) {
        list.print_line();
        trace_address(list.ctx);
        list.counter = 2;
      }
    }
  });
}

// One value item, evaluated only when stored: sizing passes only count
// it, so it may refer forward.
void emit_value(DataList& list) {
  list.take_item();
  list.ctx.emitters.computed(list.ctx, list.words ? 2 : 1, [&] {
    uint16_t value = evaluate_item(list.ctx, list.item);
    if (list.words) {
      ByteOrder order = list.directive == DIR_DBYTE ? ByteOrder::HighFirst : ByteOrder::LowFirst;
      list.ctx.emitters.word(list.ctx, uint16_t(value + list.addend), order);
      return;
    }
    check_byte_range(list.ctx, value);
    emit_list_byte(list, uint8_t(value), list.at_end());
  });
}

// One step of the scan, chosen by the character at the scan position.
void scan_step(DataList& list) {
  char c = list.text[list.pos];
  if (c == ' ' || c == '\t') {
    ++list.pos;
  } else if (c == '+') {
    read_modifier(list);
  } else if (c == '"') {
    if (list.words) fatal_error(list.ctx, "String must be in xbyte format.");
    emit_string(list);
  } else {
    emit_value(list);
  }
}

int emit_data_list(Context& ctx, int directive, bool words) {
  if (!ctx.pass.origin_set) fatal_error(ctx, "No initial address specified.");
  DataList list(ctx, directive, words);
  take_data_operands(ctx, list.text, sizeof list.text);
  while (!list.at_end()) {
    if (list.tracing) {
      if (list.counter == 0) {
        trace_address(ctx);
        list.counter = 1;
      }
      ++list.counter;
    }
    scan_step(list);
    if (list.tracing && list.counter == list.print_at) {
      list.print_line();
      list.counter = 0;
    }
  }
  if (list.tracing && list.counter != 0) list.print_line();
  ctx.trace.clear();
  return 1;
}

}  // namespace

void take_data_operands(Context& ctx, char* out, size_t cap) {
  const char* rest = rest_of_line(ctx);
  if (!rest) rest = "";
  while (is_blank(*rest)) ++rest;
  size_t length = std::strlen(rest);
  while (length > 0 && is_blank(rest[length - 1])) --length;
  if (length >= cap) length = cap - 1;
  std::memcpy(out, rest, length);
  out[length] = 0;
}

void print_data_trace(Context& ctx, bool& source_printed) {
  if (source_printed) {
    std::fprintf(ctx.out, "%s\n", ctx.trace.c_str());
  } else {
    std::fprintf(ctx.out, "%s %s\n", ctx.trace.c_str(), whole_line(ctx));
    source_printed = true;
  }
  ctx.trace.clear();
}

int emit_byte_list(Context& ctx, int directive) { return emit_data_list(ctx, directive, false); }

int emit_word_list(Context& ctx, int directive) { return emit_data_list(ctx, directive, true); }

// Leading spaces (not tabs) are skipped; a comma inside double quotes does
// not end the item.  The count includes the skipped spaces and the comma.
size_t get_list_item(const char* text, char* out, size_t cap) {
  size_t i = 0;
  while (text[i] == ' ') ++i;
  size_t length = 0;
  bool quoted = false;
  for (; text[i] != 0; ++i) {
    char c = text[i];
    if (c == ',' && !quoted) {
      ++i;
      break;
    }
    if (c == '"') quoted = !quoted;
    if (length + 1 < cap) out[length++] = c;
  }
  while (length > 0 && is_blank(out[length - 1])) --length;
  out[length] = 0;
  return i;
}

}  // namespace tessik
