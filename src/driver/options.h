// The command line: single-letter options and long options.
#pragma once

#include <cstdio>

namespace tessik {

struct Context;

// The version the banner and --version print, as "%d.%.2d".
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 4;

// Long options that decide what happens before the banner.
struct EarlyOptions {
  bool help = false;
  bool version = false;
  bool quiet = false;  // --quiet: the banner too is left out
};

// Finds the early options anywhere on the command line, without reading
// the others.
EarlyOptions scan_early_options(int argc, char** argv);

// Prints what --version or --help ask for on `out`; returns the exit status
// (0), or -1 when neither was given and the run goes on.
int answer_early_options(const EarlyOptions& early, std::FILE* out, const char* program);

// Reads the arguments after the program name into ctx.settings, from left
// to right.  Returns -1 to go on, otherwise the exit status the run ends
// with (after -h, a missing -o, -I or -x value, or a long option that is
// unknown or lacks its value).
int read_options(Context& ctx, int argc, char** argv);

// The usage text of -h (and the first part of --help's text).
void print_usage(std::FILE* out, const char* program);

}  // namespace tessik
