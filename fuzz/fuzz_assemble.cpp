// Assembles arbitrary source text in process.  An input that begins with a
// byte below 0x10 uses that byte's bits as options (-u, -v, -s, -r); the rest
// is the source.  The folder also holds an include file and a binary file,
// so that .INCLUDE and .INCBIN can reach real files.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fuzz_support.h"

namespace {

void prepare_folder() {
  using tessik::fuzz::work_path;
  static const std::string include = " LDA #1\nINC .BYTE 2\n";
  static const uint8_t binary[] = {0xA9, 0x00, 0x60};
  tessik::fuzz::write_file(work_path("inc.m65"), reinterpret_cast<const uint8_t*>(include.data()),
                           include.size());
  tessik::fuzz::write_file(work_path("data.bin"), binary, sizeof binary);
  if (chdir(tessik::fuzz::work_dir().c_str()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (prepare_folder(), true);
  (void)ready;
  std::vector<std::string> args{"tessik", "-oo.65o"};
  if (size > 0 && data[0] < 0x10) {
    const char* options[] = {"-u", "-v", "-s", "-r"};
    for (int bit = 0; bit < 4; ++bit)
      if (data[0] & (1 << bit)) args.push_back(options[bit]);
    ++data;
    --size;
  }
  tessik::fuzz::write_file("s.m65", data, size);
  args.push_back("s.m65");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  tessik::run_main(static_cast<int>(args.size()), argv.data(), tessik::fuzz::sink(), tessik::fuzz::sink());
  return 0;
}
