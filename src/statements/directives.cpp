// The directives of the statement processor (the data directives have files
// of their own).
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

#include "context.h"
#include "statements/data.h"
#include "statements/directives.h"
#include "statements/evaluate.h"
#include "statements/keywords.h"

namespace tessik {

namespace {

// The 63rd region is the first that the other assembler refuses.
constexpr int kZelkorLocalRegions = 62;

// These directives evaluate strictly in every pass.  A value that rests on
// an equate still guessed in a sizing pass asks for another sizing pass,
// since the layout would otherwise differ from the emitting pass.
uint16_t evaluate_now(Context& ctx, const char* text) {
  Evaluation e = evaluate(ctx, text, Strictness::Strict);
  if (e.guessed && defines_symbols(ctx.pass)) ++ctx.pass.unresolved_equates;
  return e.value;
}

void conditional(Context& ctx) {
  char* condition = get_rest_blank_free(ctx);
  take_assignment(ctx.input);  // ".IF X=1": the "=" is the comparison
  if (evaluate_now(ctx, condition) == 0) skip_conditional(ctx);
}

void set_origin(Context& ctx) {
  PassState& pass = ctx.pass;
  if (take_assignment(ctx.input) != ASSIGN_EQUATE) fatal_error(ctx, "Malformed * operator.");
  if (ctx.emitters.tracing(ctx)) std::fputc('\n', ctx.out);
  char* text = get_rest_blank_free(ctx);
  if (text[0] != '*') {
    uint16_t origin = evaluate_now(ctx, text);
    pass.origin_set = true;
    pass.location_counter = origin;
    return;
  }
  if (!pass.origin_set) fatal_error(ctx, "No inital address specified.");
  if (text[1] != '+') fatal_error(ctx, "Illegal relative adjustment.");
  text[0] = '0';  // *+expr is 0+expr
  ctx.emitters.reserve(ctx, evaluate_now(ctx, text));
}

void set_options(Context& ctx) {
  PassState& pass = ctx.pass;
  bool no = false;
  for (;;) {
    char* word = word_on_line(ctx);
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
      warn(ctx, ".OPT ILL encountered (code would not compile on Zelkor)");
    } else if (std::strcmp(word, "LIST") == 0 && !ctx.settings.listing_file.empty()) {
      // Only a run that writes a listing knows the switch; others warn
      // about it as about any word they do not know.
      ctx.emitters.listing_request(ctx, no ? ListingRequest::ListOff : ListingRequest::ListOn);
    } else {
      warn(ctx, "Unknown .OPT directive.");
    }
  }
}

void drop_words_of_line(Context& ctx) {
  for (;;) {
    char* word = word_on_line(ctx);
    if (!word || !*word) return;
  }
}

// The text of .TITLE: a quoted string without its quotes, or else the rest
// of the line up to a comment, without blanks around it.
std::string title_text(const InputState& in) {
  if (in.scan_pos < 0) return {};
  std::string_view rest(in.line_buffer + in.scan_pos);
  size_t start = rest.find_first_not_of(" \t\v\f");
  if (start == std::string_view::npos) return {};
  rest.remove_prefix(start);
  if (rest[0] == '"') return std::string(rest.substr(1, rest.find('"', 1) - 1));
  rest = rest.substr(0, rest.find(';'));
  return std::string(rest.substr(0, rest.find_last_not_of(" \t\v\f") + 1));
}

// .TITLE and .PAGE read their words as before (so a broken string is the
// same error) and tell a listing what they ask for.
void set_title(Context& ctx) {
  std::string title = title_text(ctx.input);
  drop_words_of_line(ctx);
  ctx.emitters.listing_request(ctx, ListingRequest::Title, title);
}

void new_page(Context& ctx) {
  drop_words_of_line(ctx);
  ctx.emitters.listing_request(ctx, ListingRequest::Page);
}

void new_local_region(Context& ctx) {
  if (++ctx.pass.local_region_count > kZelkorLocalRegions)
    warn(ctx, "Over 62 local regions defined, will not compile on Zelkor.");
}

void reserve(Context& ctx) { ctx.emitters.reserve(ctx, evaluate_now(ctx, get_rest_blank_free(ctx))); }

const char* next_word_or_empty(Context& ctx) {
  const char* word = next_word(ctx);
  return word ? word : "";
}

void print_trace_line(Context& ctx) { std::fprintf(ctx.out, "%s\n", ctx.trace.c_str()); }

// .DC count value: count copies of a byte, listed four to a line.
void fill_constant(Context& ctx) {
  int count = int16_t(evaluate_now(ctx, next_word_or_empty(ctx)));
  uint8_t value = uint8_t(evaluate_now(ctx, next_word_or_empty(ctx)) & 0xFF);
  bool listing = ctx.emitters.tracing(ctx);
  ctx.emitters.computed(ctx, count > 0 ? uint32_t(count) : 0, [&] {
    for (int i = 0; i < count; ++i) {
      if (listing && i % 4 == 0) {
        if (i) print_trace_line(ctx);
        ctx.trace.clear();
        trace_address(ctx);
      }
      ctx.emitters.byte(ctx, value);
    }
    if (!listing) return;
    if (count > 0)
      print_trace_line(ctx);
    else
      std::fputc('\n', ctx.out);
  });
  ctx.trace.clear();
}

void report_word(Context& ctx, int severity) { report_error(ctx, next_word_or_empty(ctx), severity); }

// The next word as a file name, without its surrounding double quotes.
std::string next_file_name(Context& ctx) {
  std::string_view word = next_word_or_empty(ctx);
  if (!word.empty() && word[0] == '"') word = word.size() >= 2 ? word.substr(1, word.size() - 2) : "";
  return std::string(word);
}

// The emitting pass keeps the definitions of the sizing passes.
void define_or_skip_macro(Context& ctx) {
  if (defines_symbols(ctx.pass))
    define_macro(ctx);
  else
    skip_macro_body(ctx);
  take_assignment(ctx.input);
}

bool is_word(const char* word, const char* directive) { return strcasecmp(word, directive) == 0; }

}  // namespace

