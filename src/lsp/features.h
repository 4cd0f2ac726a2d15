// The answers to the editor's requests, from an analysis's records.
#pragma once

#include <string>

#include "lsp/analysis.h"
#include "lsp/documents.h"
#include "lsp/protocol.h"

namespace tessik::lsp {

// What every answer reads: the analysis of the program, the texts of its
// files and the client's position encoding.
struct View {
  const Analysis& analysis;
  const Overlays& overlays;
  const ServerSettings& settings;
  Encoding encoding = Encoding::Utf16;
};

// A position in a file, in bytes.
struct TextPosition {
  std::string path;
  size_t line = 0;    // from 0
  size_t column = 0;  // a byte of the line
};

json hover(const View& view, const TextPosition& at);
json definition(const View& view, const TextPosition& at);
json references(const View& view, const TextPosition& at, bool include_declaration);
json document_symbols(const View& view, const std::string& path);
json workspace_symbols(const View& view, const std::string& query);
// A workspace edit, or a refusal's text in `refusal`.
json rename(const View& view, const TextPosition& at, const std::string& new_name, std::string& refusal);
json completion(const View& view, const TextPosition& at);
json inlay_hints(const View& view, const std::string& path, size_t first_line, size_t last_line);
// The diagnostics of every file of the program, by URI.
json diagnostics_by_file(const View& view);

}  // namespace tessik::lsp
