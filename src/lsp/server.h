// The language server (tessik --lsp): reads requests on one thread and
// assembles on another, so the editor is answered while a run goes on.
#pragma once

#include <istream>
#include <ostream>

namespace tessik::lsp {

struct ServerOptions {
  // A change is assembled this long after it came, so that a burst of
  // keystrokes costs one run (a newer change also cancels a run under way).
  int debounce_ms = 5;
};

// Serves until the exit notification or the end of `in`; returns the exit
// status: 0 after a shutdown request, else 1.
int run_language_server(std::istream& in, std::ostream& out, const ServerOptions& options = {});

}  // namespace tessik::lsp
