#include "context.h"
namespace tessik {
// Placeholder until label definition lands.
void define_label(Context& ctx, char* word) { Symbol* s = new_symbol(ctx); s->name = word; s->kind = KIND_LABEL; s->value = ctx.pass.location_counter; add_symbol(ctx, s); }
}  // namespace tessik
