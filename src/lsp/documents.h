// The editor's documents: their texts (which stand for the files on disk
// while they are open), positions in them, and file URIs.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::lsp {

// How the client counts a position's character: UTF-16 code units (the
// protocol's default) or bytes of UTF-8.
enum class Encoding { Utf16, Utf8 };

// A text cut into lines, by byte offsets.  Lines end at LF, CR LF or CR.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);
  size_t line_count() const { return starts_.size(); }
  // The line's bytes without its end; empty past the last line.
  std::string_view line(size_t number) const;  // from 0

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
};

// A byte column of `line` as the client counts it, and back (a character
// past the line's end stands for its end, as the protocol says).
size_t to_client_column(std::string_view line, size_t byte_column, Encoding encoding);
size_t to_byte_column(std::string_view line, size_t client_column, Encoding encoding);

struct Document {
  std::string uri;
  std::string path;  // the file it stands for, absolute
  int version = 0;
  std::shared_ptr<const std::string> text;
};

// "file:///a%20b/c" -> "/a b/c"; nullopt for a URI of another scheme.
std::optional<std::string> path_of_uri(std::string_view uri);
std::string uri_of_path(std::string_view path);

}  // namespace tessik::lsp
