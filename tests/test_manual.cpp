// Every example of the user's manual, assembled by the real binary and
// compared with what the manual says it gives, so the manual cannot drift
// from the program.
//
// The manual's convention (its introduction explains it to the reader):
// - A fenced block ```m65 is a source.  It is assembled as prog.m65 in a
//   fresh folder.  Words after "m65" on the fence line are command-line
//   options, given before the source name, or:
//     file=NAME   the block is not assembled: it is written as NAME into the
//                 folder of the next example that is;
//     disk=NAME   a blank single-density DOS 2 image NAME is made first;
//     state=NAME  an Atari800 state template NAME is made first.
// - The fenced blocks after it, up to the next source, say what it gives:
//     ```bytes    lines "ADDR: HH HH ..." (";" starts a comment): every byte
//                 of the binary load file by address, and no other;
//     ```file [NAME]  the whole file NAME (default: the object file) in
//                 hex, with comments as above;
//     ```stderr [status=N]  lines that stand together on standard error;
//     ```stdout   lines that stand together on standard output;
//     ```text NAME  the whole text file NAME, line by line: every line of
//                 the file and no other, in order; "^L" stands for a form
//                 feed.
//   Lines are compared with every run of blanks as one blank and without
//   trailing blanks.  The exit status is N, else 1 when the expected
//   standard error shows an error, else 0.  Without a ```stderr block the
//   run must print no warning and no error.
// Every assembled source has at least one such block: an example that is
// not checked is refused.  Every file the test writes for an example has
// the modification time kMtime, so that files which record it are exact.
#include <gtest/gtest.h>

#include <chrono>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dos2_fixture.h"
#include "harness.h"
#include "state_fixture.h"

