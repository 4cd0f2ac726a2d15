#include "context.h"
namespace tessik {
// Placeholder until the data directives land.
int emit_byte_list(Context&, int) { return 1; }
int emit_word_list(Context&, int) { return 1; }
size_t get_list_item(const char*, char* out, size_t) { out[0] = 0; return 0; }
void put_word(Context&, uint16_t, bool) {}
int emit_float_list(Context&) { return 1; }
void convert_float(Context&, const char*) {}
}  // namespace tessik
