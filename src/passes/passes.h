// The pass driver: the order of the passes, their kinds, and the restart.
#pragma once

#include <string>

#include "passes/memory.h"

namespace tessik {

struct Context;

// Runs passes over the main source until the emitting pass has completed:
// sizing passes, settling passes while guessed equates keep resolving,
// restarts after a resize, and one emitting pass.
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

}  // namespace tessik
