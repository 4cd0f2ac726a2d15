// The files a run reads, kept by identity (by the source provider) so that
// the outputs written after the passes can be checked against them.
#include "context.h"

namespace tessik {

void note_input_path(Context& ctx, const std::string& path) { ctx.sources.note_read(path); }

bool is_input_file(const Context& ctx, const platform::FileInfo& file) { return ctx.sources.has_read(file); }

}  // namespace tessik