void skip_conditional(Context& ctx) {
  int depth = 0;
  while (depth >= 0) {
    const char* word = next_word_unsubstituted(ctx);
    if (!word) fatal_error(ctx, "Mismached .IF/.ELSE/.ENDIF statements.");
    if (is_word(word, ".IF"))
      ++depth;
    else if (is_word(word, ".ENDIF"))
      --depth;
    else if (is_word(word, ".ELSE") && depth == 0)
      depth = -1;
  }
  take_assignment(ctx.input);  // the skipped words' "=" belong to no statement
}

void include_binary(Context& ctx, const char* name) {
  PassState& pass = ctx.pass;
  const SourceText* file = ctx.sources.find_binary(name, ctx.settings.incbin_dirs);
  if (!file) fatal_error(ctx, "Cannot open binary file");
  if (ctx.input.watcher) [[unlikely]] ctx.input.watcher->file_included(ctx, *file, current_place(ctx));
  // A directory, or a file that fails part way, must not pass for a
  // shorter file.
  if (file->read_failed) fatal_error(ctx, "Cannot read binary file");
  // No real program embeds more than the 64 KB machine holds; a pipe that
  // never ends stops at the file limit.
  if (file->too_large)
    fatal_error(ctx, std::string("Binary file '") + name + "' is larger than " +
                         std::to_string(ctx.sources.file_limit() >> 20) + " MB, the most a file may hold.");
  // The embedded bytes leave no trace text.
  struct QuietTrace {
    PassState& pass;
    bool verbose;
    ~QuietTrace() { pass.verbose = verbose; }
  } quiet{pass, pass.verbose};
  pass.verbose = false;
  ctx.emitters.bytes(ctx, reinterpret_cast<const uint8_t*>(file->data.get()), file->length);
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
    case DIR_PAGE: new_page(ctx); break;
    case DIR_TITLE: set_title(ctx); break;
    case DIR_SET:
    case DIR_TAB: drop_words_of_line(ctx); break;
    case DIR_ORIGIN: set_origin(ctx); break;
    case DIR_DS: reserve(ctx); break;
    case DIR_DC: fill_constant(ctx); break;
    case DIR_MACRO: define_or_skip_macro(ctx); break;
    case DIR_REPT: define_repeat(ctx); break;
    case DIR_ENDM: fatal_error(ctx, "No matching .MACRO definition for .ENDM"); break;
    case DIR_ENDR: fatal_error(ctx, "No matching .REPT definition for .ENDR"); break;
    default: break;
  }
}

}  // namespace tessik
