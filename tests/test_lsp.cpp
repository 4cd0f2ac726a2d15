// The language server, driven in process through streams (and a few times
// through the program): every feature and every bad input against a small
// program of two files (an include, a macro, two local regions and a
// forward zero-page reference).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "lsp/protocol.h"
#include "lsp/server.h"

namespace tessik::test {
namespace {

using lsp::json;

// The URI a client gives a file: its path with forward slashes, a drive
// letter after a slash.
std::string file_uri(const std::filesystem::path& path) {
  std::string s = path.generic_string();
  if (s.size() > 1 && s[1] == ':') s = "/" + s;
  return "file://" + s;
}

// Lines from 0, as the protocol counts them.
const char* const kMain =
    "; the program\n"                 // 0
    "        .INCLUDE \"lib.m65\"\n"  // 1
    "        *= $2000\n"              // 2
    "START   LDA #COUNT\n"            // 3
    "        STA PTR\n"               // 4
    "        SETUP 3\n"               // 5
    "        .LOCAL\n"                // 6
    "?LOOP   DEX\n"                   // 7
    "        BNE ?LOOP\n"             // 8
    "        .LOCAL\n"                // 9
    "?LOOP   INY\n"                   // 10
    "        BNE ?LOOP\n"             // 11
    "        JMP START\n"             // 12
    "PTR     = $80\n"                 // 13
    "        .BYTE \"\xC3\xA9\",COUNT\n";  // 14: an "é" before the name
const char* const kLib =
    "COUNT   = 5\n"       // 0
    "        .MACRO SETUP\n"  // 1
    "        LDX #%1\n"   // 2
    "        .ENDM\n";    // 3

// The length counts bytes, not characters: the "é" of kMain adds two. This overload also frames
// text that is no valid JSON, which the bad-input tests need. A bare literal would convert to
// string and to json equally well, so callers wrap it in std::string.
std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
// dump() throws on a string that is not valid UTF-8, so a message with such bytes has to go
// through the string overload.
std::string framed(const json& message) { return framed(message.dump()); }

json request(int id, const std::string& method, json params = json::object()) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}
// Without an id the message is a notification, and the protocol sends no response to it. Tests
// therefore follow one with a request and judge its effect by that answer.
json notification(const std::string& method, json params = json::object()) {
  return json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// What a session wrote, and how it ended.
struct Transcript {
  // Stays -1 until run() stores what the server returned, so a transcript that was never filled
  // cannot pass for an exit status of 0 or 1.
  int status = -1;
  std::vector<json> messages;
  // Finds the first answer with this number. A message that also has a method is a request from
  // the server, whose ids are its own and may coincide with ours. The pointer leads into
  // `messages`, so the transcript must outlive it; nullptr means that no answer came.
  const json* response(int id) const {
    for (const json& m : messages)
      if (m.contains("id") && m["id"] == id && !m.contains("method")) return &m;
    return nullptr;
  }
  // The last diagnostics published for `uri`.
  json diagnostics(const std::string& uri) const {
    // Starts as JSON null and stays so when nothing was published for the file, whereas a cleared
    // list is an empty array; size() is 0 for both. Later lists overwrite earlier ones because
    // each publication replaces the file's whole list.
    json last;
    for (const json& m : messages)
      if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri)
        last = m["params"]["diagnostics"];
    return last;
  }
};

// Splits the server's output back into messages, the reverse of framed(). A body that is cut short
// or is not JSON makes json::parse throw, which fails the calling test.
std::vector<json> parse_output(const std::string& out) {
  std::vector<json> messages;
  size_t at = 0;
  while (at < out.size()) {
    size_t header_end = out.find("\r\n\r\n", at);
    if (header_end == std::string::npos) break;
    // 16 is the length of "Content-Length: ", so the header block has to begin with that field.
    // For "Content-Length: 38" the substring is "38", and the next message starts 38 bytes after
    // the blank line.
    size_t length = std::stoul(out.substr(at + 16, header_end - at - 16));
    messages.push_back(json::parse(out.substr(header_end + 4, length)));
    at = header_end + 4 + length;
  }
  return messages;
}

// Gives each test a fresh folder holding the two-file program, and builds the client's messages
// about it. The whole conversation is composed first, then played to a new server in one go by
// run(), and the tests judge the transcript.
class LspTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string main_uri, lib_uri;
  // Both files exist on disk, but open() sends just main.m65 to the server. lib.m65 is thus read
  // from the folder unless a test opens it as well.
  void SetUp() override {
    dir.write("main.m65", kMain);
    dir.write("lib.m65", kLib);
    main_uri = file_uri(dir.path / "main.m65");
    lib_uri = file_uri(dir.path / "lib.m65");
  }
  // Uses id 1, so tests number their own requests from 2 and find the server's capabilities under
  // response(1).
  json initialize(json options = json::object(), json capabilities = json::object()) const {
    return request(1, "initialize",
                   {{"rootUri", file_uri(dir.path)},
                    {"capabilities", capabilities},
                    {"initializationOptions", options}});
  }
  // The text sent may differ from main.m65 on disk; it stands for the unsaved contents of an
  // editor. Later changes need a higher version than the one given here.
  json open(const std::string& text = kMain, int version = 1) const {
    return notification("textDocument/didOpen",
                        {{"textDocument", {{"uri", main_uri}, {"languageId", "m65"}, {"version", version}, {"text", text}}}});
  }
  // A content change without a range replaces the whole document, so `text` is the complete new
  // text. The additional braces make contentChanges an array of one object.
  json change(const std::string& text, int version) const {
    return notification("textDocument/didChange", {{"textDocument", {{"uri", main_uri}, {"version", version}}},
                                                   {"contentChanges", {{{"text", text}}}}});
  }
  // Both numbers count from 0, so the line an editor shows as 4 is 3 here. Columns are UTF-16
  // units unless the session agreed on UTF-8.
  json at(int line, int character) const {
    return {{"textDocument", {{"uri", main_uri}}}, {"position", {{"line", line}, {"character", character}}}};
  }
  // The messages, then shutdown and exit.
  Transcript session(const std::vector<json>& messages, int debounce_ms = 5, const std::string& raw = {}) const {
    std::string input = raw;
    for (const json& m : messages) input += framed(m);
    // With shutdown before exit the session ends with status 0. The id 9999 keeps clear of the
    // numbers the tests use, so response() cannot mistake this answer for one of theirs.
    input += framed(request(9999, "shutdown")) + framed(notification("exit"));
    return run(input, debounce_ms);
  }
  // Plays raw bytes to a server and waits for it to return, on exit or at the end of the stream.
  // All the input is there from the start, so the server may read later messages while it still
  // works on earlier ones. Tests that end a session in another way than session() does call this
  // directly.
  static Transcript run(const std::string& input, int debounce_ms = 5) {
    std::istringstream in(input);
    std::ostringstream out;
    Transcript t;
    t.status = lsp::run_language_server(in, out, lsp::ServerOptions{debounce_ms});
    t.messages = parse_output(out.str());
    return t;
  }
  // The usual conversation: kMain is open before the question is put, and the answer is found
  // under id 2.
  Transcript ask(const std::string& method, const json& params, json options = json::object()) const {
    return session({initialize(options), notification("initialized"), open(), request(2, method, params)});
  }
};

