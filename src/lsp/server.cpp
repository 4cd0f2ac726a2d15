// The server loop: the protocol's life cycle, the documents, the analysis
// thread and the requests that wait for it.
#include "lsp/server.h"

#include <chrono>
#include <condition_variable>
#ifdef __GLIBC__
#endif
#include <map>
#include <set>
#include <string_view>
#include <thread>

#include "lsp/features.h"
#include "platform/platform.h"

namespace tessik::lsp {

namespace {

using Clock = std::chrono::steady_clock;

// The memory of a replaced analysis back to the system: each run frees as
// much as it made.
void release_free_memory() { platform::return_free_memory(); }

// Whether `message` is an object whose `key` is the string `text` (a
// member of another type is not, rather than an exception).
bool member_is(const json& message, const char* key, std::string_view text) {
  // The type test comes first because a parsed JSON text can also be an array or a bare number.
  if (!message.is_object()) return false;
  auto it = message.find(key);
  return it != message.end() && it->is_string() && it->get_ref<const std::string&>() == text;
}

// A request's parameters that are not as the protocol says.
struct BadParams {
  // Says what is wrong; `handle` and `answer_ready` put "Invalid parameters: " before it in the
  // error response.
  std::string text;
};

// The test has to come before the lookup: the JSON library's const `operator[]` is undefined for a
// key that is absent. The reference returned lives only as long as `object`.
const json& member(const json& object, const char* name) {
  if (!object.is_object() || !object.contains(name)) throw BadParams{std::string("missing '") + name + "'"};
  return object[name];
}

std::string string_member(const json& object, const char* name) {
  const json& value = member(object, name);
  if (!value.is_string()) throw BadParams{std::string("'") + name + "' is not a string"};
  return value.get<std::string>();
}

// A string member moved out of `object`, which keeps an empty one.
std::string taken_string(json& object, const char* name) {
  // Called for its checks alone, so a member that is absent or not a string throws before anything
  // is moved.
  string_member(object, name);
  return std::move(object[name].get_ref<std::string&>());
}

// Accepts 0 and up in either integer form the library stores. -1 and 1.5 are refused here, since
// converting -1 to `size_t` would give a huge index.
size_t index_member(const json& object, const char* name) {
  const json& value = member(object, name);
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<long long>() >= 0))
    throw BadParams{std::string("'") + name + "' is not a position number"};
  return value.get<size_t>();
}

// Throws BadParams at the first thing that fails: no `textDocument`, no string `uri`, or a URI
// that names no file. Callers can rely on having a path.
std::string path_member(const json& params) {
  std::string uri = string_member(member(params, "textDocument"), "uri");
  std::optional<std::string> path = path_of_uri(uri);
  if (!path) throw BadParams{"not a file URI: " + uri};
  return *path;
}

