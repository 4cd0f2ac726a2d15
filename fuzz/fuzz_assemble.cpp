// Assembles arbitrary source text in process.  An input that begins with a
// byte below 0x40 uses that byte's bits as options (-u, -v, -s, -r, the
// files for other tools, the GNU form of messages); the rest is the source.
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

// The count of the ".REPT" at `at` (0 when none can be read), read as far as
// is needed to tell that it is large.
unsigned long long repeat_count_at(std::string_view text, size_t at) {
  size_t p = at + 5;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '=')) ++p;
  bool hex = p < text.size() && text[p] == '$';
  p += hex;
  unsigned long long count = 0;
  for (; p < text.size() && std::isxdigit(static_cast<unsigned char>(text[p])) && count < 1u << 20; ++p) {
    if (!hex && !std::isdigit(static_cast<unsigned char>(text[p]))) break;
    count = count * (hex ? 16 : 10) + unsigned(std::isdigit(static_cast<unsigned char>(text[p]))
                                                 ? text[p] - '0'
                                                 : std::toupper(static_cast<unsigned char>(text[p])) - 'A' + 10);
  }
  return count;
}

bool is_rept_at(std::string_view text, size_t at) {
  if (text[at] != '.') return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::toupper(static_cast<unsigned char>(text[at + 1 + i])) != "REPT"[i]) return false;
  return true;
}

// True when a ".REPT" of the source has a count above 512, or the counts of
// all of them multiply to more than 4096, or one of several stands after
// another word of its line.  Counts up to the limit of 65536 are legal but
// slow under the sanitizers, and a body with a forward zero-page reference
// costs one restart per repetition, by design.  A .REPT met while another
// block's body is expanded captures the rest of that expansion, its
// remaining repetitions included, so nested blocks cost the product of
// their counts; and one written after a label passes the nesting check of
// the capture (only first words are tested), so each copy of it in the
// captured text captures again, at a cost that grows exponentially with the
// counts.  Skipping such inputs keeps the search on everything else instead
// of on slow inputs (the bad-input table covers the limit itself).
bool has_huge_repeat(std::string_view text) {
  unsigned long long product = 1;
  int repeats = 0;
  bool after_a_word = false;
  for (size_t at = 0; at + 5 < text.size(); ++at) {
    if (!is_rept_at(text, at)) continue;
    unsigned long long count = repeat_count_at(text, at);
    if (count > 512) return true;
    if (count > 1 && (product *= count) > 4096) return true;
    size_t line_start = text.find_last_of("\r\n", at);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    after_a_word |= text.substr(line_start, at - line_start).find_first_not_of(" \t") != std::string_view::npos;
    if (++repeats > 1 && after_a_word) return true;
  }
  return false;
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
  const char* options[] = {"-u", "-v", "-s", "-r", nullptr, "--diagnostics=gnu --warn-unused"};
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
  if (has_huge_repeat(text)) return 0;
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
  tessik::run_main(static_cast<int>(args.size()), argv.data(), tessik::fuzz::sink(), tessik::fuzz::sink(), files);
  if (names.hostile) empty_work_folder();
  return 0;
}