namespace tessik {
namespace {

using test::RunResult;
using test::TempDir;

// 2020-09-13 12:26:40 UTC, the time the manual's debug information shows.
constexpr time_t kMtime = 0x5F5E1000;

struct Fence {
  int line = 0;              // of the opening fence, from 1
  std::string kind;          // first word of the info string
  std::vector<std::string> words;  // the rest of it
  std::string text;
};

struct Expectation {
  Fence fence;
};

struct Example {
  int line = 0;
  std::vector<std::string> options;
  std::vector<std::pair<std::string, std::string>> files;  // name, contents
  std::vector<std::string> disks, states;
  std::string source;
  std::vector<Fence> checks;
};

// How a failing example is named in the test's report.
void PrintTo(const Example& ex, std::ostream* os) { *os << "the example of docs/manual.md line " << ex.line; }

std::vector<std::string> split_words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string read_manual() {
  std::ifstream f(TESSIK_MANUAL, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The fenced blocks of the manual, or a complaint about its fences.
std::vector<Fence> read_fences(const std::string& manual, std::string& problem) {
  std::vector<Fence> fences;
  std::istringstream in(manual);
  std::string line;
  Fence* open = nullptr;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.rfind("```", 0) != 0) {
      if (open) open->text += line + "\n";
      continue;
    }
    if (open) {
      open = nullptr;
      continue;
    }
    Fence fence;
    fence.line = n;
    std::vector<std::string> words = split_words(line.substr(3));
    if (!words.empty()) {
      fence.kind = words[0];
      fence.words.assign(words.begin() + 1, words.end());
    }
    fences.push_back(fence);
    open = &fences.back();
  }
  if (open) problem = "fence of line " + std::to_string(open->line) + " is never closed";
  return fences;
}

bool is_check(const std::string& kind) {
  return kind == "bytes" || kind == "file" || kind == "stderr" || kind == "stdout" || kind == "text";
}

std::string value_of(const std::string& word, const char* key) {
  std::string prefix = std::string(key) + "=";
  return word.rfind(prefix, 0) == 0 ? word.substr(prefix.size()) : "";
}

// The examples of the manual, or a complaint about how they are written.
std::vector<Example> read_examples(std::string& problem) {
  std::vector<Fence> fences = read_fences(read_manual(), problem);
  std::vector<Example> examples;
  Example pending;  // collects file= blocks for the next example
  for (const Fence& f : fences) {
    auto complain = [&](const std::string& what) {
      if (problem.empty()) problem = "line " + std::to_string(f.line) + ": " + what;
    };
    if (f.kind == "m65") {
      if (!examples.empty() && examples.back().checks.empty())
        complain("the example of line " + std::to_string(examples.back().line) + " says nothing it gives");
      std::string file;
      Example ex = pending;
      ex.line = f.line;
      for (const std::string& w : f.words) {
        if (!value_of(w, "file").empty()) file = value_of(w, "file");
        else if (!value_of(w, "disk").empty()) ex.disks.push_back(value_of(w, "disk"));
        else if (!value_of(w, "state").empty()) ex.states.push_back(value_of(w, "state"));
        else if (w[0] == '-') ex.options.push_back(w);
        else complain("unknown word '" + w + "' after m65");
      }
      if (!file.empty()) {
        pending.files.emplace_back(file, f.text);
        continue;
      }
      ex.source = f.text;
      pending = Example{};
      examples.push_back(ex);
    } else if (is_check(f.kind)) {
      if (examples.empty() || !pending.files.empty()) complain("a ```" + f.kind + " block with no example before it");
      else if (f.kind == "text" && f.words.empty()) complain("a ```text block that names no file");
      else examples.back().checks.push_back(f);
    }
  }
  if (!examples.empty() && examples.back().checks.empty())
    problem = "the example of line " + std::to_string(examples.back().line) + " says nothing it gives";
  return examples;
}

const std::vector<Example>& examples() {
  static std::string problem;
  static const std::vector<Example> all = read_examples(problem);
  return all;
}

std::string manual_problem() {
  std::string problem;
  read_examples(problem);
  return problem;
}

// "ADDR: HH HH ; comment" lines: the address -> byte map they give.
std::map<uint16_t, uint8_t> parse_bytes(const std::string& text, bool with_addresses, std::vector<uint8_t>* flat) {
  std::map<uint16_t, uint8_t> bytes;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find(';'));
    std::vector<std::string> words = split_words(line);
    if (words.empty()) continue;
    size_t first = 0;
    unsigned address = 0;
    if (with_addresses) {
      std::string a = words[0];
      EXPECT_EQ(a.back(), ':') << "no address in '" << line << "'";
      address = unsigned(std::stoul(a.substr(a[0] == '$'), nullptr, 16));
      first = 1;
    }
    for (size_t i = first; i < words.size(); ++i) {
      EXPECT_EQ(words[i].size(), 2u) << "not a byte: '" << words[i] << "'";
      uint8_t b = uint8_t(std::stoul(words[i], nullptr, 16));
      if (flat) flat->push_back(b);
      bytes[uint16_t(address++)] = b;
    }
  }
  return bytes;
}

// The lines of a text, each with its runs of blanks as one blank and no
// trailing blank.
std::vector<std::string> normal_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::string out;
    for (char c : line) {
      bool blank = c == ' ' || c == '\t';
      if (blank && !out.empty() && out.back() == ' ') continue;
      out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    lines.push_back(out);
  }
  return lines;
}

// A text file as the manual shows it: form feeds as "^L".
std::string shown_text(const std::string& file) {
  std::string out;
  for (char c : file) c == '\f' ? out.append("^L") : out.append(1, c);
  return out;
}

bool contains_lines(const std::string& actual, const std::string& expected) {
  std::vector<std::string> a = normal_lines(actual), e = normal_lines(expected);
  if (e.empty()) return true;
  for (size_t i = 0; i + e.size() <= a.size(); ++i)
    if (std::equal(e.begin(), e.end(), a.begin() + long(i))) return true;
  return false;
}

std::string hex_of(const std::map<uint16_t, uint8_t>& image) {
  std::string s;
  char buf[16];
  int next = -1;
  for (auto [address, value] : image) {
    if (address != next) {
      std::snprintf(buf, sizeof buf, "%s%04X:", s.empty() ? "" : "\n", address);
      s += buf;
    }
    std::snprintf(buf, sizeof buf, " %02X", value);
    s += buf;
    next = address + 1;
  }
  return s;
}

