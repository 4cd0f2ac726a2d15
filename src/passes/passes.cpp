// The pass driver: sizing passes, settling passes, the emitting pass, and
// restarts.  What each kind of pass does and what outlives it is in
// memory.h.
#include "passes/passes.h"

#include <climits>
#include <cstdio>

#include "context.h"
#include "driver/driver.h"

namespace tessik {

namespace {

// Unwinds the emitting pass from the statement whose value rests on a
// guess: nothing more of that statement may run, since it would store or
// report the guess.
struct UnsettledValue {};

enum class PassEnd { Complete, Resized, Unsettled };

[[gnu::noinline, gnu::cold]] void check_cancellation(const RunCancellation& limits) {
  if (limits.cancel && limits.cancel->load(std::memory_order_relaxed)) throw RunStopped{false};
  if ((++limits.statements & 255) == 0 && std::chrono::steady_clock::now() > limits.deadline)
    throw RunStopped{true};
}

// Runs one pass over the whole input, or until a label changes size or the
// emitting pass meets a guess.
PassEnd run_pass(Context& ctx, const std::string& source_name) {
  inform(ctx, "Pass %d: ", ctx.pass.pass_number);
  std::fflush(ctx.err);
  push_input_file(ctx, source_name);
  try {
    for (;;) {
      if (ctx.cancellation) [[unlikely]] check_cancellation(*ctx.cancellation);
      char* word = next_word(ctx);
      if (word) assemble_statement(ctx, word);
      if (ctx.pass.resize_pending) return PassEnd::Resized;
      if (!word) return PassEnd::Complete;
    }
  } catch (const UnsettledValue&) {
    return PassEnd::Unsettled;
  }
}

// The rest of a pass that ends early is not assembled, and the bytes of an
// emitting pass would show up as false overwrites and stale code: the next
// emitting pass stores everything again.
void drop_rest_of_pass(Context& ctx) {
  // What the listeners were told of it is void; the next emitting pass
  // tells them again from its start.
  stop_listening(ctx);
  discard_macro_stack(ctx);
  discard_input_files(ctx);
  if (ctx.pass.kind == PassKind::Emitting) {
    ctx.memory->clear();
    ctx.pass.bytes_written = 0;
  }
}

void print_summary(Context& ctx, int resized) {
  inform(ctx, "Success. (%d warnings", ctx.pass.warning_count);
  if (resized) inform(ctx, "/%d label%s resized", resized, resized > 1 ? "s" : "");
  inform(ctx, ")\n");
}

// The kind of the pass after a complete sizing or settling pass.  An
// equate left unresolved by a forward reference in its expression gets a
// settling pass, as long as each one resolves more of them.
PassKind after_sizing(Context& ctx, int& last_unresolved) {
  int unresolved = ctx.pass.unresolved_equates;
  if (unresolved > 0 && unresolved < last_unresolved) {
    last_unresolved = unresolved;
    return PassKind::Settling;
  }
  return PassKind::Emitting;
}

}  // namespace

void abandon_pass(Context& ctx) {
  drop_rest_of_pass(ctx);
  forget_symbols(ctx);
  restart_pass_memory(ctx.passes);
  // Predefinitions are part of the program's meaning: a restart must not
  // lose them.
  enter_predefinitions(ctx);
  ctx.pass.resize_pending = 0;
  ctx.pass.kind = PassKind::Sizing;
  select_emitter(ctx.emitters, PassKind::Sizing);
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
  take_assignment(ctx.input);
}

void begin_pass(Context& ctx, PassKind kind) {
  ctx.pass.kind = kind;
  reset_pass_state(ctx);
  start_pass_memory(ctx.passes, kind);
  select_emitter(ctx.emitters, kind);
  reset_symbol_flags(ctx);
  start_listening(ctx, kind);
}

void assemble_file(Context& ctx, const std::string& source_name) {
  int resized = 0;
  int last_unresolved = INT_MAX;
  PassKind kind = PassKind::Sizing;
  for (;;) {
    ++ctx.pass.pass_number;
    begin_pass(ctx, kind);
    PassEnd end = run_pass(ctx, source_name);
    if (end == PassEnd::Resized) {
      abandon_pass(ctx);
      ++resized;
      last_unresolved = INT_MAX;
      kind = PassKind::Sizing;
      continue;
    }
    if (end == PassEnd::Unsettled) {
      drop_rest_of_pass(ctx);
      kind = PassKind::Settling;
      continue;
    }
    bool emitting = kind == PassKind::Emitting;
    // Before the summary: what the listeners report then (--warn-unused)
    // is counted in it.
    if (emitting) finish_listening(ctx);
    if (ctx.settings.verbose && emitting) inform(ctx, "\n");
    else print_summary(ctx, resized);
    if (emitting) return;
    kind = after_sizing(ctx, last_unresolved);
  }
}

void value_rests_on_guess(Context& ctx, const Symbol* sym) {
  if (defines_symbols(ctx.pass)) return;
  PassMemory& memory = ctx.passes;
  if (memory.guesses_at_emitting >= memory.guesses_when_given_up)
    fatal_error(ctx, "Equate '" + written_name(sym->name) + "' never settles: its value depends on itself.");
  memory.guesses_when_given_up = memory.guesses_at_emitting;
  throw UnsettledValue{};
}

bool placeholder_guess_used(Context& ctx, std::string_view name, uint16_t value) {
  if (requires_definitions(ctx.pass)) {
    char guess[8];
    std::snprintf(guess, sizeof guess, "$%.4X", unsigned(value));
    warn(ctx, "Label '" + std::string(name) + "' is defined only inside macro expansions; using " + guess);
  }
  return placeholders_may_change(ctx.pass);
}

}  // namespace tessik
