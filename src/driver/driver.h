// The program's entry, the run sequence and the pass driver.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tessik {

struct Context;

// The whole program: returns the exit status.
int run_main(int argc, char** argv, std::FILE* out = stdout, std::FILE* err = stderr);

void init_asm(Context& ctx);
void define_cmdline_symbol(Context& ctx, const std::string& text);
void enter_predefinitions(Context& ctx);
void assemble_file(Context& ctx, const std::string& source_name);
void reset_pass_state(Context& ctx);

// Ends the run with an error when an output (the object file, the disk
// images the object is copied onto (-x, --disk), the state file; the last
// may be empty) would replace a file the run has read or another of its
// outputs.  Called before the first output is written, so nothing is
// written then.
void check_outputs(Context& ctx, const std::string& object_name, const std::vector<std::string>& disk_images,
                   const std::string& state_name, const std::string& template_name);

// The restart after a label resize: discards the rest of the input and every
// symbol but the keywords, enters the predefinitions again, and empties the
// snapshot when the abandoned pass was the emitting one.
void abandon_pass(Context& ctx);

}  // namespace tessik
