// The directives of the statement processor (the data directives have files
// of their own).
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

#include "context.h"

namespace tessik {

namespace {

// The 63rd region is the first that the other assembler refuses.
constexpr int kZelkorLocalRegions = 62;

// These directives evaluate strictly in every pass.  A value that rests on
// an equate still guessed in a sizing pass asks for another sizing pass,
// since the layout would otherwise differ from the emitting pass.
uint16_t evaluate_now(Context& ctx, const char* text) {
  Evaluation e = evaluate(ctx, text, true);
  if (e.guessed && !ctx.pass.final_pass) ++ctx.pass.unresolved_equates;
  return e.value;
}

void advance(Context& ctx, uint32_t count) {
  ctx.pass.location_counter = uint16_t(ctx.pass.location_counter + count);
}

void conditional(Context& ctx) {
  char* condition = get_rest_blank_free(ctx);
  ctx.input.assign_mode = 0;
  if (evaluate_now(ctx, condition) == 0) skip_conditional(ctx);
}

void set_origin(Context& ctx) {
  PassState& pass = ctx.pass;
  if (ctx.input.assign_mode != 1) report_error(ctx, "Malformed * operator.", SEVERITY_ERROR);
  if (pass.final_pass && pass.verbose) std::fputc('\n', ctx.out);
  ctx.input.assign_mode = 0;
  char* text = get_rest_blank_free(ctx);
  if (text[0] != '*') {
    uint16_t origin = evaluate_now(ctx, text);
    pass.origin_set = true;
    pass.location_counter = origin;
    return;
  }
  if (!pass.origin_set) report_error(ctx, "No inital address specified.", SEVERITY_ERROR);
  if (text[1] != '+') report_error(ctx, "Illegal relative adjustment.", SEVERITY_ERROR);
  text[0] = '0';  // *+expr is 0+expr
  advance(ctx, evaluate_now(ctx, text));
}

void set_options(Context& ctx) {
  PassState& pass = ctx.pass;
  bool no = false;
  for (;;) {
    char* word = get_next_word(ctx, SCAN_WORD_ON_LINE);
    if (!word || !*word) return;
    upper_case_in_place(word);
    if (std::strcmp(word, "NO") == 0) {
      no = true;
    } else if (std::strcmp(word, "OBJ") == 0) {
      pass.opt_obj = !no;
    } else if (std::strcmp(word, "ERR") == 0) {
      pass.opt_err = !no;
    } else if (std::strcmp(word, "ILL") == 0) {
      pass.opt_ill = !no;
      report_error(ctx, ".OPT ILL encountered (code would not compile on Zelkor)", SEVERITY_WARNING);
    } else {
      report_error(ctx, "Unknown .OPT directive.", SEVERITY_WARNING);
    }
  }
}

void drop_words_of_line(Context& ctx) {
  for (;;) {
    char* word = get_next_word(ctx, SCAN_WORD_ON_LINE);
    if (!word || !*word) return;
  }
}

void new_local_region(Context& ctx) {
  if (++ctx.pass.local_region_count > kZelkorLocalRegions)
    report_error(ctx, "Over 62 local regions defined, will not compile on Zelkor.", SEVERITY_WARNING);
}

void reserve_space(Context& ctx) { advance(ctx, evaluate_now(ctx, get_rest_blank_free(ctx))); }

const char* next_word_or_empty(Context& ctx) {
  const char* word = get_next_word(ctx, SCAN_WORD);
  return word ? word : "";
}

void print_trace_line(Context& ctx) { std::fprintf(ctx.out, "%s\n", ctx.trace.c_str()); }

// .DC count value: count copies of a byte, listed four to a line.
void fill_constant(Context& ctx) {
  PassState& pass = ctx.pass;
  int count = int16_t(evaluate_now(ctx, next_word_or_empty(ctx)));
  uint8_t value = uint8_t(evaluate_now(ctx, next_word_or_empty(ctx)) & 0xFF);
  bool listing = pass.final_pass && pass.verbose;
  for (int i = 0; i < count; ++i) {
    if (listing && i % 4 == 0) {
      if (i) print_trace_line(ctx);
      ctx.trace.clear();
      trace_address(ctx);
    }
    if (pass.final_pass)
      put_byte(ctx, value);
    else
      advance(ctx, 1);
  }
  if (listing) {
    if (count > 0)
      print_trace_line(ctx);
    else
      std::fputc('\n', ctx.out);
  }
  ctx.trace.clear();
}

void report_word(Context& ctx, int severity) { report_error(ctx, next_word_or_empty(ctx), severity); }

// The next word as a file name, without its surrounding double quotes.
std::string next_file_name(Context& ctx) {
  std::string_view word = next_word_or_empty(ctx);
  if (!word.empty() && word[0] == '"') word = word.size() >= 2 ? word.substr(1, word.size() - 2) : "";
  return std::string(word);
}

void define_or_skip_macro(Context& ctx) {
  if (ctx.pass.final_pass)
    skip_macro_body(ctx);
  else
    define_macro(ctx);
  ctx.input.assign_mode = 0;
}

bool is_word(const char* word, const char* directive) { return strcasecmp(word, directive) == 0; }

}  // namespace

void skip_conditional(Context& ctx) {
  int depth = 0;
  while (depth >= 0) {
    const char* word = get_next_word(ctx, SCAN_WORD_RAW);
    if (!word) report_error(ctx, "Mismached .IF/.ELSE/.ENDIF statements.", SEVERITY_ERROR);
    if (is_word(word, ".IF"))
      ++depth;
    else if (is_word(word, ".ENDIF"))
      --depth;
    else if (is_word(word, ".ELSE") && depth == 0)
      depth = -1;
  }
  ctx.input.assign_mode = 0;
}

void include_binary(Context& ctx, const char* name) {
  PassState& pass = ctx.pass;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name, "rb"), std::fclose);
  if (!file) report_error(ctx, "Cannot open binary file", SEVERITY_ERROR);
  note_input_file(ctx, fileno(file.get()));
  // The embedded bytes leave no trace text.
  struct QuietTrace {
    PassState& pass;
    bool verbose;
    ~QuietTrace() { pass.verbose = verbose; }
  } quiet{pass, pass.verbose};
  pass.verbose = false;
  unsigned char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    if (!pass.final_pass) {
      advance(ctx, uint32_t(n));
      continue;
    }
    for (size_t i = 0; i < n; ++i) put_byte(ctx, buffer[i]);
  }
  // A directory, or a file that fails part way, must not pass for a
  // shorter file.
  if (std::ferror(file.get())) report_error(ctx, "Cannot read binary file", SEVERITY_ERROR);
}

