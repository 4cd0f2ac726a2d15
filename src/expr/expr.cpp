#include <cstdlib>
#include "context.h"
namespace tessik {
// Placeholder until the expression evaluator lands: decimal and $hex only.
uint16_t get_expression(Context& ctx, const char* text, bool) { return uint16_t(convert_number(ctx, text)); }
int32_t convert_number(Context&, const char* text) { return text[0] == '$' ? int32_t(std::strtol(text + 1, nullptr, 16)) : int32_t(std::strtol(text, nullptr, 10)); }
size_t copy_name(const char*, std::string& out) { out.clear(); return 0; }
Symbol* find_address_symbol(Context& ctx, const std::string& name) { return find_symbol(ctx, name); }
int32_t expr_evaluate(Context&, const char* t) { return std::atoi(t); }
}  // namespace tessik