// Items that are not strings are skipped, so ["a", 1, "b"] gives a and b. A value that is no array
// gives an empty list.
std::vector<std::string> strings(const json& settings, const char* name) {
  std::vector<std::string> out;
  if (!settings.contains(name) || !settings[name].is_array()) return out;
  for (const json& item : settings[name])
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// With root "/work", "inc" becomes "/work/inc" while "/usr/inc" stays as it is. Without a root a
// relative path stays relative, and an empty path stays empty.
std::string absolute_from(const std::string& root, const std::string& path) {
  if (path.empty() || path[0] == '/' || root.empty()) return path;
  return root + "/" + path;
}

std::vector<std::string> absolute_all(const std::string& root, std::vector<std::string> paths) {
  for (std::string& path : paths) path = absolute_from(root, path);
  return paths;
}

// The settings contract of the editors: initializationOptions, and
// settings.tessik of didChangeConfiguration.
void read_settings(const json& s, ServerSettings& settings) {
  // Each key is read by itself: one that is absent leaves its setting alone, so a partial object
  // changes only what it names.
  if (!s.is_object()) return;
  // A key that is present replaces the whole list, and a value that is no array therefore clears
  // it. `settings.root` must already be set, because relative directories are joined to it here.
  if (s.contains("includeDirs")) settings.include_dirs = absolute_all(settings.root, strings(s, "includeDirs"));
  if (s.contains("incbinDirs")) settings.incbin_dirs = absolute_all(settings.root, strings(s, "incbinDirs"));
  if (s.contains("defines")) settings.defines = strings(s, "defines");
  if (s.contains("undocumentedOpcodes") && s["undocumentedOpcodes"].is_boolean())
    settings.undocumented = s["undocumentedOpcodes"].get<bool>();
  // An empty string passes through `absolute_from` unchanged and so turns the fixed main file off
  // again; see the test in `root_for`.
  if (s.contains("mainFile") && s["mainFile"].is_string())
    settings.main_file = absolute_from(settings.root, s["mainFile"].get<std::string>());
  // The limit is applied while the value is still a double, because converting one too large for
  // an int is undefined: 1e12 becomes 600000. Zero and negative budgets are ignored.
  if (s.contains("timeBudgetMs") && s["timeBudgetMs"].is_number() && s["timeBudgetMs"].get<double>() > 0)
    settings.time_budget_ms = int(std::min(s["timeBudgetMs"].get<double>(), 600000.0));
  // Zero is allowed here, unlike for the budget, and makes a change due at once.
  if (s.contains("debounceMs") && s["debounceMs"].is_number() && s["debounceMs"].get<double>() >= 0)
    settings.debounce_ms = int(std::min(s["debounceMs"].get<double>(), 10000.0));
  if (s.contains("listingHints") && s["listingHints"].is_boolean())
    settings.listing_hints = s["listingHints"].get<bool>();
}

// Two threads share this object. The reading thread runs `run` and the handlers; the worker runs
// `work`, which analyses one main file at a time without the lock. A document request is answered
// by the reading thread if the stored analysis is current, else it waits in `pending_` until the
// worker stores a fitting result and calls `answer_ready`.
class Server {
 public:
  Server(std::istream& in, std::ostream& out, const ServerOptions& options)
      : in_(in), writer_(out) {
    // Holds until the client sends a `debounceMs` setting of its own.
    settings_.debounce_ms = options.debounce_ms;
  }
  int run();

 private:
  // A document request with all that is needed to answer it later from the worker thread, after
  // the message it came in is gone.
  struct Pending {
    json id;
    std::string method;
    json params;
    std::string path;
  };

  void handle(json& message);
  void handle_request(const json& id, const std::string& method, const json& params);
  void handle_notification(const std::string& method, json& params);
  json initialize(const json& params);
  void document_request(const json& id, const std::string& method, const json& params);
  // Answers a request whose analysis is current; a refusal (of a rename)
  // is an error response.
  void reply(const Pending& request, const Analysis& analysis);
  // Leaves `refusal` empty unless the request is to be refused; the returned value then goes
  // unused. Bad parameters are thrown instead.
  json answer(const Pending& request, const Analysis& analysis, std::string& refusal);
  // Both take the document's text out of `params`.
  void open(json& params);
  void change(json& params);
  void close(const json& params);
  void cancel(const json& params);
  void configure(const json& params);

  // With the lock held.
  std::string root_for(const std::string& path) const;
  std::shared_ptr<const Analysis> analysis_for(const std::string& path) const;
  bool current(const std::string& path) const;
  // No run is due or under way, and no program the server knows holds `path`.
  bool unknown(const std::string& path) const {
    return !documents_.count(path) && dirty_.empty() && running_.empty() && !analysis_for(path);
  }
  // Also moves the deadline and wakes the worker, so a change to any document or setting should
  // end here.
  void mark_dirty(const std::string& path, int delay_ms);
  void answer_ready();
  Overlays overlays() const;

  void work();
  void publish(const Analysis& analysis);
  void wait_until_idle();

  std::istream& in_;
  Writer writer_;
  // This flag and the next are read and written by the reading thread alone, so they need no lock.
  bool initialized_ = false;
  bool shut_down_ = false;
  Encoding encoding_ = Encoding::Utf16;

  // Guards the fields below. `cancel_` is atomic as well, because a run is handed its address and
  // works without the lock.
  std::mutex mutex_;
  std::condition_variable wake_;   // the worker: work to do, or stop
  std::condition_variable idle_;   // a run has ended
  ServerSettings settings_;
  std::map<std::string, Document> documents_;
  // Shared pointers, so an analysis that is being read stays alive when a newer one takes its
  // place in the map.
  std::map<std::string, std::shared_ptr<const Analysis>> results_;  // by the main file
  std::map<std::string, std::set<std::string>> published_;  // URIs each main file published for
  // Main files whose analysis is out of date, not the changed files themselves. A set, so many
  // changes to one program ask for one run.
  std::set<std::string> dirty_;
  // One deadline for all of `dirty_`; the latest call of `mark_dirty` decides it.
  Clock::time_point due_ = Clock::now();
  // The main file being analysed, empty between runs.
  std::string running_;
  std::atomic<bool> cancel_{false};
  std::vector<Pending> pending_;
  bool stop_ = false;
};

int Server::run() {
  std::thread worker([this] { work(); });
  // Becomes 0 only through an exit message that follows a shutdown request; input that simply ends
  // leaves it at 1.
  int status = 1;
  for (;;) {
    Frame frame = read_frame(in_);
    if (frame.status == Frame::End) break;
    if (frame.status == Frame::BadHeader) {
      // The error carries a null id because no request could be read from which to take one.
      writer_.fail(nullptr, kParseError, "A header without a valid Content-Length");
      continue;
    }
    if (frame.status == Frame::TooLarge) {
      writer_.fail(nullptr, kInvalidRequest, "A message of " + std::to_string(frame.announced) +
                                                 " bytes is larger than the limit of " + std::to_string(kMaxBodySize));
      continue;
    }
    json message;
    std::string error;
    if (!parse_body(frame.body, message, error)) {
      writer_.fail(nullptr, kParseError, "Not a JSON text: " + error);
      continue;
    }
    std::string().swap(frame.body);  // the message holds its text now
    // Looked for before `handle`, so exit works in every state, even before initialize.
    if (member_is(message, "method", "exit")) {
      status = shut_down_ ? 0 : 1;
      break;
    }
    handle(message);
  }
  {
    // `stop_` is set under the lock so that the worker cannot test it, miss the change and then
    // fall asleep. `cancel_` asks a run under way to end early, which shortens the join below.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    cancel_ = true;
  }
  wake_.notify_all();
  // The thread must be joined before `worker` is destroyed, or the program terminates; it also
  // uses this object until it returns.
  worker.join();
  return status;
}

void Server::handle(json& message) {
  // An id must be a string or an integer. A null or fractional one makes the whole message
  // invalid, and the error then goes out with a null id instead.
  const bool has_id = message.is_object() && message.contains("id");
  const json id = has_id ? message["id"] : json(nullptr);
  if (!member_is(message, "jsonrpc", "2.0") ||
      (has_id && !id.is_string() && !id.is_number_integer())) {
    writer_.fail(has_id && (id.is_string() || id.is_number_integer()) ? id : json(nullptr), kInvalidRequest,
                 "Not a JSON-RPC 2.0 message");
    return;
  }
  if (!message.contains("method")) return;  // a response to the server: none is asked for
  if (!message["method"].is_string()) {
    if (has_id) writer_.fail(id, kInvalidRequest, "The method is not a string");
    return;
  }
  const std::string method = message["method"].get<std::string>();
  // Moved, not copied: it may hold a whole document.
  json params = message.contains("params") ? std::move(message["params"]) : json::object();
  try {
    if (has_id)
      handle_request(id, method, params);
    else
      handle_notification(method, params);
  } catch (const BadParams& bad) {
    // A notification with bad parameters is dropped silently, since it has no id to answer.
    if (has_id) writer_.fail(id, kInvalidParams, "Invalid parameters: " + bad.text);
  } catch (const json::exception& e) {
    // Type errors thrown by the JSON library itself, where a handler reads a value without
    // checking its type first.
    if (has_id) writer_.fail(id, kInvalidParams, std::string("Invalid parameters: ") + e.what());
  }
}

void Server::handle_request(const json& id, const std::string& method, const json& params) {
  if (method == "initialize") {
    if (initialized_) return writer_.fail(id, kInvalidRequest, "initialize was sent twice");
    json result = initialize(params);
    // Set only after `initialize` has returned, so a call that throws leaves the server
    // uninitialized and the client may send it again.
    initialized_ = true;
    return writer_.respond(id, result);
  }
  if (!initialized_) return writer_.fail(id, kServerNotInitialized, "The server is not initialized");
  if (shut_down_) return writer_.fail(id, kInvalidRequest, "The server has been shut down");
  if (method == "shutdown") {
    // Gives the worker time to finish, so waiting requests can still get their answers before the
    // response to shutdown. The wait has a limit.
    wait_until_idle();
    shut_down_ = true;
    return writer_.respond(id, nullptr);
  }
  if (method == "workspace/symbol") {
    // An empty query is valid; only one that is absent or not a string throws.
    std::string query = params.is_object() && params.contains("query") && params["query"].is_string()
                            ? params["query"].get<std::string>()
                            : throw BadParams{"missing 'query'"};
    wait_until_idle();  // the whole program, as its latest texts make it
    // Taken after the wait, never before: `wait_until_idle` locks the same mutex, which is not
    // recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    json found = json::array();
    const Overlays texts = overlays();
    // The parts are joined in the order of the main files' paths.
    for (const auto& [root, analysis] : results_) {
      json part = workspace_symbols(View{*analysis, texts, settings_, encoding_}, query);
      found.insert(found.end(), part.begin(), part.end());
    }
    return writer_.respond(id, found);
  }
  // A method added here also needs its own branch in `answer`, which treats whatever it does not
  // recognise as a rename. If it carries no position, `document_request` must exempt it too.
  static const std::set<std::string> kDocumentRequests = {
      "textDocument/hover",         "textDocument/definition",     "textDocument/references",
      "textDocument/documentSymbol", "textDocument/rename",        "textDocument/completion",
      "textDocument/inlayHint"};
  if (kDocumentRequests.count(method)) return document_request(id, method, params);
  writer_.fail(id, kMethodNotFound, "Unknown method: " + method);
}

void Server::handle_notification(const std::string& method, json& params) {
  if (!initialized_ || shut_down_) return;  // dropped, as the protocol says
  if (method == "textDocument/didOpen") return open(params);
  if (method == "textDocument/didChange") return change(params);
  if (method == "textDocument/didSave") {
    // `mark_dirty` needs the lock. Saving does not change the document's version, so it is the
    // mark on the program that makes requests wait for the new run.
    std::lock_guard<std::mutex> lock(mutex_);
    return mark_dirty(path_member(params), 0);
  }
  if (method == "textDocument/didClose") return close(params);
  if (method == "$/cancelRequest") return cancel(params);
  if (method == "workspace/didChangeConfiguration") return configure(params);
}

json Server::initialize(const json& params) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The root comes before the options because `read_settings` joins relative paths to it. Trailing
  // slashes are dropped, so "/work/asm/" becomes "/work/asm", while a lone "/" is kept.
  if (params.is_object() && params.contains("rootUri") && params["rootUri"].is_string())
    if (auto root = path_of_uri(params["rootUri"].get<std::string>())) settings_.root = *root;
  while (settings_.root.size() > 1 && settings_.root.back() == '/') settings_.root.pop_back();
  if (params.is_object() && params.contains("initializationOptions"))
    read_settings(params["initializationOptions"], settings_);
  // Stays null if any level of the capabilities is absent or of another type; each level is tested
  // before the next is looked up.
  const json* encodings = nullptr;
  if (params.is_object() && params.contains("capabilities")) {
    const json& caps = params["capabilities"];
    if (caps.is_object() && caps.contains("general") && caps["general"].is_object() &&
        caps["general"].contains("positionEncodings"))
      encodings = &caps["general"]["positionEncodings"];
  }
  // UTF-8 is taken wherever it stands in the client's list. Otherwise UTF-16 remains, the
  // protocol's default.
  if (encodings && encodings->is_array())
    for (const json& e : *encodings)
      if (e == "utf-8") encoding_ = Encoding::Utf8;
  // A `change` of 1 asks for the full text with every change, and `Server::change` depends on
  // that: it has no code to apply a partial edit.
  json capabilities{
      {"positionEncoding", encoding_ == Encoding::Utf8 ? "utf-8" : "utf-16"},
      {"textDocumentSync", {{"openClose", true}, {"change", 1}, {"save", true}}},
      {"hoverProvider", true},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"documentSymbolProvider", true},
      {"workspaceSymbolProvider", true},
      {"renameProvider", true},
      {"completionProvider", {{"triggerCharacters", {".", "\""}}}},
      {"inlayHintProvider", true},
  };
  return json{{"capabilities", capabilities}, {"serverInfo", {{"name", "tessik"}}}};
}

