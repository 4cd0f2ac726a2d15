// The VS Code problem matchers of editors/tessik-tasks.json, applied to what
// the real binary prints with --diagnostics=gnu, so that the snippet users
// copy cannot drift from the messages.  The regular expressions and the
// group numbers are read from the snippet itself.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace tessik {
namespace {

using test::RunResult;
using test::TempDir;

// One problem matcher: its pattern and what its groups hold (0: none).
struct Matcher {
  std::string regexp;
  int file = 0, line = 0, severity = 0, message = 0;
  std::string fixed_severity = "error";  // VS Code's default
};

// What a matcher makes of one line.
struct Problem {
  std::string file;
  int line;
  std::string severity;
  std::string message;
  bool operator==(const Problem&) const = default;
};

void PrintTo(const Problem& p, std::ostream* os) {
  *os << p.file << ":" << p.line << " [" << p.severity << "] " << p.message;
}

std::string read_snippet() {
  std::ifstream f(std::string(TESSIK_SOURCE_DIR) + "/editors/tessik-tasks.json");
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The JSON string that starts at the quote at `at`, its escapes undone.
std::string json_string(const std::string& text, size_t at) {
  std::string out;
  for (size_t i = at + 1; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// The value of `"key": ...` in `object`: a string, or a number as text.
std::string json_value(const std::string& object, const std::string& key) {
  size_t k = object.find("\"" + key + "\"");
  if (k == std::string::npos) return "";
  size_t v = object.find_first_not_of(" \t\n:", k + key.size() + 2);
  if (v == std::string::npos) return "";
  if (object[v] == '"') return json_string(object, v);
  return object.substr(v, object.find_first_of(",}\n", v) - v);
}

int group(const std::string& object, const std::string& key) {
  std::string value = json_value(object, key);
  return value.empty() || value[0] < '0' || value[0] > '9' ? 0 : std::stoi(value);
}

// The matchers of the snippet: each "owner" starts one, its "pattern" object
// holds the expression and the groups.
std::vector<Matcher> read_matchers(const std::string& snippet) {
  std::vector<Matcher> matchers;
  for (size_t at = snippet.find("\"owner\""); at != std::string::npos; at = snippet.find("\"owner\"", at + 1)) {
    size_t pattern = snippet.find("\"pattern\"", at);
    size_t end = snippet.find('}', pattern);
    if (pattern == std::string::npos || end == std::string::npos) break;
    const std::string head = snippet.substr(at, pattern - at);
    const std::string object = snippet.substr(pattern, end - pattern);
    Matcher m;
    m.regexp = json_value(object, "regexp");
    m.file = group(object, "file");
    m.line = group(object, "line");
    m.severity = group(object, "severity");
    m.message = group(object, "message");
    if (std::string fixed = json_value(head, "severity"); !fixed.empty()) m.fixed_severity = fixed;
    matchers.push_back(m);
  }
  return matchers;
}

std::vector<Problem> problems_in(const std::vector<Matcher>& matchers, const std::string& output) {
  std::vector<std::regex> patterns;
  for (const Matcher& m : matchers) patterns.emplace_back(m.regexp, std::regex::ECMAScript);
  std::vector<Problem> problems;
  std::istringstream in(output);
  for (std::string text; std::getline(in, text);) {
    // Every matcher sees every line: two that take the same line would
    // report it twice.
    for (size_t i = 0; i < matchers.size(); ++i) {
      std::smatch match;
      if (!std::regex_search(text, match, patterns[i])) continue;
      const Matcher& m = matchers[i];
      problems.push_back({match[m.file].str(), std::stoi(match[m.line].str()),
                          m.severity ? match[m.severity].str() : m.fixed_severity, match[m.message].str()});
    }
  }
  return problems;
}

TEST(Editors, VsCodeProblemMatchersReadTheGnuMessages) {
  const std::vector<Matcher> matchers = read_matchers(read_snippet());
  ASSERT_EQ(matchers.size(), 2u) << "one matcher for warnings and errors, one for notes";
  for (const Matcher& m : matchers) ASSERT_TRUE(m.file && m.line && m.message) << m.regexp;

  TempDir dir;
  dir.write("prog.m65",
            " .MACRO SETCOL\n LDA #%1\n STA $02C8\n .ENDM\n"
            " *=$0600\n"
            " SETCOL $134\n"
            " LDA #$100\n"
            " .INCLUDE \"my part.m65\"\n");
  dir.write("my part.m65", "; the second file\n JMP NOWHERE\n");
  RunResult r = test::run_binary({"--diagnostics=gnu", "prog.m65"}, dir.path);
  ASSERT_EQ(r.status, 1) << r.err;
  const std::vector<Problem> expected{
      {"prog.m65", 2, "warning", "Immediate overflow"},
      {"prog.m65", 6, "info", "in expansion of macro 'SETCOL'"},
      {"prog.m65", 7, "warning", "Immediate overflow"},
      {"my part.m65", 2, "error", "Unknown symbol 'NOWHERE'"},
  };
  EXPECT_EQ(problems_in(matchers, r.err), expected) << r.err;
}

}  // namespace
}  // namespace tessik
