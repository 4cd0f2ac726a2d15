/*
 * Runs the assembler on small programs in throwaway folders and turns what it writes into values a
 * test can compare. A source string is written to a fresh folder and run through the in-process
 * entry, whose two streams are read back as text. The object file is then decoded segment by
 * segment into an address map and flattened to hex for comparison. Results are returned by value,
 * so they outlive the folder and streams they came from.
 */
#include "harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "driver/driver.h"

namespace tessik::test {

const char* const kBanner = "Tessik 1.04 (A mostly Zelkor compatible 6502 cross-assembler)\n";

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    // create_directory returns false when the folder already exists, so a name collision draws
    // another number; other failures throw and end the loop.
    path = fs::temp_directory_path() / ("tessik-test-" + std::to_string(rd()));
    if (fs::create_directory(path)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away the folder's permissions, which would block the removal. The
  // error_code overloads keep the destructor from throwing.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

void TempDir::write(const std::string& relative, const std::string& content) const {
  fs::path p = path / relative;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << content;
}

void TempDir::write_bytes(const std::string& relative, const std::vector<uint8_t>& content) const {
  write(relative, std::string(content.begin(), content.end()));
}

// A file that cannot be opened reads as an empty string, so callers that must tell missing from
// empty ask exists() first.
std::string TempDir::read(const std::string& relative) const {
  std::ifstream f(path / relative, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<uint8_t> TempDir::read_bytes(const std::string& relative) const {
  std::string s = read(relative);
  return {s.begin(), s.end()};
}

bool TempDir::exists(const std::string& relative) const { return fs::exists(path / relative); }

void symlink_or_skip(const std::string& target, const fs::path& link) {
#ifdef _WIN32
  static_cast<void>(target);
  static_cast<void>(link);
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
  fs::create_symlink(target, link);
#endif
}

std::string read_stream(std::FILE* f) {
  std::string s;
  // Besides going to the start, the repositioning is what C requires between writing a stream and
  // reading it.
  std::rewind(f);
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Advancing by one counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

RunResult run_binary(const std::vector<std::string>& args, const fs::path& cwd, int timeout_seconds,
                     Streams streams) {
  StartedRun started = start_binary(args, cwd, streams);
  return finish_binary(started, timeout_seconds);
}

RunResult run_in_process(const std::vector<std::string>& args, const fs::path& cwd, const RunLimits& limits) {
  std::FILE* out = temp_stream();
  std::FILE* err = temp_stream();
  std::vector<std::string> words{"tessik"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into the strings of `words`, which must not grow or change from here until
  // run_main returns.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  RunResult r;
  RunFiles files;
  files.base_folder = cwd.string();  // relative names are taken from there
  r.status = tessik::run_main(int(words.size()), argv.data(), out, err, files, limits);
  r.out = read_stream(out);
  r.err = read_stream(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

Assembly assemble(const std::string& source, const std::vector<std::string>& extra_args) {
  TempDir dir;
  dir.write("prog.m65", source);
  std::vector<std::string> args = extra_args;
  args.push_back("prog.m65");
  Assembly a;
  a.run = run_in_process(args, dir.path);
  if (dir.exists("prog.65o")) a.object = dir.read_bytes("prog.65o");
  return a;
}

void expect_program(const ProgramCase& c) {
  SCOPED_TRACE(c.name);
  Assembly a = assemble(c.source, c.args);
  // Empty expected bytes select the failure case, so a program that succeeds with an empty image
  // cannot be expressed here.
  if (c.bytes.empty()) {
    EXPECT_EQ(a.run.status, 1);
    EXPECT_TRUE(contains(a.run.err, "Error: " + c.message + "\n")) << a.run.err;
    return;
  }
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_EQ(hex(image_bytes(a.object)), c.bytes);
  if (!c.message.empty()) {
    EXPECT_TRUE(contains(a.run.err, "Warning: " + c.message + "\n")) << a.run.err;
  }
}

ProgramCase read_program_file(const fs::path& path) {
  ProgramCase c;
  c.name = path.filename().string();
  std::ifstream f(path, std::ios::binary);
  std::ostringstream text;
  text << f.rdbuf();
  c.source = text.str();
  std::istringstream lines(c.source);
  auto field = [](const std::string& line, const char* key, std::string& out) {
    std::string prefix = std::string("; ") + key + ": ";
    if (line.rfind(prefix, 0) != 0) return false;
    out = line.substr(prefix.size());
    return true;
  };
  std::string args;
  // The first line that does not start with ";" ends the header. "error" and "warning" fill the
  // same field, so the later one wins, while repeated "args" lines add up.
  for (std::string line; std::getline(lines, line) && line.rfind(";", 0) == 0;) {
    if (field(line, "bytes", c.bytes) || field(line, "error", c.message) || field(line, "warning", c.message))
      continue;
    if (field(line, "args", args)) {
      std::istringstream words(args);
      for (std::string w; words >> w;) c.args.push_back(w);
    }
  }
  return c;
}

// For FF FF 00 06 01 06 A9 01 the segment runs from $0600 to $0601 and gives two entries. A later
// segment overwrites addresses already loaded, and a malformed file returns what was read before
// the fault.
std::map<uint16_t, uint8_t> load_image(const std::vector<uint8_t>& object) {
  std::map<uint16_t, uint8_t> image;
  if (object.size() < 2 || object[0] != 0xFF || object[1] != 0xFF) {
    ADD_FAILURE() << "not a binary load file";
    return image;
  }
  size_t i = 2;
  while (i < object.size()) {
    if (i + 4 > object.size()) {
      ADD_FAILURE() << "segment header cut short";
      return image;
    }
    unsigned start = object[i] | object[i + 1] << 8;
    unsigned end = object[i + 2] | object[i + 3] << 8;
    i += 4;
    if (end < start || i + (end - start + 1) > object.size()) {
      ADD_FAILURE() << "segment data cut short";
      return image;
    }
    // The counter is wider than 16 bits so that a segment ending at $FFFF terminates instead of
    // wrapping to 0.
    for (unsigned a = start; a <= end; ++a) image[uint16_t(a)] = object[i++];
  }
  return image;
}

std::vector<uint8_t> image_bytes(const std::vector<uint8_t>& object) {
  std::vector<uint8_t> bytes;
  // The map iterates in address order, whatever the segment order in the file; gaps between
  // segments leave no trace.
  for (auto& [address, value] : load_image(object)) bytes.push_back(value);
  return bytes;
}

Capture::Capture() : file(temp_stream()) {}
Capture::~Capture() { std::fclose(file); }

std::string Capture::text() const {
  std::fflush(file);
  std::string s = read_stream(file);
  // Back at the end, the stream can take further writes, which append to the text already
  // captured.
  std::fseek(file, 0, SEEK_END);
  return s;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    if (i) s += ' ';
    s += buf;
  }
  return s;
}

}  // namespace tessik::test