// Each feature: a request and what its answer must hold (a JSON pointer
// into the result and the value there).
struct FeatureCase {
  const char* label;
  const char* method;
  int line, character;
  const char* pointer;
  json expected;
  // Merged over the result of at() by top-level key, so a textDocument given here replaces the one
  // for main.m65 and moves the question to lib.m65.
  json extra = json::object();  // more parameters
};

TEST_F(LspTest, AnswersEveryFeatureFromTheAssemblersRecords) {
  // The hover text is compared character for character, so the path is normalised and kept in the
  // platform's own form, unlike the URIs.
  const std::string lib_path = (dir.path / "lib.m65").lexically_normal().string();
  // The addresses follow from kMain: LDA #COUNT at $2000, STA PTR at $2002, the LDX of SETUP at
  // $2004, DEX at $2006, BNE at $2007, INY at $2009, BNE at $200A, JMP at $200C and three data
  // bytes at $200F. STA takes two bytes because PTR, defined further down, is $80; in the
  // three-byte form all later addresses would be one higher.
  const FeatureCase cases[] = {
      {"hover shows an equate's value and where it is defined", "textDocument/hover", 3, 14, "/contents/value",
       "**COUNT** — equate\n\n`$05 = 5`\n\ndefined at lib.m65:1"},
      {"hover on a mnemonic shows the zero-page form chosen for a forward reference", "textDocument/hover", 4, 9,
       "/contents/value", "**STA zero page** — 85, 2 bytes, 3 cycles, flags none\n\n`$2002: 85 80`"},
      {"hover on a label shows its address and bytes", "textDocument/hover", 12, 13, "/contents/value",
       "**START** — label\n\n`$2000 = 8192`\n\ndefined at main.m65:4\n\n`$2000: A9 05`"},
      {"hover on a local label names its region", "textDocument/hover", 11, 13, "/contents/value",
       "**?LOOP** — local label of region 2\n\n`$2009 = 8201`\n\ndefined at main.m65:11\n\n`$2009: C8`"},
      {"hover on an include name shows the file it resolves to", "textDocument/hover", 1, 19, "/contents/value",
       "`" + lib_path + "`"},
      {"hover on a directive gives its summary and manual section", "textDocument/hover", 6, 10, "/contents/value",
       "**.LOCAL** — a new local region for ? labels (manual: 4. Local regions)"},
      {"hover on a blank answers nothing", "textDocument/hover", 0, 0, "", nullptr},
      {"definition of an equate is in the included file", "textDocument/definition", 3, 14, "/uri",
       file_uri(lib_path)},
      {"definition of a macro", "textDocument/definition", 5, 10, "/range/start/line", 1},
      {"definition of a local label stays in its region", "textDocument/definition", 8, 13, "/range/start/line", 7},
      {"definition of the other region's label", "textDocument/definition", 11, 13, "/range/start/line", 10},
      {"definition of an include name is the file", "textDocument/definition", 1, 19, "/uri", file_uri(lib_path)},
      {"references with the declaration", "textDocument/references", 3, 1, "/1/range/start/line", 12,
       {{"context", {{"includeDeclaration", true}}}}},
      {"references without the declaration", "textDocument/references", 3, 1, "/0/range/start/line", 12,
       {{"context", {{"includeDeclaration", false}}}}},
      {"references of an equate in both files count every use", "textDocument/references", 0, 0, "/2/range/start/line",
       14, {{"context", {{"includeDeclaration", true}}}, {"textDocument", {{"uri", file_uri(lib_path)}}}}},
      {"references in UTF-16 count the é as one unit", "textDocument/references", 0, 0, "/2/range/start/character",
       18, {{"context", {{"includeDeclaration", true}}}, {"textDocument", {{"uri", file_uri(lib_path)}}}}},
      {"completion offers macros, directives and documented mnemonics", "textDocument/completion", 5, 8, "/0/label",
       "COUNT"},
      {"inlay hints show address and bytes", "textDocument/inlayHint", 0, 0, "/0/label", "$2000: A9 05",
       {{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 20}, {"character", 0}}}}}}},
      {"document symbols nest local labels under their regions", "textDocument/documentSymbol", 0, 0,
       "/2/children/0/name", "?LOOP"},
  };
  for (const FeatureCase& c : cases) {
    SCOPED_TRACE(c.label);
    json params = at(c.line, c.character);
    // update() replaces whole top-level keys and does not merge nested objects, so `extra` has to
    // give a complete textDocument, context or range.
    params.update(c.extra);
    Transcript t = ask(c.method, params);
    const json* r = t.response(2);
    // The result is looked up only after this check, because operator[] on a const object must not
    // be given a missing key. `r` and `result` point into `t`, which lives to the end of the loop
    // body.
    ASSERT_TRUE(r && r->contains("result")) << (r ? r->dump() : "no response");
    const json& result = (*r)["result"];
    // An empty pointer names the whole result, and together with an expected null it means that
    // the server has nothing to say at this place. That is still a successful response, not an
    // error.
    if (c.expected.is_null() && std::string(c.pointer).empty()) {
      EXPECT_TRUE(result.is_null()) << result.dump();
      continue;
    }
    json::json_pointer pointer(c.pointer);
    // Checked before the lookup so that a missing place prints the whole result instead of ending
    // the test in an exception.
    ASSERT_TRUE(result.contains(pointer)) << result.dump();
    EXPECT_EQ(result[pointer], c.expected) << result.dump();
  }
}

