// Serves a session of arbitrary input.  An input whose first byte is even
// is the raw stream after a fixed opening (initialize, initialized, a small
// program opened): framing, headers and bodies as they come.  Otherwise the
// rest is split at zero bytes: the first part is the text of the opened
// program, each further part one message body, framed with its true length,
// so that the fuzzer reaches the requests and their parameters; "@URI@" in
// a body stands for the opened program's URI.  A shutdown
// and an exit close every session; the server must answer without a crash
// and end.
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lsp/server.h"

namespace {

std::string framed(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string opening(const std::string& uri, std::string_view program) {
  // A short time budget: a fuzzed program may be slow to assemble.
  return framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":")" +
                tessik::fuzz::work_dir() + R"(","capabilities":{},"initializationOptions":{"timeBudgetMs":200}}})") +
         framed(R"({"jsonrpc":"2.0","method":"initialized","params":{}})") +
         framed(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" + uri +
                R"(","languageId":"m65","version":1,"text":)" + quoted(program) + "}}}");
}

std::string with_uri(std::string_view body, const std::string& uri) {
  std::string out(body);
  for (size_t at = out.find("@URI@"); at != std::string::npos; at = out.find("@URI@", at + uri.size()))
    out.replace(at, 5, uri);
  return out;
}

const char kProgram[] =
    " .MACRO SETUP\n LDA #%1\n .ENDM\nCOUNT = 5\n *=$2000\nSTART LDA #COUNT\n STA PTR\n SETUP 3\n .LOCAL\n"
    "?LOOP DEX\n BNE ?LOOP\n JMP START\nPTR = $80\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string uri = "file://" + tessik::fuzz::work_path("main.m65");
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string session;
  if (input.empty() || (static_cast<unsigned char>(input[0]) & 1) == 0) {
    session = opening(uri, kProgram) + std::string(input.empty() ? input : input.substr(1));
  } else {
    input.remove_prefix(1);
    size_t cut = std::min(input.find('\0'), input.size());
    session = opening(uri, input.substr(0, cut));
    input.remove_prefix(std::min(cut + 1, input.size()));
    while (!input.empty()) {
      cut = std::min(input.find('\0'), input.size());
      session += framed(with_uri(input.substr(0, cut), uri));
      input.remove_prefix(std::min(cut + 1, input.size()));
    }
  }
  session += framed(R"({"jsonrpc":"2.0","id":99999,"method":"shutdown"})") +
             framed(R"({"jsonrpc":"2.0","method":"exit"})");
  std::istringstream in(session);
  std::ostringstream out;
  tessik::lsp::ServerOptions options;
  options.debounce_ms = 0;
  tessik::lsp::run_language_server(in, out, options);
  return 0;
}
