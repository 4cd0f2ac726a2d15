// Assembles arbitrary source text in process.  An input that begins with a
// byte below 0x40 uses that byte's bits as options (-u, -v, -s, -r, the
// files for other tools, the GNU form of messages with the opt-in
// warnings); the rest is the source.
// A first byte of 0x80 or more takes the options from its low six bits and
// then file names, up to the first zero byte and split at 0x01: those of
// the main source, the included file, the embedded binary and the outputs
// (each output is that name with its own extension), so that the writers
// of --deps, --debug-info, --listing and --labels meet blanks, quotes,
// control characters, "$", ";", "%" and the like in the names they write.
// The source, an include file and a binary file are given to the run in
// memory, so that .INCLUDE and .INCBIN reach real files and no input is
// written to disk; the outputs go to a temporary folder, emptied after each
// run with such names.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "fuzz_support.h"

namespace {

const std::string kInclude = " LDA #1\nINC .BYTE 2\n";
const std::string kBinary("\xA9\x00\x60", 3);

// The run's bounds on expansions, lowered so that no input takes long:
// nested repeat blocks, repeat counts up to the limit, blocks captured
// again and again from an expansion, restarts that each expand anew all
// end at them with their error.
tessik::RunLimits fuzz_limits() {
  tessik::RunLimits limits;
  limits.expanded_lines = 50000;
  limits.expansion_symbols = 5000;
  return limits;
}

// The words of `text`, separated by blanks, as arguments.
void push_words(std::vector<std::string>& args, std::string_view text) {
  while (!text.empty()) {
    size_t blank = text.find(' ');
    args.emplace_back(text.substr(0, blank));
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  }
}

// The names of a run's files.
struct Names {
  std::string source = "s.m65";
  std::string include = "inc.m65";
  std::string binary = "data.bin";
  std::string output = "o";
  bool hostile = false;
};

constexpr size_t kLongestName = 64;

// A name from the input, kept inside the work folder: no "/" (nor an empty
// name, nor one that reads as an option), and for a name the source quotes
// no double quote or line end.
std::string kept_name(std::string_view raw, bool quoted_in_source, const std::string& fallback) {
  std::string name(raw.substr(0, kLongestName));
  for (char& c : name)
    if (c == '/' || (quoted_in_source && (c == '"' || c == '\n' || c == '\r'))) c = '_';
  if (name.empty() || name == "." || name == "..") return fallback;
  return name[0] == '-' ? "_" + name : name;
}

// Takes the names part of the input (up to its first zero byte).
Names read_names(const uint8_t*& data, size_t& size) {
  Names names;
  names.hostile = true;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t end = std::min(text.find('\0'), text.size());
  std::string_view part = text.substr(0, end);
  std::string* fields[] = {&names.source, &names.include, &names.binary, &names.output};
  for (size_t i = 0; i < 4 && !part.empty(); ++i) {
    size_t cut = std::min(part.find('\x01'), part.size());
    *fields[i] = kept_name(part.substr(0, cut), i == 1 || i == 2, *fields[i]);
    part = cut < part.size() ? part.substr(cut + 1) : std::string_view();
  }
  end = std::min(end + 1, size);
  data += end;
  size -= end;
  return names;
}

// The files for other tools, one argument each (a name may hold blanks).
void push_tool_outputs(std::vector<std::string>& args, const std::string& output) {
  const std::pair<const char*, const char*> outputs[] = {
      {"--listing=", ".lst"}, {"--labels=", ".lab"}, {"--debug-info=", ".dbg"}, {"--deps=", ".d"}};
  for (const auto& [option, extension] : outputs) args.push_back(option + output + extension);
}

void push_options(std::vector<std::string>& args, uint8_t bits, const Names& names) {
  const char* options[] = {"-u", "-v", "-s", "-r", nullptr, "--diagnostics=gnu --warn-unused --warn-redefined"};
  for (int bit = 0; bit < 6; ++bit) {
    if (!(bits & (1 << bit))) continue;
    if (options[bit])
      push_words(args, options[bit]);
    else
      push_tool_outputs(args, names.output);
  }
}

void empty_work_folder() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(tessik::fuzz::work_dir(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Names names;
  uint8_t options = 0;
  if (size > 0 && (data[0] < 0x40 || data[0] >= 0x80)) {
    options = data[0] & 0x3F;
    const bool hostile = data[0] >= 0x80;
    ++data;
    --size;
    if (hostile) names = read_names(data, size);
  }
  std::vector<std::string> args{"tessik", "-o" + names.output + ".65o"};
  push_options(args, options, names);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string source(text);
  if (names.hostile)
    source = " *=$2000\n .INCLUDE \"" + names.include + "\"\n .INCBIN \"" + names.binary + "\"\n" + source;
  args.push_back(names.source);
  tessik::RunFiles files;
  files.base_folder = tessik::fuzz::work_dir();
  files.in_memory = {{names.source, source}, {names.include, kInclude}, {names.binary, kBinary}};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  tessik::run_main(static_cast<int>(args.size()), argv.data(), tessik::fuzz::sink(), tessik::fuzz::sink(), files,
                   fuzz_limits());
  if (names.hostile) empty_work_folder();
  return 0;
}