// Hover names each kind of symbol: an expansion's label, a predefinition,
// a transitory equate shown as a character.
TEST_F(LspTest, HoverNamesEveryKindOfSymbol) {
  const std::string text =
      "        *= $3000\n"      // 0
      "        .MACRO WAIT\n"   // 1
      "LOOP    DEX\n"           // 2
      "        BNE LOOP\n"      // 3
      "        .ENDM\n"         // 4
      "        WAIT\n"          // 5
      "        LDA #DEBUG\n"    // 6
      "T       .= 'A'\n";       // 7
  struct Case {
    int line, character;
    const char* shows;
  } cases[] = {
      {3, 13, "**LOOP** — label of a macro expansion WAIT #1\n\n`$3000 = 12288`"},
      {6, 15, "**DEBUG** — predefinition (-d)\n\n`$02 = 2`"},
      {7, 0, "**T** — transitory equate (.=)\n\n`$41 = 65 = 'A'`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    Transcript t = session({initialize({{"defines", {"DEBUG=2"}}}), notification("initialized"), open(text),
                            request(2, "textDocument/hover", at(c.line, c.character))});
    std::string value = (*t.response(2))["result"]["contents"]["value"].get<std::string>();
    // Compares just the beginning, since a hover text may go on with the place of the definition
    // and the bytes, as the table of features shows.
    EXPECT_EQ(value.substr(0, std::string(c.shows).size()), c.shows) << value;
  }
}

