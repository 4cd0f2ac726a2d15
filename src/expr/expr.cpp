// The expression scanner: walks the operand text once, resolving constants,
// names, character constants, the location counter and the dot-operators,
// and leaves one-character tokens with their operand values for the parser.
// Operands go straight into ctx.expr as numbers, so no text is rebuilt and
// no limit on length or operand count applies.  Two operands written side
// by side ("1X", "2**") stay two operand tokens, which the parser refuses
// with "Error parsing expression" instead of running their digits together.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "context.h"
#include "symbols/lookup.h"

namespace tessik {

namespace {

const char* const kTooLarge = "Number too large.";
const char* const kMalformedNumber = "Malformed numeric constant.";


// A name character's upper-case form, 0 for any other character: one table
// lookup per character of a name.
constexpr std::array<char, 256> make_name_table() {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    char ch = char(c);
    if (is_name_char(ch)) t[size_t(c)] = to_upper(ch);
  }
  return t;
}
constexpr std::array<char, 256> kNameChar = make_name_table();

char name_char(char c) { return kNameChar[static_cast<unsigned char>(c)]; }


// Hexadecimal and binary constants are 32-bit patterns: up to $FFFFFFFF is
// accepted (and reads as negative from $80000000 on); more is refused
// rather than silently cut.
int32_t hex_value(Context& ctx, const char* begin, const char* end) {
  if (begin == end) fatal_error(ctx, kMalformedNumber);  // "$" with no digit
  uint64_t value = 0;
  for (const char* c = begin; c != end; ++c) {
    value = value * 16 + uint64_t(hex_digit(*c));
    if (value > UINT32_MAX) fatal_error(ctx, kTooLarge);
  }
  return int32_t(uint32_t(value));
}

// Read from the last character to the first, the weight doubling each time.
int32_t binary_value(Context& ctx, const char* begin, const char* end) {
  uint64_t value = 0, weight = 1;
  bool too_large = false;
  for (const char* c = end; c != begin;) {
    --c;
    if (*c == '1') {
      if (weight > UINT32_MAX) too_large = true;
      else value += weight;
    } else if (*c != '0') {
      warn(ctx, "Malformed binary value");
    }
    if (weight <= UINT32_MAX) weight <<= 1;
  }
  if (too_large) fatal_error(ctx, kTooLarge);
  return int32_t(uint32_t(value));
}

const char* digits_end(const char* c) {
  while (is_digit(*c)) ++c;
  return c;
}

void push_value(ExprState& st, int32_t value) {
  st.tokens.push_back('v');
  st.values.push_back(value);
}

bool operand_just_ended(const ExprState& st) {
  return !st.tokens.empty() && (st.tokens.back() == 'v' || st.tokens.back() == ']');
}

// Case-insensitive test that `text` begins with the upper-case `word`.
bool starts_with_word(const char* text, const char* word) {
  for (; *word; ++text, ++word)
    if (to_upper(*text) != *word) return false;
  return true;
}

// "*" multiplies right after an operand, unless another "*" follows (then
// it is the counter, which leaves two operands side by side: an error).
void scan_star(Context& ctx, const char*& p) {
  if (operand_just_ended(ctx.expr) && p[1] != '*')
    ctx.expr.tokens.push_back('*');
  else
    push_value(ctx.expr, ctx.pass.location_counter);
  ++p;
}

void scan_comparison(Context& ctx, const char*& p) {
  char pair = comparison_pair(p[0], p[1]);
  ctx.expr.tokens.push_back(pair ? pair : p[0]);
  p += pair ? 2 : 1;
}

// "$" and hex digits is a constant; "$" and a word that goes on with a
// letter is a symbol written as if it were hex.
void scan_hex(Context& ctx, const char*& p) {
  ExprState& st = ctx.expr;
  const char* digits = p + 1;
  const char* end = digits;
  while (hex_digit(*end) >= 0) ++end;
  if (!is_letter(*end)) {
    push_value(st, hex_value(ctx, digits, end));
    p = end;
    return;
  }
  p = digits + copy_name(digits, st.name);
  Symbol* sym = find_symbol(ctx, st.name);
  if (!sym) fatal_error(ctx, "Non-hex expression");
  char value[16];
  std::snprintf(value, sizeof value, "%x", unsigned(sym->value));
  warn(ctx, "Interpreting '$" + st.name + "' as hex value '$" + value + "'");
  note_use(ctx, ctx.symbols, sym);
  push_value(st, sym->value);
}

void scan_binary(Context& ctx, const char*& p) {
  const char* end = digits_end(p + 1);
  push_value(ctx.expr, binary_value(ctx, p + 1, end));
  p = end;
}

// The code of the one character after the quote, as a signed byte.
void scan_character(Context& ctx, const char*& p) {
  // Left to us: a quote with nothing after it (often a blank constant whose
  // blank was removed) has no sensible value, so it is refused.
  if (p[1] == '\0') fatal_error(ctx, "Missing character after '");
  push_value(ctx.expr, int8_t(uint8_t(p[1])));
  p += 2;
  if (*p == '\'') {
    warn(ctx, "Probably shouldn't be surrounded by '");
    ++p;
  }
}

#ifdef __SSE2__
// The name characters among 16 bytes as a bit mask, and the lower-case
// letters among them in `lower`: digits, '?' to 'Z' (with '@'), '_' and
// 'a' to 'z', each range tested with one subtraction and one compare.
unsigned name_char_mask(const char* p, unsigned& lower) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  auto in_range = [v](char lo, char hi) {
    __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(char(lo + 128)));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8(char(hi - lo + 1 - 128)));
  };
  __m128i small = in_range('a', 'z');
  __m128i name = _mm_or_si128(_mm_or_si128(in_range('0', '9'), in_range('?', 'Z')),
                              _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')), small));
  lower = unsigned(_mm_movemask_epi8(small));
  return unsigned(_mm_movemask_epi8(name));
}
#endif

