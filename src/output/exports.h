// The symbols that the label file, the debug information and the listing
// name, under names those files can hold.
#pragma once

#include <string>
#include <vector>

namespace tessik {

struct Context;
struct Symbol;

// Whether a symbol stands for a value of the program: a label or equate
// of any kind, but not the placeholder an expansion label leaves under its
// plain name, a macro or a keyword.
bool names_a_value(const Symbol& sym);

struct ExportedSymbol {
  const Symbol* sym = nullptr;
  std::string name;  // readable_name, made unique among the exported
  bool is_label = false;  // an address (a label), not an equate
};

// Whether transitory equates are named too (the listing names them; the
// files for debuggers, which give a name one value, do not).
enum class Transitory { Left, Named };

// Every label and equate of the finished run: globals, local labels and the
// labels of expansions.  Left out: -d predefinitions, transitory equates
// (whose value changes as the source goes on), the placeholders expansion
// labels leave under their plain names, macros and keywords.  Sorted by
// value, then by name.  A readable name that another symbol already has
// (only a global written like "L3?X" can cause that) gets "~2", "~3", ...
std::vector<ExportedSymbol> exported_symbols(Context& ctx, Transitory transitory = Transitory::Left);

}  // namespace tessik