TEST_F(LspTest, ReferencesAndCompletionListExactlyWhatTheProgramHas) {
  // Column 14 lies inside COUNT, which fills columns 13 to 17 of the line "START   LDA #COUNT".
  json params = at(3, 14);
  params["context"] = {{"includeDeclaration", true}};
  Transcript t = ask("textDocument/references", params);
  const json& refs = (*t.response(2))["result"];
  ASSERT_EQ(refs.size(), 3u) << refs.dump();  // lib.m65:1, main.m65:4 and :15
  EXPECT_EQ(refs[0]["uri"], lib_uri);
  EXPECT_EQ(refs[1]["range"]["start"]["line"], 3);

  auto labels = [&](const json& options) {
    std::set<std::string> found;
    // The transcript needs a name of its own: the loop walks an array inside it, and a temporary
    // would be gone before the first item was read.
    Transcript completed = ask("textDocument/completion", at(5, 8), options);
    for (const json& item : (*completed.response(2))["result"])
      found.insert(item["label"].get<std::string>());
    return found;
  };
  std::set<std::string> plain = labels(json::object());
  for (const char* wanted : {"SETUP", "START", "PTR", ".INCLUDE", ".MACRO", "LDA"}) EXPECT_TRUE(plain.count(wanted)) << wanted;
  EXPECT_FALSE(plain.count("LAX"));
  EXPECT_FALSE(plain.count("?LOOP"));
  EXPECT_TRUE(labels({{"undocumentedOpcodes", true}}).count("LAX"));
}

// A file embedded with .INCBIN resolves through the .INCBIN folders, and a
// changed setting takes effect at once.
TEST_F(LspTest, FollowsIncbinFoldersAndChangedSettings) {
  // Placed in a subfolder, so the bare name "tune.bin" is not found beside main.m65 and has to
  // come through the folder setting.
  dir.write("data/tune.bin", "\x01\x02");
  const std::string text = std::string(kMain) + "        .INCBIN \"tune.bin\"\n";
  // Sent after the document is open and before the questions, so the answers must already reflect
  // the new folder, with no edit of the text in between.
  json settings = notification("workspace/didChangeConfiguration",
                               {{"settings", {{"tessik", {{"incbinDirs", {"data"}}}}}}});
  Transcript t = session({initialize(), notification("initialized"), open(text), settings,
                          request(2, "textDocument/definition", at(15, 18)),
                          request(3, "textDocument/inlayHint",
                                  {{"textDocument", {{"uri", main_uri}}},
                                   {"range", {{"start", {{"line", 15}, {"character", 0}}}, {"end", {{"line", 15}, {"character", 0}}}}}})});
  EXPECT_EQ((*t.response(2))["result"]["uri"], file_uri(dir.path / "data" / "tune.bin"));
  // The last .BYTE of kMain fills $200F to $2011, two bytes for "é" and one for COUNT, so the
  // embedded file starts at $2012.
  EXPECT_EQ((*t.response(3))["result"][0]["label"], "$2012: 01 02");
}

// A range that ends at the largest line a client may send still gives the
// hints of every line it holds.
TEST_F(LspTest, InlayHintsOfARangeToTheLastPossibleLine) {
  // The values lie around the limits of 32-bit integers: adding one to 2147483647 overflows an
  // int, and 4294967295 narrowed to an int becomes -1. Either slip would make the range look
  // empty.
  for (int64_t last : {int64_t(2147483646), int64_t(2147483647), int64_t(4294967295)}) {
    SCOPED_TRACE(last);
    Transcript t = session({initialize(), notification("initialized"), open(),
                            request(2, "textDocument/inlayHint",
                                    {{"textDocument", {{"uri", main_uri}}},
                                     {"range", {{"start", {{"line", 0}, {"character", 0}}},
                                                {"end", {{"line", last}, {"character", 0}}}}}})});
    ASSERT_TRUE(t.response(2));
    const json& result = (*t.response(2))["result"];
    ASSERT_TRUE(result.is_array()) << t.response(2)->dump();
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result[0]["label"], "$2000: A9 05");
  }
}

TEST_F(LspTest, UsesUtf8PositionsWhenTheClientOffersThem) {
  json params = at(14, 19);  // COUNT after the two bytes of "é"
  // In bytes COUNT starts at column 19, in UTF-16 units at 18, since "é" is two bytes but one
  // unit. The first {} sends initializationOptions as null, which the server has to accept like an
  // empty object.
  Transcript t = session({initialize({}, {{"general", {{"positionEncodings", {"utf-8", "utf-16"}}}}}),
                          notification("initialized"), open(), request(2, "textDocument/hover", params)});
  EXPECT_EQ((*t.response(1))["result"]["capabilities"]["positionEncoding"], "utf-8");
  EXPECT_NE((*t.response(2))["result"]["contents"]["value"].get<std::string>().find("COUNT"), std::string::npos);
}

