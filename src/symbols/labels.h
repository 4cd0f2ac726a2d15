// Definition of new labels, equates and transitory equates.
#pragma once

namespace tessik {

struct Context;
struct Symbol;

// `word` is upper case and not (yet) a usable symbol.
void define_label(Context& ctx, char* word);
// The same, given what find_symbol found for the word (maybe nothing).
void define_label(Context& ctx, char* word, Symbol* found);

}  // namespace tessik
