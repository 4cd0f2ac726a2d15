// Start-up: the run counters, the predefinitions and the keyword table.
#include "context.h"
#include "driver/driver.h"
#include "statements/keywords.h"

namespace tessik {

void define_cmdline_symbol(Context& ctx, const std::string& text) {
  if (text.empty()) fatal_error(ctx, "-D option missing symbol");
  std::string name = text;
  uint16_t value = 1;
  size_t eq = text.find('=');
  if (eq != std::string::npos) {
    name = text.substr(0, eq);
    std::string value_text = text.substr(eq + 1);
    value = value_text.empty() ? 0 : get_expression(ctx, value_text.c_str(), Strictness::Strict);
  }
  // Entered exactly as typed: the source's names are upper-cased, so only an
  // upper-case predefinition is ever found.
  enter_symbol(ctx, name, KIND_LABEL, value)->predefined = true;
}

void enter_predefinitions(Context& ctx) {
  for (const std::string& text : ctx.settings.predefs) define_cmdline_symbol(ctx, text);
}

void init_asm(Context& ctx) {
  ctx.pass.resize_pending = 0;
  ctx.pass.bytes_written = 0;
  ctx.pass.warning_count = 0;
  ctx.pass.kind = PassKind::Sizing;
  enter_predefinitions(ctx);
  ctx.memory->clear();  // the context allocates it
  ctx.memory->keeps_store_order = ctx.settings.segment_order == SegmentOrder::Source;
  ctx.trace.clear();
  for (uint16_t i = 0; i < MNEMONIC_COUNT; ++i) enter_symbol(ctx, kMnemonicNames[i], KIND_OPCODE, i);
  for (uint16_t i = 0; i < DIRECTIVE_COUNT; ++i)
    enter_symbol(ctx, kDirectiveNames[i], KIND_DIRECTIVE, i);
}

}  // namespace tessik