void Server::document_request(const json& id, const std::string& method, const json& params) {
  Pending request{id, method, params, path_member(params)};
  if (method != "textDocument/documentSymbol" && method != "textDocument/inlayHint") {
    // The values are thrown away; reading them now reports a malformed position at once instead of
    // after a run. Whether the line exists is tested in `answer`, against the text.
    const json& position = member(params, "position");
    index_member(position, "line");
    index_member(position, "character");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<const Analysis> analysis = analysis_for(request.path);
  // Nothing is coming that could answer this request, so it gets null now rather than waiting in
  // `pending_` for a run that may never start.
  if (!analysis && unknown(request.path)) return writer_.respond(id, nullptr);
  if (!current(request.path) || !analysis) {
    pending_.push_back(std::move(request));  // answered when the run for its text has ended
    return;
  }
  // Still under the lock, as `answer` reads the documents and settings. What it throws is caught
  // in `handle`.
  reply(request, *analysis);
}

void Server::reply(const Pending& request, const Analysis& analysis) {
  std::string refusal;
  // May throw, but before anything is written, so the caller that catches it can send an error and
  // the request still gets one response.
  json result = answer(request, analysis, refusal);
  if (refusal.empty())
    writer_.respond(request.id, std::move(result));
  else
    writer_.fail(request.id, kRequestFailed, refusal);
}

// With the lock held.
json Server::answer(const Pending& request, const Analysis& analysis, std::string& refusal) {
  const Overlays texts = overlays();
  View view{analysis, texts, settings_, encoding_};
  const json& params = request.params;
  TextPosition at{request.path, 0, 0};
  if (params.contains("position")) {
    auto text = text_of(request.path, texts);
    LineIndex lines(*text);
    at.line = index_member(params["position"], "line");
    // Lines count from 0, so in a text of 10 lines the last valid one is 9 and 10 is refused. This
    // must come before the line is fetched below.
    if (at.line >= lines.line_count()) throw BadParams{"the position lies past the end of the document"};
    // The client counts characters in the agreed encoding, the analysis in bytes. After one "é" in
    // UTF-8 text, a UTF-16 client sends character 1 for byte column 2.
    at.column = to_byte_column(lines.line(at.line), index_member(params["position"], "character"), encoding_);
  }
  const std::string& m = request.method;
  if (m == "textDocument/hover") return hover(view, at);
  if (m == "textDocument/definition") return definition(view, at);
  if (m == "textDocument/references") {
    bool declaration = params.contains("context") && params["context"].is_object() &&
                       params["context"].value("includeDeclaration", false);
    return references(view, at, declaration);
  }
  if (m == "textDocument/documentSymbol") return document_symbols(view, request.path);
  if (m == "textDocument/completion") return completion(view, at);
  if (m == "textDocument/inlayHint") {
    // Only the lines of the range count; its characters are not read. A request without a range is
    // refused here, not in `document_request`.
    const json& range = member(params, "range");
    return inlay_hints(view, request.path, index_member(member(range, "start"), "line"),
                       index_member(member(range, "end"), "line"));
  }
  return rename(view, at, string_member(params, "newName"), refusal);
}

void Server::open(json& params) {
  // Checked first because `params` is not const: `operator[]` below would quietly add a null
  // member where there is none.
  member(params, "textDocument");
  json& doc = params["textDocument"];
  std::string path = path_member(params);
  std::lock_guard<std::mutex> lock(mutex_);
  // Opening a path that is already open overwrites its entry.
  Document& d = documents_[path];
  d.uri = string_member(doc, "uri");
  d.path = path;
  d.version = doc.contains("version") && doc["version"].is_number_integer() ? doc["version"].get<int>() : 0;
  d.text = std::make_shared<const std::string>(taken_string(doc, "text"));
  mark_dirty(path, 0);
}

void Server::change(json& params) {
  std::string path = path_member(params);
  member(params, "contentChanges");
  json& changes = params["contentChanges"];
  // An empty list has to be refused, as `changes.back()` below needs an element.
  if (!changes.is_array() || changes.empty()) throw BadParams{"no content changes"};
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = documents_.find(path);
  // A change to a document that is not open is dropped, with nothing marked.
  if (it == documents_.end()) return;
  // Full synchronisation: the last change holds the whole text.
  it->second.text = std::make_shared<const std::string>(taken_string(changes.back(), "text"));
  const json& doc = params["textDocument"];
  // Without a number from the client the version still has to differ from the analysed one, or
  // `current` would take the old analysis for a fitting one: 7 becomes 8.
  it->second.version = doc.contains("version") && doc["version"].is_number_integer() ? doc["version"].get<int>()
                                                                                   : it->second.version + 1;
  // What waits for the old text would answer about positions that moved.
  for (auto p = pending_.begin(); p != pending_.end();) {
    // Requests about other documents keep waiting, even those of the same program: their own
    // positions have not moved.
    if (p->path != path) {
      ++p;
      continue;
    }
    writer_.fail(p->id, kContentModified, "The document changed");
    p = pending_.erase(p);
  }
  mark_dirty(path, settings_.debounce_ms);
}

void Server::close(const json& params) {
  std::string path = path_member(params);
  std::lock_guard<std::mutex> lock(mutex_);
  // From here on `overlays` no longer offers the editor's text for this path, so the programs
  // holding it are analysed again.
  documents_.erase(path);
  mark_dirty(path, 0);
}

void Server::cancel(const json& params) {
  const json& id = member(params, "id");
  std::lock_guard<std::mutex> lock(mutex_);
  // Only waiting requests can be found. One already answered is no longer in the list, and its
  // cancellation is ignored without an error.
  for (auto p = pending_.begin(); p != pending_.end(); ++p)
    if (p->id == id) {
      writer_.fail(id, kRequestCancelled, "The request was cancelled");
      pending_.erase(p);
      return;
    }
}

void Server::configure(const json& params) {
  if (!params.is_object() || !params.contains("settings") || !params["settings"].is_object()) return;
  const json& settings = params["settings"];
  std::lock_guard<std::mutex> lock(mutex_);
  // The settings are merged over the present ones. The runs below are asked for even when there is
  // no "tessik" object.
  if (settings.contains("tessik")) read_settings(settings["tessik"], settings_);
  for (const auto& [root, analysis] : results_) dirty_.insert(root);
  // Marked by document as well, since a new main file can give a document a program that has no
  // result yet.
  for (const auto& [path, doc] : documents_) mark_dirty(path, 0);
}

// The configured main file wins; next comes the first program that includes `path`; otherwise the
// file is its own main file. `root != path` lets an including program win over a result the file
// has of its own.
std::string Server::root_for(const std::string& path) const {
  if (!settings_.main_file.empty()) return settings_.main_file;
  for (const auto& [root, analysis] : results_)
    if (root != path && analysis->includes(path)) return root;
  return path;
}

std::shared_ptr<const Analysis> Server::analysis_for(const std::string& path) const {
  auto it = results_.find(root_for(path));
  // Having a result for the main file is not enough: with a configured main file, `path` may not
  // belong to that program. Any other program that includes it is then tried.
  if (it != results_.end() && it->second->includes(path)) return it->second;
  for (const auto& [root, analysis] : results_)
    if (analysis->includes(path)) return analysis;
  return nullptr;
}

bool Server::current(const std::string& path) const {
  std::string root = root_for(path);
  // While its program is marked or running, a stored result comes from older input and must not be
  // used for answers.
  if (dirty_.count(root) || running_ == root) return false;
  auto analysis = analysis_for(path);
  if (!analysis) return false;
  auto doc = documents_.find(path);
  // A file that is not open has no version to compare.
  if (doc == documents_.end()) return true;
  auto version = analysis->versions.find(path);
  // The analysis must have seen exactly the version now open; if it recorded none for this file,
  // it does not count as current.
  return version != analysis->versions.end() && version->second == doc->second.version;
}

void Server::mark_dirty(const std::string& path, int delay_ms) {
  // One file can belong to several programs. If a.asm and b.asm both include common.inc,
  // `root_for` names only the first, and the loop adds the other, so a change to common.inc marks
  // both.
  std::set<std::string> roots{root_for(path)};
  for (const auto& [root, analysis] : results_)
    if (analysis->includes(path)) roots.insert(root);
  for (const std::string& root : roots) {
    dirty_.insert(root);
    if (root == running_) cancel_ = true;  // a newer text: the run under way is stale
  }
  // Counted anew from each call, so with a delay of 5 ms, changes at 0, 3 and 6 ms lead to one run
  // at 11 ms.
  due_ = Clock::now() + std::chrono::milliseconds(delay_ms);
  wake_.notify_all();
}

Overlays Server::overlays() const {
  Overlays texts;
  for (const auto& [path, doc] : documents_) texts[path] = OverlayText{doc.version, doc.text};
  return texts;
}

void Server::answer_ready() {
  for (auto p = pending_.begin(); p != pending_.end();) {
    auto analysis = analysis_for(p->path);
    // The same test as in `document_request`, repeated because a request that was worth waiting
    // for may have lost its prospects since.
    if (!analysis && unknown(p->path)) {
      writer_.respond(p->id, nullptr);
      p = pending_.erase(p);
      continue;
    }
    // Left for a later run, for example when `work` has just marked the program again for a newer
    // text.
    if (!current(p->path) || !analysis) {
      ++p;
      continue;
    }
    try {
      // Exceptions are caught for each request: this runs on the worker, where one that escaped
      // the thread would end the whole process, and the remaining requests still need their
      // answers.
      reply(*p, *analysis);
    } catch (const BadParams& bad) {
      writer_.fail(p->id, kInvalidParams, "Invalid parameters: " + bad.text);
    } catch (const json::exception& e) {
      writer_.fail(p->id, kInvalidParams, std::string("Invalid parameters: ") + e.what());
    }
    p = pending_.erase(p);
  }
}

void Server::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Asleep while there is nothing to do: a deadline passed with no work
    // would wake it at once, again and again.
    wake_.wait(lock, [&] { return stop_ || !dirty_.empty(); });
    if (stop_) return;
    if (Clock::now() < due_) {
      // Back to the top after waking, because a newer change may have moved `due_` or the server
      // may be stopping.
      wake_.wait_until(lock, due_);
      continue;
    }
    const std::string root = *dirty_.begin();
    // Removed before the run, not after, so a change that arrives meanwhile can insert it again
    // and is not lost.
    dirty_.erase(dirty_.begin());
    running_ = root;
    // Cleared under the same hold of the lock that tested `stop_` and set `running_`, so a later
    // request to cancel is meant for this run and cannot be wiped out here.
    cancel_ = false;
    // Settings and texts are copied under the lock, because the reading thread may change both
    // while the run goes on without it.
    const ServerSettings settings = settings_;
    const Overlays texts = overlays();
    lock.unlock();
    std::shared_ptr<Analysis> analysis;
    try {
      analysis = analyse(root, settings, texts, &cancel_);
    } catch (const std::exception&) {
      // No memory for the run's own streams: no answer this time; the next change tries again.
    }
    lock.lock();
    // Must be cleared before `answer_ready`, since `current` rejects a program that counts as
    // running.
    running_.clear();
    if (analysis) {
      // A file analysed as part of this program is no program of its own any more.
      for (auto it = results_.begin(); it != results_.end();)
        it = it->first != root && analysis->includes(it->first) ? results_.erase(it) : std::next(it);
      results_[root] = analysis;
      // A file of the program opened or changed while it ran (before the
      // program was known to include it): once more, with that text.
      for (const std::string& path : analysis->files) {
        auto doc = documents_.find(path);
        auto seen = analysis->versions.find(path);
        if (doc != documents_.end() && (seen == analysis->versions.end() || seen->second != doc->second.version))
          dirty_.insert(root);
      }
      publish(*analysis);
      answer_ready();
      // Returning memory needs none of the shared state, so the lock is released and the reading
      // thread can go on meanwhile.
      lock.unlock();
      analysis.reset();
      release_free_memory();
      lock.lock();
    }
    // Sent after failed runs too, so a waiter never depends on success; it tests for itself
    // whether work remains.
    idle_.notify_all();
  }
}

