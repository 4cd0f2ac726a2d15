// The emulator state file built from a template.
#pragma once

#include <string>

namespace tessik {

struct Context;

// Reads the Atari800 state template (gzip or plain, state versions 2 to 8),
// puts every written byte of the memory snapshot into its memory image and
// writes the result as a gzip state file at `output_path`.  Returns 1 when
// the state file was created, 0 after a reported failure (among them a
// template whose layout cannot be told for certain).  A template that
// cannot be read in full, or an output that cannot be written in full,
// prints "Error updating state file.\n" and throws FatalError(-1).
//
// An ordinary output is written to a temporary file beside it and renamed
// over it once complete, so a failure leaves the earlier file as it was, and
// the template is never truncated while it is being read, even when both
// paths name the same file.  What a rename cannot replace (a device or a
// pipe, see place_output) is written in place, never over the template.
int write_state_file(Context& ctx, const std::string& template_path, const std::string& output_path);

}  // namespace tessik
