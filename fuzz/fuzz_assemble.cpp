// Assembles arbitrary source text in process.  An input that begins with a
// byte below 0x10 uses that byte's bits as options (-u, -v, -s, -r); the rest
// is the source.  The source, an include file and a binary file are given
// to the run in memory, so that .INCLUDE and .INCBIN reach real files and
// no input is written to disk; the object goes to a temporary folder.
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"tessik", "-oo.65o"};
  if (size > 0 && data[0] < 0x40) {
    const char* options[] = {"-u", "-v", "-s", "-r", "--listing=o.lst --labels=o.lab --debug-info=o.dbg --deps=o.d",
                             "--diagnostics=gnu --warn-unused"};
    for (int bit = 0; bit < 6; ++bit)
      if (data[0] & (1 << bit)) push_words(args, options[bit]);
    ++data;
    --size;
  }
  std::string_view source(reinterpret_cast<const char*>(data), size);
  if (has_huge_repeat(source)) return 0;
  args.push_back("s.m65");
  tessik::RunFiles files;
  files.base_folder = tessik::fuzz::work_dir();
  files.in_memory = {{"s.m65", std::string(source)}, {"inc.m65", kInclude}, {"data.bin", kBinary}};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  tessik::run_main(static_cast<int>(args.size()), argv.data(), tessik::fuzz::sink(), tessik::fuzz::sink(), files);
  return 0;
}
