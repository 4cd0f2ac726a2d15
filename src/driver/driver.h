// The program's entry, the run sequence and the start-up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver/settings.h"
#include "input/sources.h"
#include "passes/passes.h"

namespace tessik {

struct Context;

// The whole program: returns the exit status.  `files` says where the
// run's files are (by default: the working folder, nothing in memory);
// `limits` bounds its work (tests and fuzzers lower them).
int run_main(int argc, char** argv, std::FILE* out = stdout, std::FILE* err = stderr,
             const RunFiles& files = RunFiles{}, const RunLimits& limits = RunLimits{});

void init_asm(Context& ctx);
void define_cmdline_symbol(Context& ctx, const std::string& text);
void enter_predefinitions(Context& ctx);

// Ends the run with an error when an output (the object file, the files
// for other tools (the listing, label, debug and dependency files), the
// disk images the object is copied onto (-x, --disk), the state file; the
// last may be empty) would replace a file the run has read or another of
// its outputs.  Called before the first output is written, so nothing is
// written then.
void check_outputs(Context& ctx, const std::string& object_name, const std::vector<std::string>& other_outputs,
                   const std::vector<std::string>& disk_images, const std::string& state_name,
                   const std::string& template_name);

// The make rule of --deps: `targets` (the object, its disk images and the
// state file) depend on every file the run opened.  A name make cannot read
// as that one file ends the run with an error.
std::string dependency_rule(Context& ctx, const std::vector<std::string>& targets);

// Where a name stands in a make rule: make reads "|" and "%" differently
// before and after the colon, and a backslash at the end of a line joins
// the next line to it.
enum class MakePlace : uint8_t { Target, Prerequisite, LastPrerequisite };

// Why GNU make cannot read `name` at `place` as the one file of that name
// (a text for a message), or nullptr.
const char* make_cannot_read(std::string_view name, MakePlace place);

// A name as make reads it at `place` (one it can read): "$" as "$$", "#",
// ":", a blank and the glob characters after a backslash (with the
// backslashes before them doubled), "=" as "$(or =)".
std::string make_quoted(const std::string& name, MakePlace place = MakePlace::Prerequisite);

}  // namespace tessik