TEST_F(LspTest, RenamesAGlobalNameInBothFilesAndRefusesWhatItMustNot) {
  json params = at(3, 14);
  params["newName"] = "NUMBER";
  Transcript t = ask("textDocument/rename", params);
  const json& changes = (*t.response(2))["result"]["changes"];
  ASSERT_EQ(changes[lib_uri].size(), 1u);
  ASSERT_EQ(changes[main_uri].size(), 2u);
  EXPECT_EQ(changes[main_uri][0]["newText"], "NUMBER");

  struct Refusal {
    int line, character;
    const char* new_name;
    const char* says;
  };
  // The first three rows keep the cursor on COUNT and vary the new name; the others ask at a place
  // that cannot be renamed: a local label, a mnemonic, a predefinition. `says` is a part of the
  // message that tells the reasons apart, as the error code is the same for all.
  const Refusal refusals[] = {
      {3, 14, "LDA", "keyword"},
      {3, 14, "START", "already taken"},
      {3, 14, "9LIVES", "not a name"},
      {8, 13, "OTHER", "Only global"},
      {3, 9, "X", "keyword"},
      {5, 20, "DEBUG2", "predefinition"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.new_name);
    json p = at(r.line, r.character);
    p["newName"] = r.new_name;
    std::string text = kMain;
    // kMain does not use DEBUG, so this row gets two more lines to have a place to ask at. The
    // position in its table row is not used.
    if (std::string(r.says) == "predefinition") text = std::string(kMain) + "        .IF DEBUG\n        .ENDIF\n";
    json p2 = p;
    if (std::string(r.says) == "predefinition") p2["position"] = {{"line", 15}, {"character", 13}};
    Transcript refused = session({initialize({{"defines", {"DEBUG"}}}), notification("initialized"), open(text),
                                  request(2, "textDocument/rename", p2)});
    const json* response = refused.response(2);
    ASSERT_TRUE(response && response->contains("error")) << (response ? response->dump() : "none");
    EXPECT_EQ((*response)["error"]["code"], lsp::kRequestFailed);
    EXPECT_NE((*response)["error"]["message"].get<std::string>().find(r.says), std::string::npos)
        << (*response)["error"]["message"];
  }
}

TEST_F(LspTest, WorkspaceSymbolsSearchTheWholeProgram) {
  // "oun" lies in the middle of COUNT and is written in small letters, so one search covers both
  // matching inside a name and ignoring case. No other name of the program contains it.
  Transcript t = ask("workspace/symbol", {{"query", "oun"}});
  const json& found = (*t.response(2))["result"];
  ASSERT_EQ(found.size(), 1u) << found.dump();
  EXPECT_EQ(found[0]["name"], "COUNT");
  EXPECT_EQ(found[0]["location"]["uri"], lib_uri);
}

// Diagnostics: the place and word of an error, the expansion chain, the
// later errors, and the list cleared once the text is mended.
TEST_F(LspTest, PublishesErrorsWhereTheyAreAndClearsThemWhenMended) {
  const std::string broken = std::string(kMain) + "        LDA NOWHERE\n        SETUP UNKNOWN\n";
  // The hover is there for its timing: it waits for the run of this text, so the diagnostics are
  // out before the session shuts down.
  Transcript t = session({initialize(), notification("initialized"), open(broken),
                          request(2, "textDocument/hover", at(0, 0))});
  json first = t.diagnostics(main_uri);
  ASSERT_GE(first.size(), 2u) << first.dump();
  // The zero-page warning for STA PTR is in the same list, so the error is taken from the end.
  json error = first.back();
  EXPECT_EQ(error["severity"], 1);
  EXPECT_EQ(error["range"]["start"]["line"], 15);
  EXPECT_EQ(error["range"]["start"]["character"], 12);
  EXPECT_EQ(error["range"]["end"]["character"], 19);
  EXPECT_NE(error["message"].get<std::string>().find("(assembly stops here)"), std::string::npos) << error.dump();
  // The later error lies in the macro's body, and names the call.
  ASSERT_EQ(t.diagnostics(lib_uri).size(), 1u) << t.diagnostics(lib_uri).dump();
  json later = t.diagnostics(lib_uri)[0];
  EXPECT_EQ(later["range"]["start"]["line"], 2);
  EXPECT_NE(later["message"].get<std::string>().find("(may follow from the first error)"), std::string::npos)
      << later.dump();
  ASSERT_TRUE(later.contains("relatedInformation")) << later.dump();
  EXPECT_EQ(later["relatedInformation"][0]["location"]["range"]["start"]["line"], 16);
  // The mended text follows the broken one at once. diagnostics() keeps the last list published,
  // so it does not matter whether the broken text was still analysed in between.
  Transcript mended = session({initialize(), notification("initialized"), open(broken), change(kMain, 2),
                               request(3, "textDocument/hover", at(3, 14))});
  ASSERT_EQ(mended.diagnostics(main_uri).size(), 1u);  // only the zero-page warning is left
  EXPECT_EQ(mended.diagnostics(main_uri)[0]["severity"], 2);
  EXPECT_TRUE(mended.response(3) && (*mended.response(3))["result"].is_object());
}

