// The statement processor: the dispatch of each statement by the kind of
// its first word, and macro calls.
#include <algorithm>
#include <cstring>

#include "context.h"
#include "statements/data.h"
#include "statements/directives.h"
#include "statements/encoder.h"
#include "statements/labels.h"
#include "statements/statements.h"
#include "symbols/lookup.h"

namespace tessik {

namespace {

void call_macro(Context& ctx, const Symbol* sym) {
  std::unique_ptr<MacroCall> call = start_macro_call(ctx, sym->name);
  if (!call) fatal_error(ctx, "Missing entry in macro table");
  get_macro_params(ctx, *call);
  push_macro_call(ctx, std::move(call));
}

// The first `n` (1 to 8) of 8 characters upper-cased, zeros behind them:
// bytes from 'a' to 'z' lose 0x20; other bytes, and those with the high
// bit set, stay.
uint64_t upper_cased_bytes(uint64_t w, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  w &= ~uint64_t(0) >> (64 - 8 * n);
  uint64_t low7 = w & ~kHigh;
  uint64_t at_least_a = low7 + (0x80 - 'a') * kOnes;
  uint64_t above_z = low7 + (0x80 - 'z' - 1) * kOnes;
  uint64_t lower = at_least_a & ~above_z & ~w & kHigh;
  return w - (lower >> 2);
}

// Upper-cases the word just scanned, when it has 1 to 16 characters, 8
// bytes at a time: read from where it was copied from (reading the word
// buffer would wait for the scanner's stores; 8 bytes behind the word are
// readable there), written back with zeros behind it (a word of 8 or 16
// characters keeps the terminator the scanner wrote).  Gives its first 8
// characters as a word and its length; false (nothing done) for any other
// word.
bool upper_case_word(InputState& in, uint64_t& key, size_t& length) {
  if (in.word_length - 1 >= 16) return false;
  length = in.word_length;
  uint64_t w;
  std::memcpy(&w, in.word_text, 8);
  key = upper_cased_bytes(w, std::min<size_t>(length, 8));
  std::memcpy(in.word_buffer, &key, 8);
  if (length > 8) {
    std::memcpy(&w, in.word_text + 8, 8);
    w = upper_cased_bytes(w, length - 8);
    std::memcpy(in.word_buffer + 8, &w, 8);
  }
  return true;
}

}  // namespace

int assemble_statement(Context& ctx, char* word) {
  // Upper case in place, and the first 8 characters as a word.
  size_t length = 0;
  uint64_t key = 0;
  if (word != ctx.input.word_buffer || !upper_case_word(ctx.input, key, length)) {
    for (char* c = word; *c; ++c, ++length) {
      *c = to_upper(*c);
      if (length < 8) key |= uint64_t(static_cast<unsigned char>(*c)) << (8 * length);
    }
  }
  std::string_view name(word, length);
  Symbol* sym = length - 1 < 8 ? lookup_short_symbol(ctx, ctx.symbols, name, key) : lookup_symbol(ctx, ctx.symbols, name);
  if (!sym || is_placeholder(sym) || adopted_from_expansion(ctx, sym))
    define_label(ctx, word, sym);
  else
    process_statement(ctx, sym);
  return 1;
}

int process_statement(Context& ctx, Symbol* sym) {
  switch (sym->kind) {
    case KIND_OPCODE: assemble_instruction(ctx, sym); break;
    case KIND_DIRECTIVE: run_directive(ctx, sym->value); break;
    case KIND_MACRO: call_macro(ctx, sym); break;
    default: revisit_name(ctx, sym); break;
  }
  return 1;
}

}  // namespace tessik
