// --warn-unused: the global labels and equates a program defines and never
// uses, reported when the emitting pass is complete.
#pragma once

#include <unordered_map>

#include "output/line_tracker.h"

namespace tessik {

// A warning for every global label, equate and transitory equate of the
// final layout whose value was used in none of its passes and whose name
// no .DEF, .REF or %(NAME) named ("Label 'X' is never used." or "Equate 'X'
// is never used."), at the line that defines it, in file and line order
// (those whose definition the emitting pass did not meet come last, by
// name, without a line).  -d predefinitions, local labels and the labels
// of expansions are left out.  Printed before the last pass's summary,
// which counts them, and even after a .OPT NO ERR.
class UnusedSymbols final : public LineTracker {
 protected:
  void reset(Context& ctx) override;
  void line_done(Context& ctx, const TrackedLine& line) override;
  void all_lines_done(Context& ctx) override;

 private:
  std::unordered_map<const Symbol*, SourcePlace> defined_at_;
};

}  // namespace tessik