TEST_F(LspTest, StopsARunOverItsTimeBudgetWithOneDiagnostic) {
  std::string bomb = "X .= 0\n";
  // 20 blocks of 60000 rounds make 1.2 million assignments in a single pass, far more than 10 ms
  // allow. A faster assembler would need more blocks to stay over the budget.
  for (int i = 0; i < 20; ++i) bomb += "        .REPT 60000\nX       .= X+1\n        .ENDR\n";
  Transcript t = session({initialize({{"timeBudgetMs", 10}}), notification("initialized"), open(bomb),
                          request(2, "textDocument/hover", at(0, 0))});
  json d = t.diagnostics(main_uri);
  // The list holds the budget's message alone, with nothing found before the stop.
  ASSERT_EQ(d.size(), 1u) << d.dump();
  EXPECT_NE(d[0]["message"].get<std::string>().find("time budget of 10 ms"), std::string::npos);
  // A request that waited for the stopped run must still be answered; whether with a result or an
  // error is left open here.
  EXPECT_TRUE(t.response(2));
  EXPECT_EQ(t.status, 0);
}

// A newer text stops the run of a stale one: its result (here, the time
// budget's message) is never published.
TEST_F(LspTest, ANewerTextCancelsTheRunOfTheOldOne) {
  std::string bomb = "X .= 0\n";
  // 120 million assignments a pass under a budget of a minute: unless the change stops this run,
  // the test takes very long or meets the budget's message.
  for (int i = 0; i < 2000; ++i) bomb += "        .REPT 60000\nX       .= X+1\n        .ENDR\n";
  Transcript t = session({initialize({{"timeBudgetMs", 60000}}), notification("initialized"), open(bomb),
                          change(kMain, 2), request(2, "textDocument/hover", at(3, 14))});
  for (const json& m : t.messages) EXPECT_EQ(m.dump().find("time budget"), std::string::npos) << m.dump();
  // X, not COUNT, is defined in the old text, so $05 shows that the answer came from the new one.
  EXPECT_NE((*t.response(2))["result"]["contents"]["value"].get<std::string>().find("$05"), std::string::npos);
}

// Every bad input of the protocol: the error it gets, and the server goes on.
TEST_F(LspTest, AnswersEveryBadInputWithTheProtocolsError) {
  struct BadInput {
    const char* label;
    std::string raw;  // sent after initialize
    int id;           // of the error response (0: id null)
    int code;
  };
  json past_end = request(5, "textDocument/hover", at(999, 0));
  json no_document = request(6, "textDocument/hover", {{"position", {{"line", 0}, {"character", 0}}}});
  json bad_context = request(10, "textDocument/references", at(3, 14));
  bad_context["params"]["context"] = {{"includeDeclaration", "yes"}};
  // Input that cannot be parsed is answered with a null id even where the text holds a number, as
  // with 3 and 4, and so is a batch. The rows that ask for shutdown in a wrong form must not be
  // obeyed, or request 9 after them would be refused.
  const BadInput inputs[] = {
      {"an unknown method", framed(request(2, "textDocument/unheardOf")), 2, lsp::kMethodNotFound},
      {"malformed JSON", framed(std::string("{\"jsonrpc\":\"2.0\",\"id\":3,")), 0, lsp::kParseError},
      {"a Content-Length that is no number", "Content-Length: many\r\n\r\n", 0, lsp::kParseError},
      {"a header without Content-Length", "Content-Type: x\r\n\r\n", 0, lsp::kParseError},
      {"invalid UTF-8", framed(std::string("{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"x\xFF\"}")), 0,
       lsp::kParseError},
      {"a position past the end", framed(past_end), 5, lsp::kInvalidParams},
      {"a request without its document", framed(no_document), 6, lsp::kInvalidParams},
      {"a parameter of the wrong type", framed(bad_context), 10, lsp::kInvalidParams},
      {"not JSON-RPC 2.0", framed(json{{"id", 7}, {"method", "shutdown"}}), 7, lsp::kInvalidRequest},
      {"a batch", framed(json::array({request(8, "shutdown")})), 0, lsp::kInvalidRequest},
      {"a method that is no string", framed(json{{"jsonrpc", "2.0"}, {"id", 11}, {"method", {{"a", 1}}}}), 11,
       lsp::kInvalidRequest},
      {"a version that is no string", framed(json{{"jsonrpc", 2}, {"id", 12}, {"method", "shutdown"}}), 12,
       lsp::kInvalidRequest},
  };
  for (const BadInput& b : inputs) {
    SCOPED_TRACE(b.label);
    // The bad input stands between an open document and an ordinary hover. To answer request 9 the
    // server has to find the start of the next message again, even after a header whose length it
    // could not read.
    std::string input = framed(initialize()) + framed(notification("initialized")) + framed(open()) + b.raw +
                        framed(request(9, "textDocument/hover", at(3, 14)));
    Transcript t = run(input + framed(request(9999, "shutdown")) + framed(notification("exit")));
    const json* error = nullptr;
    // A row's id of 0 stands for a null id in the response. `error` points into the transcript's
    // messages.
    for (const json& m : t.messages)
      if (m.contains("error") && (b.id ? m["id"] == b.id : m["id"].is_null())) error = &m;
    ASSERT_TRUE(error) << t.messages.size();
    EXPECT_EQ((*error)["error"]["code"], b.code) << error->dump();
    EXPECT_TRUE(t.response(9) && (*t.response(9))["result"].is_object()) << "the server went on";
    EXPECT_EQ(t.status, 0);
  }
}

