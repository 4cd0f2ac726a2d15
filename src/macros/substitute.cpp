// "%" parameter references in the lines of an expansion: %n, %$n, %0, %$0
// and %(name), %$(name) where the named symbol's value is the number.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "context.h"
#include "macros/macros.h"

namespace tessik {
namespace {

constexpr int MAX_PARAM_DIGITS = 14;
constexpr size_t MAX_PARAM_NAME = 255;

// The substituted line, built in a fixed area of one line.
struct LineBuilder {
  Context& ctx;
  char text[LINE_CAPACITY];  // terminated by every append
  size_t length = 0;

  explicit LineBuilder(Context& c) : ctx(c) { text[0] = 0; }

  // A line that would not fit is an error rather than being cut: a cut line
  // would silently assemble something else.
  void append(const char* s, size_t n) {
    if (length + n >= LINE_CAPACITY) fatal_error(ctx, "Macro line too long after parameter substitution.");
    std::memcpy(text + length, s, n);
    length += n;
    text[length] = 0;
  }
  void append(const std::string& s) { append(s.data(), s.size()); }
  void append_number(size_t value) {
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%zu", value);
    append(digits, size_t(n));
  }
};

struct Reference {
  bool string_form = false;
  uint64_t number = 0;
  size_t end = 0;  // index just after the reference
};

bool is_value_kind(SymbolKind kind) {
  return kind == KIND_LABEL || kind == KIND_TRANSITORY || kind == KIND_MACRO_LABEL ||
         kind == KIND_EQUATE || kind == KIND_MACRO_TRANSITORY;
}

// %(name): the parameter number is the value of the named label or equate,
// looked up as any name inside the expansion.
void read_named_reference(Context& ctx, const char* line, size_t i, Reference& ref) {
  size_t start = i;
  while (line[i] && line[i] != ')') ++i;
  if (i - start > MAX_PARAM_NAME) fatal_error(ctx, "Label overflow in macro parameter");
  std::string_view name(line + start, i - start);
  ref.end = line[i] == ')' ? i + 1 : i;
  Symbol* sym = find_symbol(ctx, name);
  if (!sym) fatal_errorf(ctx, "Reference to undefined label '%.*s' in macro", int(name.size()), name.data());
  if (!is_value_kind(sym->kind)) fatal_error(ctx, "Illegal label type in macro parameter");
  note_named(ctx, sym);
  ref.number = sym->value;
}

void read_numbered_reference(Context& ctx, const char* line, size_t i, Reference& ref) {
  int digits = 0;
  for (; is_digit(line[i]); ++i) {
    if (++digits > MAX_PARAM_DIGITS) fatal_error(ctx, "Number overflow in macro parameter");
    ref.number = ref.number * 10 + uint64_t(line[i] - '0');
  }
  ref.end = i;
}

// Reads the reference whose "%" stands at `i`.  "%$" followed by neither a
// digit nor "(" names no parameter and is the same error as a bare "%".
void read_reference(Context& ctx, const char* line, size_t i, Reference& ref) {
  ++i;
  if (line[i] == '$') {
    ref.string_form = true;
    ++i;
  }
  if (line[i] == '(') return read_named_reference(ctx, line, i + 1, ref);
  if (is_digit(line[i])) return read_numbered_reference(ctx, line, i, ref);
  fatal_error(ctx, "Invalid macro parameter reference.");
}

// %$n of a parameter that is no string: the name that starts at its first
// letter, upper-cased ("#VALUE" gives VALUE), as copy_name reads it.
void append_name_of(LineBuilder& out, const std::string& param) {
  size_t begin = 0;
  while (begin < param.size() && !is_letter(param[begin])) ++begin;
  size_t end = begin;
  while (end < param.size() && is_name_char(param[end])) ++end;
  out.append(param.data() + begin, end - begin);
  upper_case_in_place(out.text + out.length - (end - begin));
}

void append_parameter(LineBuilder& out, const MacroCall& call, const Reference& ref) {
  if (ref.number == 0) {
    if (!ref.string_form) return out.append_number(call.params.size());
    out.append("\"", 1);
    out.append(call.def->name);
    return out.append("\"", 1);
  }
  if (ref.number > call.params.size()) fatal_error(out.ctx, "Not enough parameters passed to macro.");
  const std::string& param = call.params[ref.number - 1];
  if (!param.empty() && param[0] == '"') {
    if (ref.string_form) return out.append(param);
    return out.append_number(param.size() >= 2 ? param.size() - 2 : 0);
  }
  if (ref.string_form) return append_name_of(out, param);
  out.append(param);
}

// The index of the first '%' or the terminator at or after `i`.  Every
// line of every expansion is searched, most of it without a '%': the
// library's search takes many bytes per step.
size_t next_percent(const char* line, size_t i) { return i + std::strcspn(line + i, "%"); }

}  // namespace

// References are replaced everywhere in the line, inside strings and
// comments too; inserted text is not scanned again.
bool substitute_params(Context& ctx, const MacroCall& call, char* line) {
  size_t i = next_percent(line, 0);
  if (!line[i]) return false;
  LineBuilder out{ctx};
  out.append(line, i);
  while (line[i]) {
    if (line[i] != '%') {
      size_t run = next_percent(line, i);
      out.append(line + i, run - i);
      i = run;
      continue;
    }
    Reference ref;
    read_reference(ctx, line, i, ref);
    append_parameter(out, call, ref);
    i = ref.end;
  }
  std::memcpy(line, out.text, out.length + 1);
  return true;
}

}  // namespace tessik