// The length of the run of name characters at `p`, and whether one of them
// is lower case.  Where the scanner says 16 bytes may be read (operands are
// copied into its word buffer) 16 bytes are tested at a time, so the end of
// a name costs no mispredicted branch; other texts may end right behind
// their terminator and are read one character at a time.
size_t name_length([[maybe_unused]] const Context& ctx, const char* p, bool& lower) {
  size_t n = 0;
  lower = false;
#ifdef __SSE2__
  if (readable_16_at(ctx.input, p)) {
    unsigned small;
    unsigned run = ~name_char_mask(p, small) & 0xFFFF;
    if (run) {
      // The bits below the first one that is not a name character.
      lower = (small & ((run & (0u - run)) - 1)) != 0;
      return size_t(__builtin_ctz(run));
    }
    lower = small != 0;
    n = 16;
  }
#endif
  for (char c; (c = name_char(p[n])) != 0; ++n) lower |= c != p[n];
  return n;
}

// The upper-case form of the name at `p`, which moves past it: the text
// itself when it is written in upper case, else a copy in ctx.expr.name.
std::string_view take_name(Context& ctx, const char*& p) {
  const char* begin = p;
  bool lower;
  p += name_length(ctx, p, lower);
  if (!lower) return std::string_view(begin, size_t(p - begin));
  copy_name(begin, ctx.expr.name);
  return ctx.expr.name;
}

Symbol* address_symbol(Context& ctx, std::string_view name) {
  Symbol* sym = lookup_symbol(ctx, ctx.symbols, name);
  if (!sym) return nullptr;
  if (sym->kind == KIND_MACRO)
    fatal_error(ctx, "Cannot use macro name '" + std::string(name) + "' as an address.");
  if (sym->kind == KIND_OPCODE) fatal_error(ctx, "Cannot use reserved opcode as an address.");
  return sym;
}

// The symbol a name stands for as a value; a name of length zero never
// stands for one.
Symbol* resolve_name(Context& ctx, const char*& p, std::string_view& name) {
  name = take_name(ctx, p);
  return name.empty() ? nullptr : address_symbol(ctx, name);
}