TEST_F(LspTest, KeepsTheLifeCycleOfTheProtocol) {
  // Before initialize: refused; a notification is dropped.
  Transcript early = run(framed(request(1, "textDocument/hover", at(0, 0))) + framed(open()) +
                         framed(notification("exit")));
  // The session is built by hand because session() would add a shutdown, and the exit status
  // without one is part of what is checked.
  ASSERT_TRUE(early.response(1));
  EXPECT_EQ((*early.response(1))["error"]["code"], lsp::kServerNotInitialized);
  EXPECT_EQ(early.status, 1);  // exit without shutdown
  // Just the refusal of the hover; the document opened too early brings neither an answer nor
  // diagnostics.
  EXPECT_EQ(early.messages.size(), 1u);

  // After shutdown: requests are refused, exit is 0.
  Transcript late = run(framed(initialize()) + framed(request(2, "shutdown")) +
                        framed(request(3, "textDocument/hover", at(0, 0))) + framed(notification("exit")));
  EXPECT_EQ((*late.response(3))["error"]["code"], lsp::kInvalidRequest);
  EXPECT_EQ(late.status, 0);

  // A stream that ends inside a body, or after a header, ends the server with status 1.
  for (const std::string& cut : {framed(initialize()) + "Content-Length: 100\r\n\r\n{\"jsonrpc\"",
                                 framed(initialize()) + "Content-Length: 10\r\n\r\n"}) {
    // The first stream promises 100 bytes and delivers 10, the second promises 10 and delivers
    // none. That run() returns at all shows that the server does not wait for the rest.
    EXPECT_EQ(run(cut).status, 1);
  }
}

TEST_F(LspTest, RefusesABodyLargerThanTheLimitWithoutKeepingIt) {
  // One byte over the limit, the smallest body that has to be refused.
  const size_t size = lsp::kMaxBodySize + 1;
  std::string input = framed(initialize()) + "Content-Length: " + std::to_string(size) + "\r\n\r\n";
  // The body really is sent, so the server has to skip exactly this many bytes to find the
  // shutdown after it. The status of 0 further down shows that it did.
  input.append(size, ' ');
  input += framed(request(2, "shutdown")) + framed(notification("exit"));
  Transcript t = run(input);
  ASSERT_GE(t.messages.size(), 2u);
  // Message 0 is the answer to initialize, so the refusal comes next.
  EXPECT_EQ(t.messages[1]["error"]["code"], lsp::kInvalidRequest);
  EXPECT_EQ(t.status, 0);
  // Announced, never sent: the stream's end, not an allocation of gigabytes.
  EXPECT_EQ(run(framed(initialize()) + "Content-Length: 4000000000\r\n\r\n").status, 1);
}

