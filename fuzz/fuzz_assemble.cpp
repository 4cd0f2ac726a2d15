// Assembles arbitrary source text in process.  An input that begins with a
// byte below 0x40 uses that byte's bits as options (-u, -v, -s, -r, the
// files for other tools, the editor form of messages with the opt-in
// warnings); the rest is the source.  The source, an include file and a binary file are given
// to the run in memory, so that .INCLUDE and .INCBIN reach real files and
// no input is written to disk; the object goes to a temporary folder.
#include <cstdlib>
#include <string>
#include <string_view>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"tessik", "-oo.65o"};
  if (size > 0 && data[0] < 0x40) {
    const char* options[] = {"-u", "-v", "-s", "-r", "--listing=o.lst --labels=o.lab --debug-info=o.dbg --deps=o.d",
                             "--diagnostics=gnu --warn-unused --warn-redefined"};
    for (int bit = 0; bit < 6; ++bit)
      if (data[0] & (1 << bit)) push_words(args, options[bit]);
    ++data;
    --size;
  }
  std::string_view source(reinterpret_cast<const char*>(data), size);
  args.push_back("s.m65");
  tessik::RunFiles files;
  files.base_folder = tessik::fuzz::work_dir();
  files.in_memory = {{"s.m65", std::string(source)}, {"inc.m65", kInclude}, {"data.bin", kBinary}};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  tessik::run_main(static_cast<int>(args.size()), argv.data(), tessik::fuzz::sink(), tessik::fuzz::sink(), files,
                   fuzz_limits());
  return 0;
}
