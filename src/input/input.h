// The stack of open source files, the word scanner and the include search.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"

namespace tessik {

struct Context;

// A file by its identity: the device and inode it has once links are
// followed, however its name was spelled.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct InputState {
  // Every regular file this run has read (sources, included and embedded
  // files, the state template), so that no output replaces one of them.
  std::vector<FileIdentity> files_read;
  std::vector<std::unique_ptr<InputFile>> files;  // back() is the top frame
  // Each holds at most 255 characters and a terminator; the bytes behind
  // them let the scanner and the statement processor read and write 16 at
  // a time.
  char line_buffer[LINE_CAPACITY + 16] = {};
  char word_buffer[LINE_CAPACITY + 16] = {};
  int scan_pos = -1;        // -1: the line is used up
  // After a word scan: where in line_buffer the word in word_buffer was
  // copied from, and its length; word_length is npos once word_buffer holds
  // anything else.
  size_t word_start = 0;
  size_t word_length = std::string_view::npos;
  int assign_mode = 0;      // 1 after "=", 2 after ".="
};

// The only reader of source text.  Returns nullptr for "nothing" (end of all
// input in SCAN_WORD / SCAN_WORD_RAW, always in SCAN_SPLIT_COMMAS); other
// results point into the scanner's buffers and live until the next call.
char* get_next_word(Context& ctx, int mode);

// get_next_word(SCAN_REST) and remove_blanks in one step: the rest of the
// line without its comment and without blanks; the line is then used up.
char* get_rest_blank_free(Context& ctx);
// The same; `comma` gets the index of the result's first ',', or npos.
char* get_rest_blank_free(Context& ctx, size_t& comma);

// Opens `path` through the include search and makes it the top frame.
void push_input_file(Context& ctx, const std::string& path);

// Closes every open source file (a restart discards the rest of the input).
void discard_input_files(Context& ctx);

// The top frame, or nullptr when no file is open.
InputFile* current_input(Context& ctx);

// Tries `name` as given, then each include directory joined with "/".
// Never returns nullptr: a file found nowhere is a fatal error.
std::FILE* fopen_include(Context& ctx, const std::string& name);

void add_include_dir(Context& ctx, const std::string& dir);

// Notes a file this run reads: an open one by its descriptor, or one read
// later by its path.  Only regular files are noted; a device or pipe cannot
// be overwritten by an output.
void note_input_file(Context& ctx, int fd);
void note_input_path(Context& ctx, const std::string& path);

// True when `st` (of a regular file) describes a file this run has read.
bool is_input_file(const Context& ctx, const struct stat& st);

}  // namespace tessik