void scan_dot_operator(Context& ctx, const char*& p) {
  ExprState& st = ctx.expr;
  if (starts_with_word(p, ".NOT") || starts_with_word(p, ".AND")) {
    st.tokens.push_back(to_upper(p[1]));
    p += 4;
  } else if (starts_with_word(p, ".OR")) {
    st.tokens.push_back('O');
    p += 3;
  } else if (starts_with_word(p, ".DEF") || starts_with_word(p, ".REF")) {
    bool def = to_upper(p[1]) == 'D';
    p += 4;
    ctx.pass.expression_may_vary = true;
    std::string_view name;
    Symbol* sym = resolve_name(ctx, p, name);
    push_value(st, def ? sym != nullptr : sym && sym->referenced);
    if (sym) note_named(ctx, sym);
  } else {
    fatal_error(ctx, "Invalid compiler directive in expression.");
  }
}

// False when the name is undefined (its text is left in ctx.expr.name).
bool scan_name(Context& ctx, const char*& p, bool strict) {
  std::string_view name;
  Symbol* sym = resolve_name(ctx, p, name);
  if (sym && !is_placeholder(sym)) {
    note_use(ctx, ctx.symbols, sym);
    push_value(ctx.expr, sym->value);
    return true;
  }
  if (name.data() != ctx.expr.name.data()) ctx.expr.name.assign(name);
  ctx.expr.placeholder = sym != nullptr;
  if (strict && !sym) {
    dump_symbols(ctx);
    fatal_error(ctx, "Unknown symbol '" + ctx.expr.name + "'");
  }
  return false;
}

// Translates one item of the operand text; false when it was an undefined
// name, which decides the value of the whole expression.
bool scan_item(Context& ctx, const char*& p, bool strict) {
  ExprState& st = ctx.expr;
  switch (*p) {
    case '*': scan_star(ctx, p); return true;
    case '[': case ']': case '/': case '+': case '-': case '&': case '|': case '^': case '=':
      st.tokens.push_back(*p++);
      return true;
    case '<': case '>': scan_comparison(ctx, p); return true;
    case '!': st.tokens.push_back('|'); ++p; return true;
    case '(': st.tokens.push_back('['); ++p; return true;
    case ')': st.tokens.push_back(']'); ++p; return true;
    case '$': scan_hex(ctx, p); return true;
    case '~': scan_binary(ctx, p); return true;
    case '\'': scan_character(ctx, p); return true;
    case '.': scan_dot_operator(ctx, p); return true;
    default: break;
  }
  if (!is_digit(*p)) return scan_name(ctx, p, strict);
  const char* end = digits_end(p);
  push_value(st, decimal_value(ctx, p, end));
  p = end;
  return true;
}

// The value of an expression that names something not yet defined: wide
// ($FFFF) so the reference sizes as absolute, unless an earlier pass found
// the name to be zero-page.
uint16_t forward_reference_guess(Context& ctx) {
  ctx.pass.expression_guessed = true;
  ForwardRef* ref = find_forward_ref(ctx, ctx.expr.name);
  if (ref && ref->zero_page) return 0x00FF;
  // Inside an expansion a record may exist for one form only; recording
  // adds whichever form is missing.
  add_forward_ref(ctx, ctx.expr.name);
  return 0xFFFF;
}

// The operand shapes most statements use: an optional "(", an optional
// "<" or ">", one name, "$hex" or decimal constant, optionally "+" or "-"
// and a constant, and the matching ")".  They are computed here exactly as
// the scanner and the parser would compute them; any other text, a name
// that is not a usable value, or a constant that could be out of range is
// left to the general path (false), before anything has been marked.
class SimpleOperand {
 public:
  SimpleOperand(Context& ctx, const char* text) : ctx_(ctx), p_(text) {}

