// The tessik executable: everything happens in the library's run_main.
#include "driver/driver.h"
#include "platform/platform.h"
#include "util/temporary_files.h"

int main(int argc, char** argv) {
  tessik::platform::Arguments args = tessik::platform::start_process(argc, argv);
  tessik::remove_temporaries_on_interruption();
  // The status is one byte, as a POSIX system reports it (-1 is 255).
  return tessik::run_main(args.count(), args.values()) & 0xFF;
}
