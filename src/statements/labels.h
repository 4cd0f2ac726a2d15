// Label definition: new labels, equates and transitory equates, with local
// regions and the labels of macro expansions, and the same names met again.
#pragma once

#include <string_view>

namespace tessik {

struct Context;
struct Symbol;

// `word` is upper case and not (yet) a usable symbol.
void define_label(Context& ctx, char* word);
// The same, given what find_symbol found for the word (maybe nothing).
void define_label(Context& ctx, char* word, Symbol* found);

// A statement that starts with a known label, equate, transitory equate or
// expansion label: checked against its definition, or given a new value.
void revisit_name(Context& ctx, Symbol* sym);

// Inside an expansion, a label of the body whose plain name a global label
// took over (see define_label) is still the expansion's own new label, as
// it was while the placeholder stood: the global one is not redefined.
bool adopted_from_expansion(const Context& ctx, const Symbol* sym);

// Records that a global label took over the placeholder `sym` of an
// expansion label of its name.
void adopt_placeholder(Context& ctx, const Symbol* sym);

// Reports a message naming a symbol; like the other symbol messages of the
// statements it is cut to 79 characters.
void report_symbol_message(Context& ctx, const char* format, std::string_view name, int severity);

}  // namespace tessik
