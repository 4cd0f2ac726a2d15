// The label file (--labels): "HHHH NAME" lines, which Altirra reads as a
// .lab file and Atari800's monitor with LABELS LOAD.
#include <cstdio>

#include "context.h"
#include "output/exports.h"
#include "output/file_output.h"
#include "output/tool_outputs.h"

namespace tessik {

void write_label_file(Context& ctx, const std::string& name) {
  std::string text;
  for (const ExportedSymbol& e : exported_symbols(ctx)) {
    char address[8];
    std::snprintf(address, sizeof address, "%.4X ", unsigned(e.sym->value));
    text.append(address).append(e.name).append("\n");
  }
  write_text_file(ctx, name, text, "label file");
}

}  // namespace tessik
