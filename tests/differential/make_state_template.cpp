// Writes a synthetic Atari800 state template (gzip-compressed, as the
// emulator saves it) to the file named by its argument: the template of the
// differential check of the Linux and the Windows build.
#include <cstdio>

#include "state_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::vector<uint8_t> bytes = tessik::test::gzip_bytes(tessik::test::build_state_template({}));
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written ? 0 : 1;
}