  bool evaluate(uint16_t& result) {
    bool paren = *p_ == '(';
    p_ += paren;
    char prefix = 0;
    if ((*p_ == '<' || *p_ == '>') && p_[1] != '=' && p_[1] != '>') prefix = *p_++;
    uint32_t value;
    Symbol* sym = nullptr;
    if (!first_operand(value, sym)) return false;
    if (prefix == '<') value &= 0xFF;
    if (prefix == '>') value = (value >> 8) & 0xFF;
    if (*p_ == '+' || *p_ == '-') {
      bool minus = *p_++ == '-';
      uint32_t addend;
      if (!constant(addend)) return false;
      value = minus ? value - addend : value + addend;
    }
    if (paren && *p_++ != ')') return false;
    if (*p_ != 0) return false;
    if (sym) note_use(ctx_, ctx_.symbols, sym);
    result = uint16_t(value);
    return true;
  }

 private:
  // A constant ends where an operator or the text does; anything else
  // (a letter after hex digits, a name after decimal ones) is left alone.
  bool at_operand_end() const { return *p_ == 0 || *p_ == '+' || *p_ == '-' || *p_ == ')'; }

  bool constant(uint32_t& value) {
    const char* begin = p_;
    value = 0;
    if (*p_ == '$') {
      ++begin;
      for (++p_; hex_digit(*p_) >= 0; ++p_) value = value * 16 + uint32_t(hex_digit(*p_));
      return p_ != begin && p_ - begin <= 8 && at_operand_end();
    }
    for (; is_digit(*p_); ++p_) value = value * 10 + uint32_t(*p_ - '0');
    return p_ != begin && p_ - begin <= 9 && at_operand_end();
  }

  bool first_operand(uint32_t& value, Symbol*& sym) {
    if (*p_ == '$' || is_digit(*p_)) return constant(value);
    if (*p_ == '\'') {
      // A character constant alone, without the warned-about closing quote.
      if (p_[1] == 0 || p_[2] != 0) return false;
      value = uint32_t(int32_t(int8_t(uint8_t(p_[1]))));
      p_ += 2;
      return true;
    }
    std::string_view name = take_name(ctx_, p_);
    if (name.empty()) return false;
    sym = address_symbol(ctx_, name);
    if (!sym || is_placeholder(sym)) return false;
    value = sym->value;
    return true;
  }

  Context& ctx_;
  const char* p_;
};

}  // namespace

int32_t decimal_value(Context& ctx, const char* begin, const char* end) {
  // Left to us: a decimal constant beyond the signed 32-bit range is
  // refused rather than wrapped.
  uint64_t value = 0;
  for (const char* c = begin; c != end; ++c) {
    value = value * 10 + uint64_t(*c - '0');
    if (value > uint64_t(INT32_MAX)) fatal_error(ctx, kTooLarge);
  }
  return int32_t(value);
}

char comparison_pair(char first, char second) {
  if (first == '<' && second == '>') return '#';
  if (first == '<' && second == '=') return 'L';
  if (first == '>' && second == '=') return 'G';
  return 0;
}

uint16_t get_expression(Context& ctx, const char* text, bool strict) {
  ExprState& st = ctx.expr;
  ctx.pass.expression_guessed = false;
  ctx.pass.expression_may_vary = false;
  uint16_t simple;
  if (SimpleOperand(ctx, text).evaluate(simple)) return simple;
  st.tokens.clear();
  st.values.clear();
  for (const char* p = text; *p;)
    if (!scan_item(ctx, p, strict)) return forward_reference_guess(ctx);
  return uint16_t(uint32_t(evaluate_tokens(ctx)));
}

int32_t convert_number(Context& ctx, const char* text) {
  if (is_digit(*text)) return decimal_value(ctx, text, digits_end(text));
  if (*text == '$') {
    const char* end = text + 1;
    while (hex_digit(*end) >= 0) ++end;
    return hex_value(ctx, text + 1, end);
  }
  if (*text == '~') return binary_value(ctx, text + 1, text + std::char_traits<char>::length(text));
  fatal_error(ctx, kMalformedNumber);
}

size_t copy_name(const char* text, std::string& out) {
  size_t length = 0;
  while (name_char(text[length])) ++length;
  out.resize(length);
  char* dst = out.data();
  for (size_t i = 0; i < length; ++i) dst[i] = name_char(text[i]);
  return length;
}

}  // namespace tessik
