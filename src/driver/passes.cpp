// The pass driver: sizing passes, the emitting pass, and restarts.
#include <climits>
#include <cstdio>

#include "context.h"
#include "driver/driver.h"

namespace tessik {

namespace {

// Runs one pass over the whole input; false when it was abandoned because a
// label changed size.
bool run_pass(Context& ctx, const std::string& source_name) {
  reset_pass_state(ctx);
  std::fprintf(ctx.err, "Pass %d: ", ctx.pass.pass_number);
  std::fflush(ctx.err);
  push_input_file(ctx, source_name);
  for (;;) {
    char* word = get_next_word(ctx, SCAN_WORD);
    if (word) assemble_statement(ctx, word);
    if (ctx.pass.resize_pending) return false;
    if (!word) return true;
  }
}

void print_summary(Context& ctx, int resized) {
  std::fprintf(ctx.err, "Success. (%d warnings", ctx.pass.warning_count);
  if (resized) std::fprintf(ctx.err, "/%d label%s resized", resized, resized > 1 ? "s" : "");
  std::fprintf(ctx.err, ")\n");
}

}  // namespace

// Drops the rest of the abandoned pass and every symbol, so sizing starts
// again from the first line with only the zero-page knowledge kept.
void abandon_pass(Context& ctx) {
  discard_macro_stack(ctx);
  discard_input_files(ctx);
  forget_symbols(ctx);
  // Predefinitions are part of the program's meaning: a restart must not
  // lose them.
  enter_predefinitions(ctx);
  if (ctx.pass.final_pass) {
    // Bytes of an abandoned emitting pass would show up as false overwrites
    // and stale code; the next emitting pass stores everything again.
    ctx.memory->clear();
    ctx.pass.bytes_written = 0;
  }
  ctx.pass.resize_pending = 0;
  ctx.pass.final_pass = 0;
}

void reset_pass_state(Context& ctx) {
  PassState& pass = ctx.pass;
  pass.location_counter = 0xFFFF;
  pass.local_region_count = 0;
  pass.origin_set = false;
  pass.opt_obj = true;
  pass.opt_err = true;
  // Every pass starts with the command line's choice, so a .OPT NO ILL late
  // in the source cannot refuse in the emitting pass what sizing accepted.
  pass.opt_ill = ctx.settings.opt_ill_cmdline;
  pass.verbose = ctx.settings.verbose;
  pass.unresolved_equates = 0;
  // An assignment left pending by an abandoned pass must not turn the first
  // word of the next pass into an equate.
  ctx.input.assign_mode = 0;
  ctx.stmt.instruction_ordinal = 0;
  reset_symbol_flags(ctx);
}

void assemble_file(Context& ctx, const std::string& source_name) {
  int resized = 0;
  int clean_streak = 0;
  int last_unresolved = INT_MAX;
  for (;;) {
    ++ctx.pass.pass_number;
    if (!run_pass(ctx, source_name)) {
      abandon_pass(ctx);
      ++resized;
      clean_streak = 0;
      last_unresolved = INT_MAX;
      continue;
    }
    bool emitting = ctx.pass.final_pass != 0;
    if (ctx.settings.verbose && ctx.pass.final_pass == 1) std::fprintf(ctx.err, "\n");
    if (!(ctx.settings.verbose && emitting)) print_summary(ctx, resized);
    // An equate left unresolved by a forward reference in its expression
    // gets another sizing pass, as long as each one resolves more of them.
    int unresolved = ctx.pass.unresolved_equates;
    if (!emitting && unresolved > 0 && unresolved < last_unresolved) {
      last_unresolved = unresolved;
      continue;
    }
    ++ctx.pass.final_pass;
    if (++clean_streak == 2) return;
  }
}

}  // namespace tessik
