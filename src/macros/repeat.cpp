// .REPT blocks: an anonymous, parameterless macro called once where it is
// defined, whose frame restarts its body until the count is used up.
#include "context.h"
#include "macros/capture.h"
#include "macros/macros.h"

namespace tessik {
namespace {

constexpr ForbiddenWord kRepeatForbidden[] = {
    {".REPT", "No nested repeat blocks."},
    {".MACRO", "No macro definitions inside repeat blocks."},
    {".ENDM", "No macro definitions inside repeat blocks."},
};
constexpr BodyRules kRepeatRules = {".ENDR", "Unterminated repeat statement", kRepeatForbidden, 3,
                                    "Words after the repeat count ignored."};

constexpr int32_t kMaxRepeatCount = 65536;

int digit_value(char c) {
  int value = hex_digit(c);
  return value < 0 ? 99 : value;
}

// The value of a count word that begins with a digit or "$": decimal, or
// hexadecimal after "$"; characters after the number are ignored.  Any count
// above the limit comes back as the limit plus one, however many digits it
// has, so a count that does not fit never wraps into a small or negative one
// ($FFFFFFFF read as a 32-bit number would be -1).
int32_t repeat_count_value(Context& ctx, const char* word) {
  const int base = word[0] == '$' ? 16 : 10;
  const char* p = word + (base == 16);
  if (digit_value(*p) >= base) return convert_number(ctx, word);  // "$" alone: its error
  int32_t value = 0;
  for (; digit_value(*p) < base; ++p) {
    value = value * base + digit_value(*p);
    if (value > kMaxRepeatCount) return kMaxRepeatCount + 1;
  }
  return value;
}

// The count is a constant, decimal or "$" hexadecimal, never an expression.
int32_t read_repeat_count(Context& ctx) {
  const char* word = next_word(ctx);
  if (!word) fatal_error(ctx, "No repetition parameter specified.");
  if (!is_digit(word[0]) && word[0] != '$') fatal_error(ctx, "Malformed repeat value.");
  int32_t count = repeat_count_value(ctx, word);
  // More repetitions than there are addresses cannot assemble a program
  // that fits the 64 KB machine; a huge count would only run for minutes
  // and grow memory without end, so it is refused.
  if (count > kMaxRepeatCount) fatal_errorf(ctx, "Repeat count too large (at most %d).", kMaxRepeatCount);
  return count;
}

}  // namespace

// Every pass, the final one included, captures and expands the block anew.
//
// Two choices here:
// - Words after the count on the .REPT line are ignored with a warning
//   rather than stored as a body line together with the .REPT itself; an
//   .ENDR there still closes the (empty) block.
// - Every repetition qualifies its labels with a number of its own (taken
//   from a counter shared by all repeat blocks of the pass), so a loop label
//   in the third repetition is that repetition's label, not the first's.
//   Once a restart has found such a label in zero page, the same label of
//   the later repetitions is taken to lie there too, so a forward
//   zero-page reference in the body costs one restart, not one per
//   repetition.
//   For the same reason the body gets the blank last line a macro body has:
//   the last real line of the final repetition is then still assembled
//   inside the block, with its labels qualified and its messages naming it.
void define_repeat(Context& ctx) {
  const SourcePlace opened_at = ctx.macros.records_places ? current_place(ctx) : SourcePlace{};
  int32_t count = read_repeat_count(ctx);

  auto def = std::make_unique<MacroDef>();
  def->name = "repeat block";
  def->is_repeat = true;
  def->count = count;
  capture_body(ctx, kRepeatRules, def.get(), ExtraWords::Warn);

  if (count > 0 && !def->body.empty()) {
    append_closing_line(ctx, *def);
    auto call = std::make_unique<MacroCall>();
    call->def = def.get();
    call->opened_at = opened_at;
    call->owned_def = std::move(def);
    push_macro_call(ctx, std::move(call));
    return;
  }
  if (defines_symbols(ctx.pass))
    warn(ctx, def->body.empty() ? "Empty repeat block ignored." : "Repeat block of 0 ignored.");
}

}  // namespace tessik
