// The language server's wire: JSON-RPC 2.0 messages framed by a
// Content-Length header, as the Language Server Protocol sends them over
// standard input and output.
#pragma once

#include <cstddef>
#include <istream>
#include <mutex>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

namespace tessik::lsp {

using json = nlohmann::json;

// The protocol's error codes.
enum ErrorCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kServerNotInitialized = -32002,
  kRequestFailed = -32803,
  kRequestCancelled = -32800,
  kContentModified = -32801,
};

// A body announced larger than this is read past in small steps and
// refused: no message of an editor comes near it.
constexpr size_t kMaxBodySize = size_t(64) << 20;
// A header line longer than this is cut (the rest is read past).
constexpr size_t kMaxHeaderLine = 4096;

// One framed message as read: a body, or why there is none.
struct Frame {
  enum Status { Body, End, BadHeader, TooLarge } status = End;
  std::string body;
  size_t announced = 0;  // the Content-Length of a TooLarge frame
};

// Reads the next frame.  End: the stream ended (a header without its whole
// body ends it too).
Frame read_frame(std::istream& in);

// The body parsed as JSON; a body that is no JSON text (or not UTF-8) is
// kParseError, reported through `error`.
bool parse_body(const std::string& body, json& message, std::string& error);

// Writes messages, whole, from any thread.
class Writer {
 public:
  explicit Writer(std::ostream& out) : out_(out) {}
  void send(const json& message);
  void respond(const json& id, json result);
  void fail(const json& id, int code, const std::string& text);
  void notify(const std::string& method, json params);

 private:
  std::ostream& out_;
  std::mutex mutex_;
};

}  // namespace tessik::lsp
