// The tessik executable: everything happens in the library's run_main, or,
// with --lsp, in the language server.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "driver/driver.h"
#include "util/temporary_files.h"
#include "lsp/server.h"

namespace {

bool asks_for_server(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--lsp") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of the messages that goes away ("tessik prog.m65 2>&1 | head")
  // must not stop the run between two outputs or before an output is put in
  // place: the messages to it are lost, the files are still written.
  std::signal(SIGPIPE, SIG_IGN);
  tessik::ignore_file_size_signal();
  tessik::remove_temporaries_on_signal();
  if (!asks_for_server(argc, argv)) return tessik::run_main(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "Option '--lsp' takes no source name and no other option\n");
    return 1;
  }
  std::ios::sync_with_stdio(false);
  return tessik::lsp::run_language_server(std::cin, std::cout);
}
