// JSON-RPC framing: headers up to an empty line, then the body.
#include "lsp/protocol.h"

#include <cctype>
#include <charconv>

namespace tessik::lsp {

namespace {

// One header line without its CR LF; false at the end of the stream.
bool read_header_line(std::istream& in, std::string& line) {
  line.clear();
  for (;;) {
    int c = in.get();
    if (c == std::char_traits<char>::eof()) return false;
    if (c == '\n') break;
    if (line.size() < kMaxHeaderLine) line.push_back(char(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool starts_with_ignoring_case(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// The value of a Content-Length line; false when it is no number.
bool content_length(const std::string& line, size_t& length) {
  constexpr std::string_view kName = "content-length:";
  size_t at = kName.size();
  while (at < line.size() && line[at] == ' ') ++at;
  const char* end = line.data() + line.size();
  auto [ptr, error] = std::from_chars(line.data() + at, end, length);
  return error == std::errc() && ptr == end && at < line.size();
}

// Reads past `count` bytes without keeping them; false when the stream ends first.
bool skip_bytes(std::istream& in, size_t count) {
  char chunk[4096];
  while (count > 0) {
    size_t step = count < sizeof chunk ? count : sizeof chunk;
    in.read(chunk, std::streamsize(step));
    if (size_t(in.gcount()) != step) return false;
    count -= step;
  }
  return true;
}

}  // namespace

Frame read_frame(std::istream& in) {
  Frame frame;
  std::string line;
  bool any = false, has_length = false;
  size_t length = 0;
  for (;;) {
    if (!read_header_line(in, line)) return frame;  // End
    if (line.empty()) {
      if (!any) continue;  // blank lines between messages
      break;
    }
    any = true;
    if (!starts_with_ignoring_case(line, "content-length:")) continue;  // Content-Type and others
    has_length = content_length(line, length);
  }
  if (!has_length) {
    frame.status = Frame::BadHeader;
    return frame;
  }
  if (length > kMaxBodySize) {
    frame.announced = length;
    frame.status = skip_bytes(in, length) ? Frame::TooLarge : Frame::End;
    return frame;
  }
  frame.body.resize(length);
  in.read(frame.body.data(), std::streamsize(length));
  if (size_t(in.gcount()) != length) return Frame{};  // End: the body never came whole
  frame.status = Frame::Body;
  return frame;
}

bool parse_body(const std::string& body, json& message, std::string& error) {
  try {
    message = json::parse(body);
    return true;
  } catch (const json::exception& e) {
    error = e.what();
    return false;
  }
}

void Writer::send(const json& message) {
  // Texts from files on disk need not be UTF-8: bad bytes are replaced.
  const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
  std::lock_guard<std::mutex> lock(mutex_);
  out_ << "Content-Length: " << body.size() << "\r\n\r\n" << body;
  out_.flush();
}

void Writer::respond(const json& id, json result) {
  send(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Writer::fail(const json& id, int code, const std::string& text) {
  send(json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", text}}}});
}

void Writer::notify(const std::string& method, json params) {
  send(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

}  // namespace tessik::lsp
