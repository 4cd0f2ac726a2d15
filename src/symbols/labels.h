// Definition of new labels, equates and transitory equates.
#pragma once

namespace tessik {

struct Context;

// `word` is upper case and not (yet) a usable symbol.
void define_label(Context& ctx, char* word);

}  // namespace tessik
