// The emulator state file built from a template.
#pragma once

#include <string>

namespace tessik {

struct Context;

// 1 when the state file was created, 0 after a reported failure.
int write_state_file(Context& ctx, const std::string& template_path, const std::string& output_path);

}  // namespace tessik
