// The pass driver: the order of the passes, their kinds, and the restart.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "passes/memory.h"

namespace tessik {

struct Context;
struct Symbol;

// Limits a run set by a reader that cannot wait for it (the language
// server): the passes look at them between statements and stop the run
// with RunStopped.  A command-line run has none.
struct RunCancellation {
  const std::atomic<bool>* cancel = nullptr;  // set by another thread: a newer text came
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  mutable unsigned statements = 0;  // the clock is read every 256 statements
};

// Unwinds a run that a limit stopped.
struct RunStopped {
  bool timed_out = false;  // else cancelled
};

// Runs passes over the main source until the emitting pass has completed:
// sizing passes, settling passes while guessed equates keep resolving,
// restarts after a resize, and an emitting pass (again after settling, when
// one met a guess).
void assemble_file(Context& ctx, const std::string& source_name);

// Tells every subsystem that a pass of `kind` begins.  The one place a pass
// starts; nothing else decides or infers which pass runs.
void begin_pass(Context& ctx, PassKind kind);

// The per-pass values of PassState at a pass start.
void reset_pass_state(Context& ctx);

// The restart after a resize (the rule is in memory.h): discards the rest
// of the input and every symbol but the keywords, enters the predefinitions
// again, and empties the snapshot when the abandoned pass was the emitting
// one.  The next pass is a sizing pass.
void abandon_pass(Context& ctx);

// A value rests on `sym`, an equate whose value is still a guess because
// its definition, further down, refers forward.  In a sizing pass that
// makes the value a guess too.  The emitting pass must not store it: it
// gives itself up for a settling pass, which gives the equate its value,
// and a new emitting pass; both keep the symbols.  When the last such round
// resolved no guess, the definitions depend on themselves, and the run
// ends with an error.
void value_rests_on_guess(Context& ctx, const Symbol* sym);

// A value is the guess for `name`, the placeholder of a label defined only
// inside macro expansions.  The emitting pass warns.  True while the guess
// may still change (a label of that name may follow outside the
// expansions); after a complete sizing pass it is the value the name keeps.
bool placeholder_guess_used(Context& ctx, std::string_view name, uint16_t value);

}  // namespace tessik