bool shows_error(const std::string& text) {
  for (const std::string& line : normal_lines(text))
    if (line.find("Error:") != std::string::npos) return true;
  return false;
}

std::string object_name(const Example& ex) {
  for (const std::string& o : ex.options)
    if (o.size() > 2 && (o[1] == 'o' || o[1] == 'O')) return o.substr(2);
  for (const std::string& o : ex.options)
    if (o == "-r" || o == "-R") return "prog.bin";
  return "prog.65o";
}

void set_mtime(const TempDir& dir, const std::string& name) {
  std::error_code failed;
  std::filesystem::last_write_time(
      dir.path / name, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{kMtime}}),
      failed);
  ASSERT_FALSE(failed) << name;
}

void write_example(const TempDir& dir, const Example& ex) {
  dir.write("prog.m65", ex.source);
  for (const auto& [name, text] : ex.files) dir.write(name, text);
  for (const std::string& name : ex.disks) dir.write_bytes(name, test::dos2::blank_image());
  for (const std::string& name : ex.states) dir.write_bytes(name, test::build_state_template({}));
  set_mtime(dir, "prog.m65");
  for (const auto& [name, text] : ex.files) set_mtime(dir, name);
}

class ManualExample : public testing::TestWithParam<Example> {};

TEST(Manual, ExamplesAreWrittenByTheConvention) {
  EXPECT_EQ(manual_problem(), "");
  EXPECT_GT(examples().size(), 0u) << "no example found in " << TESSIK_MANUAL;
}

TEST_P(ManualExample, GivesWhatTheManualSays) {
  const Example& ex = GetParam();
  SCOPED_TRACE("the example of docs/manual.md line " + std::to_string(ex.line));
  TempDir dir;
  write_example(dir, ex);
  std::vector<std::string> args = ex.options;
  args.push_back("prog.m65");
  RunResult r = test::run_binary(args, dir.path, 60);

  int status = 0;
  bool checked_stderr = false;
  for (const Fence& check : ex.checks) {
    if (check.kind != "stderr") continue;
    checked_stderr = true;
    if (shows_error(check.text)) status = 1;
    for (const std::string& w : check.words)
      if (!value_of(w, "status").empty()) status = std::stoi(value_of(w, "status"));
  }
  EXPECT_EQ(r.status, status) << r.err;
  if (!checked_stderr) {
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
  }
  for (const Fence& check : ex.checks) {
    SCOPED_TRACE("the ```" + check.kind + " block of line " + std::to_string(check.line));
    if (check.kind == "stderr") {
      EXPECT_TRUE(contains_lines(r.err, check.text)) << "standard error was:\n" << r.err;
    } else if (check.kind == "stdout") {
      EXPECT_TRUE(contains_lines(r.out, check.text)) << "standard output was:\n" << r.out;
    } else if (check.kind == "bytes") {
      std::string name = object_name(ex);
      ASSERT_TRUE(dir.exists(name)) << name << " was not written";
      EXPECT_EQ(hex_of(test::load_image(dir.read_bytes(name))), hex_of(parse_bytes(check.text, true, nullptr)));
    } else if (check.kind == "file") {
      std::string name = check.words.empty() ? object_name(ex) : check.words[0];
      ASSERT_TRUE(dir.exists(name)) << name << " was not written";
      std::vector<uint8_t> expected;
      parse_bytes(check.text, false, &expected);
      EXPECT_EQ(test::hex(dir.read_bytes(name)), test::hex(expected));
    } else if (check.kind == "text") {
      ASSERT_TRUE(dir.exists(check.words[0])) << check.words[0] << " was not written";
      EXPECT_EQ(normal_lines(shown_text(dir.read(check.words[0]))), normal_lines(check.text));
    }
  }
  // A disk the example wrote to must still be a sound DOS 2 disk.
  for (const std::string& name : ex.disks) EXPECT_EQ(test::dos2::check_image(dir.read_bytes(name)), "");
}

INSTANTIATE_TEST_SUITE_P(Manual, ManualExample, testing::ValuesIn(examples()),
                         [](const testing::TestParamInfo<Example>& info) {
                           return "line_" + std::to_string(info.param.line);
                         });

}  // namespace
}  // namespace tessik
