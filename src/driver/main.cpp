// The tessik executable: everything happens in the library's run_main, or,
// with --lsp, in the language server.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "driver/driver.h"
#include "lsp/server.h"
#include "platform/platform.h"
#include "util/temporary_files.h"

namespace {

bool asks_for_server(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--lsp") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  tessik::platform::Arguments args = tessik::platform::start_process(argc, argv);
  tessik::remove_temporaries_on_interruption();
  if (!asks_for_server(args.count(), args.values())) {
    // The status is one byte, as a POSIX system reports it (-1 is 255).
    return tessik::run_main(args.count(), args.values()) & 0xFF;
  }
  if (args.count() != 2) {
    std::fprintf(stderr, "Option '--lsp' takes no source name and no other option\n");
    return 1;
  }
  std::ios::sync_with_stdio(false);
  return tessik::lsp::run_language_server(std::cin, std::cout);
}
