// Line indexes, position encodings and file URIs.
#include "lsp/documents.h"

#include <cstdint>

#include "platform/platform.h"
#include "util/text.h"

namespace tessik::lsp {

namespace {

// The length of the UTF-8 sequence led by `c` (1 for a byte that leads none).
size_t sequence_length(unsigned char c) {
  // Continuation bytes and bytes from 0xF8 up count as 1. The result is never 0, so the loops that
  // step by it always move on.
  if (c >= 0xF0 && c < 0xF8) return 4;
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

// Characters a file URI's path keeps as they are.
bool unreserved(unsigned char c) {
  // '/' and ':' are kept so that folders and a drive letter stay readable; '%' is not, or it would
  // be read back as an escape.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/' || c == ':';
}

}  // namespace

LineIndex::LineIndex(std::string_view text) : text_(text) {
  // Only a view of the text is kept, so the text must outlive the index. "a\r\nb" gives the starts
  // 0 and 3, and "a\n" gives 0 and 2, the second line being empty.
  starts_.push_back(0);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') starts_.push_back(i + 1);
  }
}

std::string_view LineIndex::line(size_t number) const {
  if (number >= starts_.size()) return {};
  size_t begin = starts_[number];
  size_t end = number + 1 < starts_.size() ? starts_[number + 1] : text_.size();
  while (end > begin && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
  return text_.substr(begin, end - begin);
}

size_t to_client_column(std::string_view line, size_t byte_column, Encoding encoding) {
  if (byte_column > line.size()) byte_column = line.size();
  if (encoding == Encoding::Utf8) return byte_column;
  size_t units = 0;
  for (size_t i = 0; i < byte_column;) {
    size_t n = sequence_length(static_cast<unsigned char>(line[i]));
    // A character of four UTF-8 bytes takes a surrogate pair in UTF-16. After one of two bytes and
    // one of four, byte column 6 becomes 3.
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

size_t to_byte_column(std::string_view line, size_t client_column, Encoding encoding) {
  if (encoding == Encoding::Utf8) return client_column < line.size() ? client_column : line.size();
  size_t units = 0, i = 0;
  // A column inside a surrogate pair goes to the end of its character: column 1 in a four-byte
  // character gives byte 4.
  while (i < line.size() && units < client_column) {
    size_t n = sequence_length(static_cast<unsigned char>(line[i]));
    units += n == 4 ? 2 : 1;
    i += n;
  }
  // A sequence cut short at the line's end can carry `i` past it.
  return i < line.size() ? i : line.size();
}

std::optional<std::string> path_of_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  size_t slash = uri.find('/');  // after an authority ("localhost"), if any
  if (slash == std::string_view::npos) return std::nullopt;
  uri.remove_prefix(slash);
  std::string path;
  for (size_t i = 0; i < uri.size(); ++i) {
    // A '%' without two hexadecimal digits after it is kept as it stands.
    if (uri[i] == '%' && i + 2 < uri.size() && hex_digit(uri[i + 1]) >= 0 && hex_digit(uri[i + 2]) >= 0) {
      path.push_back(char(hex_digit(uri[i + 1]) * 16 + hex_digit(uri[i + 2])));
      i += 2;
    } else {
      path.push_back(uri[i]);
    }
  }
  return platform::path_of_uri_path(std::move(path));
}

std::string uri_of_path(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (char c : platform::uri_path_of(path)) {
    // Unsigned, so that bytes from 0x80 up give table indexes from 0 to 15: 0xC3 becomes "%C3".
    auto b = static_cast<unsigned char>(c);
    if (unreserved(b)) {
      uri.push_back(c);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[b >> 4]);
      uri.push_back(kHex[b & 15]);
    }
  }
  return uri;
}

}  // namespace tessik::lsp