// A request that waits for the run of its text: a newer text answers it
// ContentModified, a cancellation RequestCancelled.
TEST_F(LspTest, AnswersWaitingRequestsWhenTheTextChangesOrTheyAreCancelled) {
  // The delay of 300 ms, given as the last argument, keeps the run from starting while the
  // messages are read, so requests 2 and 3 are still waiting when they are overtaken. With the
  // usual 5 ms they might be answered first. The changes repeat the same text: a new version alone
  // is enough to make request 2 outdated.
  Transcript t = session({initialize(), notification("initialized"), open(), change(kMain, 2),
                          request(2, "textDocument/hover", at(3, 14)), change(kMain, 3),
                          request(3, "textDocument/hover", at(3, 14)), notification("$/cancelRequest", {{"id", 3}}),
                          request(4, "textDocument/hover", at(3, 14))},
                         300);
  EXPECT_EQ((*t.response(2))["error"]["code"], lsp::kContentModified);
  EXPECT_EQ((*t.response(3))["error"]["code"], lsp::kRequestCancelled);
  EXPECT_TRUE((*t.response(4))["result"].is_object());
}

// An included file opened on its own is analysed through the program that
// includes it (once that is known), and the main-file setting decides it at once.
TEST_F(LspTest, AnalysesAnIncludedFileThroughItsProgram) {
  // Written out in full because at() and open() name main.m65, while here the included file is the
  // one in the editor.
  json lib_hover = {{"textDocument", {{"uri", lib_uri}}}, {"position", {{"line", 0}, {"character", 1}}}};
  json open_lib = notification("textDocument/didOpen",
                               {{"textDocument", {{"uri", lib_uri}, {"languageId", "m65"}, {"version", 1}, {"text", kLib}}}});
  // main.m65 is never opened in this session, so the server has to read it from the folder through
  // the mainFile setting.
  Transcript t = session({initialize({{"mainFile", "main.m65"}}), notification("initialized"), open_lib,
                          request(2, "textDocument/hover", lib_hover)});
  EXPECT_NE((*t.response(2))["result"]["contents"]["value"].get<std::string>().find("$05"), std::string::npos);
  // The unsaved text of the included file is what the program reads.
  std::string edited = std::string("COUNT   = 7\n") + (kLib + std::string(kLib).find('\n') + 1);
  json open_edited = open_lib;
  open_edited["params"]["textDocument"]["text"] = edited;
  // The file on disk still says COUNT = 5, so $07 can only come from the text sent for lib.m65.
  // Without a main-file setting, the open main.m65 ties the two together.
  Transcript e = session({initialize(), notification("initialized"), open(), open_edited,
                          request(2, "textDocument/hover", at(3, 14))});
  EXPECT_NE((*e.response(2))["result"]["contents"]["value"].get<std::string>().find("$07"), std::string::npos);
}

// Through the program itself: --lsp serves on standard input and output.
TEST_F(LspTest, TheProgramServesOnItsStandardStreams) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the program through a POSIX shell's redirections; on Windows the in-process "
                  "sessions cover the server (the standard streams are set to binary at the start)";
#else
  // Runs the built program with its three streams redirected to files in the test's folder, and
  // returns its exit code and the messages it wrote. The paths are quoted for the shell, as a
  // temporary folder may have blanks in its name.
  auto run_program = [&](const std::string& input, const std::string& args = "--lsp") {
    dir.write("in.txt", input);
    std::string command = std::string(TESSIK_BINARY) + " " + args + " < '" + (dir.path / "in.txt").string() + "' > '" +
                          (dir.path / "out.txt").string() + "' 2> '" + (dir.path / "err.txt").string() + "'";
    int status = std::system(command.c_str());
    // system() returns a wait status, not the exit code itself; WEXITSTATUS takes the code out of
    // it.
    return std::pair<int, std::vector<json>>{WEXITSTATUS(status), parse_output(dir.read("out.txt"))};
  };
  auto [status, messages] = run_program(framed(initialize()) + framed(notification("initialized")) + framed(open()) +
                                        framed(request(2, "textDocument/hover", at(3, 14))) +
                                        framed(request(3, "shutdown")) + framed(notification("exit")));
  EXPECT_EQ(status, 0);
  bool hovered = false;
  // The id is compared first, because only the answer to request 2 has contents to look into.
  for (const json& m : messages) hovered |= m.value("id", 0) == 2 && m["result"]["contents"]["value"].dump().find("$05") != std::string::npos;
  EXPECT_TRUE(hovered);
  EXPECT_EQ(run_program(framed(initialize()) + framed(notification("exit"))).first, 1);
  EXPECT_EQ(run_program("", "--lsp main.m65").first, 1);
  // Each run overwrites err.txt, so this reads the message of the run just above.
  EXPECT_NE(dir.read("err.txt").find("takes no source name"), std::string::npos);
  EXPECT_FALSE(dir.exists("main.65o"));
#endif
}

}  // namespace
}  // namespace tessik::test
