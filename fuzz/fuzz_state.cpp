// Builds a state file from arbitrary templates (plain or gzip).  The memory
// snapshot holds a few fixed runs of bytes.  A failed build, reported or
// thrown, must leave no output behind.
#include <cstdlib>
#include <filesystem>

#include "context.h"
#include "fuzz_support.h"
#include "state/state.h"

namespace {

void fill_snapshot(tessik::MemorySnapshot& memory) {
  for (uint32_t a = 0x600; a < 0x700; ++a) {
    memory.target_memory[a] = static_cast<uint8_t>(a);
    memory.mark(a);
  }
  for (uint32_t a : {0u, 0x2E0u, 0x2E1u, 0xBFFFu, 0xD000u, 0xFFFFu}) {
    memory.target_memory[a] = 0xEA;
    memory.mark(a);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessik::fuzz::work_path;
  static const std::string template_path = work_path("template.a8s");
  static const std::string output_path = work_path("out.a8s");
  tessik::fuzz::write_file(template_path, data, size);
  std::filesystem::remove(output_path);
  tessik::Context ctx;
  ctx.out = ctx.err = tessik::fuzz::sink();
  fill_snapshot(*ctx.memory);
  int result = 0;
  try {
    result = tessik::write_state_file(ctx, template_path, output_path);
  } catch (const tessik::FatalError& e) {
    if (e.status != -1) std::abort();
    result = 0;
  }
  if (result != 1 && std::filesystem::exists(output_path)) std::abort();  // a partial output
  return 0;
}
