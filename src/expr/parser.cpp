// The expression parser: operator precedence over one-character tokens,
// computing values as it goes.  Arithmetic is signed 32-bit with
// two's-complement wrap-around, done in uint32_t so that overflow is defined.
#include <array>
#include <climits>
#include <cstring>

#include "context.h"

namespace tessik {

namespace {

constexpr char kEnd = '\0';

// The tokens the parser knows; any other is a malformed expression.
constexpr std::array<bool, 256> make_token_table() {
  std::array<bool, 256> t{};
  for (const char* c = "[]<>-N/*+-&|^=#GLAOv"; *c; ++c) t[static_cast<unsigned char>(*c)] = true;
  return t;
}
constexpr std::array<bool, 256> kKnownToken = make_token_table();
// The parser's stack depth is bounded as a table-driven parser with a
// 200-entry state stack would bound it: `depth` counts the entries such a
// parser would hold, which also keeps the recursion here shallow.
constexpr int kStackLimit = 200;

const char* const kParseError = "Error parsing expression";

struct Parser {
  Context& ctx;
  const ExprState& st;
  size_t next_token = 0;
  size_t next_value = 0;
  int depth = 1;  // the start state
};

[[noreturn]] void fail(Parser& p, const char* message) {
  fatal_error(p.ctx, message);
}

char peek(Parser& p) {
  if (p.next_token >= p.st.tokens.size()) return kEnd;
  char token = p.st.tokens[p.next_token];
  if (!kKnownToken[static_cast<unsigned char>(token)]) fail(p, "Malformed expression");
  return token;
}

void shift(Parser& p) {
  ++p.next_token;
  if (++p.depth >= kStackLimit) fail(p, "Parser stack overflow");
}

// Binding strength of an infix operator, loosest 1; 0 for a non-operator.
int infix_precedence(char token) {
  switch (token) {
    case 'O': return 1;
    case 'A': return 2;
    case '=': case '#': case '<': case '>': case 'L': case 'G': return 3;
    case '&': case '|': case '^': return 4;
    case '+': case '-': return 5;
    case '*': case '/': return 6;
    default: return 0;
  }
}

int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }

int32_t divide(Parser& p, int32_t left, int32_t right) {
  // Left to us: a division by zero has no sensible value, so it is refused
  // in every pass.
  if (right == 0) fail(p, "Division by zero");
  if (left == INT32_MIN && right == -1) return INT32_MIN;  // wraps
  return left / right;
}

int32_t apply_infix(Parser& p, char op, int32_t left, int32_t right) {
  uint32_t l = uint32_t(left), r = uint32_t(right);
  switch (op) {
    case 'O': return left || right;
    case 'A': return left && right;
    case '=': return left == right;
    case '#': return left != right;
    case '<': return left < right;
    case '>': return left > right;
    case 'L': return left <= right;
    case 'G': return left >= right;
    case '&': return wrap(l & r);
    case '|': return wrap(l | r);
    case '^': return wrap(l ^ r);
    case '+': return wrap(l + r);
    case '-': return wrap(l - r);
    case '*': return wrap(l * r);
    default: return divide(p, left, right);
  }
}

int32_t apply_prefix(char op, int32_t operand) {
  uint32_t v = uint32_t(operand);
  switch (op) {
    case 'N': return operand == 0;
    case '<': return int32_t(v & 0xFF);
    case '>': return int32_t((v >> 8) & 0xFF);
    default: return wrap(0u - v);
  }
}

int32_t parse_binary(Parser& p, int min_precedence);

// An operand: a value, a bracketed expression, or prefix operators on one.
int32_t parse_operand(Parser& p) {
  char token = peek(p);
  switch (token) {
    case 'v':
      shift(p);
      return p.st.values[p.next_value++];
    case '[': {
      shift(p);
      int32_t inner = parse_binary(p, 1);
      if (peek(p) != ']') fail(p, kParseError);
      shift(p);
      p.depth -= 2;
      return inner;
    }
    case 'N': case '-': case '<': case '>': {
      shift(p);
      int32_t operand = parse_operand(p);
      p.depth -= 1;
      return apply_prefix(token, operand);
    }
    default:
      fail(p, kParseError);
  }
}

// Operands joined by infix operators of at least `min_precedence`, grouped
// to the left.
int32_t parse_binary(Parser& p, int min_precedence) {
  int32_t left = parse_operand(p);
  for (;;) {
    char op = peek(p);
    int precedence = infix_precedence(op);
    if (precedence == 0 || precedence < min_precedence) return left;
    shift(p);
    int32_t right = parse_binary(p, precedence + 1);
    p.depth -= 2;
    left = apply_infix(p, op, left, right);
  }
}

}  // namespace

int32_t evaluate_tokens(Context& ctx) {
  // Most operands are one value: the parser would return it as it stands.
  if (ctx.expr.tokens.size() == 1 && ctx.expr.tokens[0] == 'v') return ctx.expr.values[0];
  Parser p{ctx, ctx.expr};
  int32_t result = parse_binary(p, 1);
  if (peek(p) != kEnd) fail(p, kParseError);
  return result;
}

int32_t expr_evaluate(Context& ctx, const char* translated) {
  ExprState& st = ctx.expr;
  st.tokens.clear();
  st.values.clear();
  for (const char* c = translated; *c;) {
    if (*c >= '0' && *c <= '9') {
      const char* end = c;
      while (*end >= '0' && *end <= '9') ++end;
      st.values.push_back(decimal_value(ctx, c, end));
      st.tokens.push_back('v');
      c = end;
      continue;
    }
    char pair = comparison_pair(c[0], c[1]);
    st.tokens.push_back(pair ? pair : *c);
    c += pair ? 2 : 1;
  }
  return evaluate_tokens(ctx);
}

}  // namespace tessik
