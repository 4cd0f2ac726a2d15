// The tessik executable: everything happens in the library's run_main.
#include <csignal>

#include "driver/driver.h"
#include "util/temporary_files.h"

int main(int argc, char** argv) {
  // A reader of the messages that goes away ("tessik prog.m65 2>&1 | head")
  // must not stop the run between two outputs or before an output is put in
  // place: the messages to it are lost, the files are still written.
  std::signal(SIGPIPE, SIG_IGN);
  tessik::ignore_file_size_signal();
  tessik::remove_temporaries_on_signal();
  return tessik::run_main(argc, argv);
}