void run_directive(Context& ctx, int index) {
  switch (index) {
    case DIR_BYTE:
    case DIR_CBYTE:
    case DIR_SBYTE: emit_byte_list(ctx, index); break;
    case DIR_DBYTE:
    case DIR_WORD: emit_word_list(ctx, index); break;
    case DIR_FLOAT: emit_float_list(ctx); break;
    case DIR_IF: conditional(ctx); break;
    case DIR_ELSE: skip_conditional(ctx); break;  // the part before it was assembled
    case DIR_END:  // does not end the source
    case DIR_ENDIF: break;
    case DIR_ERROR: report_word(ctx, SEVERITY_ERROR); break;
    case DIR_WARN: report_word(ctx, SEVERITY_WARNING); break;
    case DIR_INCLUDE: push_input_file(ctx, next_file_name(ctx)); break;
    case DIR_INCBIN: include_binary(ctx, next_file_name(ctx).c_str()); break;
    case DIR_LOCAL: new_local_region(ctx); break;
    case DIR_OPT: set_options(ctx); break;
    case DIR_PAGE:
    case DIR_SET:
    case DIR_TAB:
    case DIR_TITLE: drop_words_of_line(ctx); break;
    case DIR_ORIGIN: set_origin(ctx); break;
    case DIR_DS: reserve_space(ctx); break;
    case DIR_DC: fill_constant(ctx); break;
    case DIR_MACRO: define_or_skip_macro(ctx); break;
    case DIR_REPT: define_repeat(ctx); break;
    case DIR_ENDM: report_error(ctx, "No matching .MACRO definition for .ENDM", SEVERITY_ERROR); break;
    case DIR_ENDR: report_error(ctx, "No matching .REPT definition for .ENDR", SEVERITY_ERROR); break;
    default: break;
  }
}

}  // namespace tessik
