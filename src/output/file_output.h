// An output file being written: placed as place_output says (through a
// temporary file where it can be, renamed over the target when complete),
// under the source provider's folder.  A failure is a fatal error with the
// caller's text; an error that unwinds past it leaves nothing behind.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "output/placement.h"

namespace tessik {

struct Context;

class FileOutput {
 public:
  FileOutput(Context& ctx, const std::string& shown_name, std::string open_failure, std::string write_failure);
  ~FileOutput();
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  void write(const void* data, size_t length);
  // Closes the file and gives it its name.
  void commit();

 private:
  [[noreturn]] void fail_open();
  [[noreturn]] void fail_write();
  Context& ctx_;
  std::string open_failure_, write_failure_;
  PlacedOutput placed_;
  std::FILE* file_ = nullptr;
};

// Removes the output `name` again, if it is a regular file (a device or
// pipe written to stays).
void remove_output_file(Context& ctx, const std::string& name);

// Writes `content` as the file `name`, replaced whole.  `what` names the
// file in the error: "Cannot write WHAT 'NAME'.".
void write_text_file(Context& ctx, const std::string& name, std::string_view content, const char* what);

}  // namespace tessik