// With the lock held: every file of the program gets its list, and a file
// that had messages before and is no longer part of it gets an empty one.
void Server::publish(const Analysis& analysis) {
  const Overlays texts = overlays();
  json by_file = diagnostics_by_file(View{analysis, texts, settings_, encoding_});
  // Kept for each main file, so one program's run does not clear the messages another has
  // published.
  std::set<std::string>& before = published_[analysis.root];
  for (const std::string& uri : before)
    if (!by_file.contains(uri)) by_file[uri] = json::array();
  // Rebuilt from the lists that are not empty, so a file that left the program is sent its
  // clearing list only once.
  before.clear();
  for (auto& [uri, list] : by_file.items()) {
    if (!list.empty()) before.insert(uri);
    json params{{"uri", uri}, {"diagnostics", list}};
    auto doc = documents_.find(path_of_uri(uri).value_or(""));
    // Only an open document has a version to send.
    if (doc != documents_.end()) params["version"] = doc->second.version;
    writer_.notify("textDocument/publishDiagnostics", std::move(params));
  }
}

void Server::wait_until_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Call without the lock. The wait is bounded: a budget of 1000 ms allows 5000 ms, after which
  // the caller goes on with the results there are. No message is read meanwhile, so a cancellation
  // cannot cut it short.
  idle_.wait_for(lock, std::chrono::milliseconds(4 * settings_.time_budget_ms + 1000),
                 [&] { return dirty_.empty() && running_.empty(); });
}

}  // namespace

int run_language_server(std::istream& in, std::ostream& out, const ServerOptions& options) {
  Server server(in, out, options);
  // Returns only after the worker has been joined, so neither stream is used once this call is
  // over.
  return server.run();
}

}  // namespace tessik::lsp
